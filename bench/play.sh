#!/usr/bin/env bash
# Playback through SXConvertFile against mpg123 -o alsa, in the same run: a
# 4-minute 44.1 kHz stereo MP3 at 128 kbit/s played into ALSA's file plugin,
# which takes the audio as fast as it comes. Checks that both captured the
# same PCM, prints the CPU time (user + system) of nine runs each and the
# ratio of the medians (target: at most 1.2), and the peak memory of playing
# a 60-minute file against a 4-minute one (target: within 2 MB, since the
# chain holds at most six chunks ahead of the device); and, on a machine
# without sound, how soon `sxconvert play` says that it has none.
# Usage: bench/play.sh [build folder, default build]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench_start "${1:-build}" test

mp3_fixtures

capture() {  # file
    echo "file:FILE=$1,FORMAT=raw"
}
export SXCONVERT_AUDIO_DRIVER=alsa
ours=("$driver" "$work/4min.mp3" "$work/unused.wav" play)
peer=(mpg123 -q -o alsa -a "$(capture "$work/peer.raw")" "$work/4min.mp3")

status=0
SXCONVERT_AUDIO_DEVICE=$(capture "$work/ours.raw") "${ours[@]}" >/dev/null
"${peer[@]}"
if cmp -s "$work/ours.raw" "$work/peer.raw"; then
    echo "PCM: identical to mpg123 -o alsa ($(stat -c %s "$work/ours.raw") bytes)"
else
    echo "PCM: differs from mpg123 -o alsa ($(stat -c %s "$work/ours.raw") against" \
        "$(stat -c %s "$work/peer.raw") bytes)"
    status=1
fi

# Nine runs each, in turn, so that both meet the same load; the medians, and
# their ratio. The CPU time is counted to the tenth of a millisecond, and
# the spread of the runs is shown, so that a ratio can be judged on a
# machine that is busy with other work.
rounds=9
ours_cpu=() peer_cpu=() ours_wall=() peer_wall=()
export SXCONVERT_AUDIO_DEVICE
SXCONVERT_AUDIO_DEVICE=$(capture "$work/ours.raw")
# The captures are removed before every run, so that no run pays for
# truncating the last one's.
for _ in $(seq $rounds); do
    rm -f "$work/ours.raw"
    ours_cpu+=("$(cpu_seconds "${ours[@]}")")
    ours_wall+=("$(tail -1 "$work/stdout")")
    rm -f "$work/peer.raw"
    peer_cpu+=("$(cpu_seconds "${peer[@]}")")
    rm -f "$work/peer.raw"
    peer_wall+=("$(seconds "${peer[@]}")")
done
echo "4 min, $rounds runs each: CPU time (user + system) of sxconvert $(spread "${ours_cpu[@]}")s," \
    "of mpg123 $(spread "${peer_cpu[@]}")s"
echo "4 min: wall time of the call $(median "${ours_wall[@]}")s," \
    "mpg123 $(median "${peer_wall[@]}")s (medians)"
report_ratio "4 min, CPU time" "$(median "${ours_cpu[@]}")" "mpg123 -o alsa" \
    "$(median "${peer_cpu[@]}")" 1.2 "median of $rounds" || status=1

SXCONVERT_AUDIO_DEVICE=$(capture /dev/null)
report_memory "Playback" "$work/part.mp3" "$work/60min.mp3" "$work/unused.wav" play || status=1

# Without a sound output: how long `sxconvert play` takes to say so with the
# default module list (target: at most 0.5 s), and how long mpg123 given the
# same modules takes to give up, on a tenth of a second of silence. Only
# measured on a machine that has no sound output.
unset SXCONVERT_AUDIO_DRIVER SXCONVERT_AUDIO_DEVICE
cli="$PWD/$build/bin/sxconvert"
sox -n -r 44100 -c 2 -b 16 "$work/silence.wav" trim 0 0.1
lame --quiet "$work/silence.wav" "$work/silence.mp3"
code=0
"$cli" play --quiet "$work/silence.mp3" >/dev/null 2>&1 || code=$?
if [ "$code" -eq 4 ]; then
    ours_none=$(seconds "$cli" play --quiet "$work/silence.mp3")
    peer_none=$(seconds mpg123 -q -o pulse,alsa,oss,jack,portaudio,nas "$work/silence.mp3")
    echo "No sound output: sxconvert play says so after ${ours_none}s (target <= 0.5)," \
        "mpg123 with the same modules gives up after ${peer_none}s"
    awk "BEGIN{exit !($ours_none <= 0.5)}" || status=1
else
    echo "No sound output: not measured, this machine has one (play exited with $code)"
fi
exit $status
