#!/usr/bin/env bash
# MP3 to WAV through SXConvertFile against mpg123 -w, in the same run: a
# 4-minute 44.1 kHz stereo file at 128 kbit/s CBR made by lame. Checks that
# both wrote the same PCM, prints the time ratio (target: at most 1.1) and the
# ratio against mpg123 -w followed by a sync of its output (the library puts
# its output in place only after it reached the disk), and the peak memory of
# a 60-minute conversion against a 4-minute one (target: within 2 MB).
# Usage: bench/mp3_in.sh [build folder, default build]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
scripts/deps.sh test
[ -x /usr/bin/time ] || { echo "needs GNU time: scripts/deps.sh bench" >&2; exit 1; }
lib="$PWD/$build/lib"
[ -f "$lib/libsxconvert.so" ] || { echo "build first: $lib needs libsxconvert.so" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cc -O2 -Iinclude bench/mp3_in_driver.c -L"$lib" -lsxconvert -Wl,-rpath,"$lib" -o "$work/driver"
sox -n -r 44100 -c 2 -b 16 "$work/4min.wav" synth 240 sine 440 sine 1250 gain -6 dither -s
lame --quiet -b 128 "$work/4min.wav" "$work/4min.mp3"
# The long file: fifteen copies of a 4-minute stream without a LAME tag, so
# that no tag declares the first copy's length as the whole.
lame --quiet -t -b 128 "$work/4min.wav" "$work/part.mp3"
for _ in $(seq 15); do cat "$work/part.mp3"; done >"$work/60min.mp3"
rm "$work/4min.wav"

# GNU time's figure for one run (its own report goes to a file, so that the
# command's output can be thrown away).
measure() {  # format, command...
    local format=$1
    shift
    /usr/bin/time -f "$format" -o "$work/time" "$@" >/dev/null 2>&1
    tail -1 "$work/time"
}
# Best of five wall-clock times, in seconds; the output named first is
# removed before each run, so that no run pays for replacing an old one.
best() {  # output, command...
    local output=$1
    shift
    local best_time=
    for _ in 1 2 3 4 5; do
        local t
        rm -f "$output"
        t=$(measure %e "$@")
        if [ -z "$best_time" ] || awk "BEGIN{exit !($t < $best_time)}"; then best_time=$t; fi
    done
    echo "$best_time"
}
peak_kb() {
    measure %M "$@"
}

status=0
"$work/driver" "$work/4min.mp3" "$work/ours.wav" || { echo "conversion failed" >&2; exit 1; }
mpg123 -q -w "$work/mpg123.wav" "$work/4min.mp3"
# Both headers are 44 bytes of canonical PCM WAVE; compare the samples.
if cmp -s <(tail -c +45 "$work/ours.wav") <(tail -c +45 "$work/mpg123.wav"); then
    echo "PCM: identical to mpg123 -w ($(($(stat -c %s "$work/ours.wav") - 44)) bytes)"
else
    echo "PCM: differs from mpg123 -w"
    status=1
fi
ours=$(best "$work/ours.wav" "$work/driver" "$work/4min.mp3" "$work/ours.wav")
peer=$(best "$work/mpg123.wav" mpg123 -q -w "$work/mpg123.wav" "$work/4min.mp3")
ratio=$(awk "BEGIN{printf \"%.3f\", $ours / $peer}")
echo "4 min: sxconvert ${ours}s, mpg123 -w ${peer}s, ratio $ratio (target <= 1.1)"
awk "BEGIN{exit !($ratio <= 1.1)}" || status=1
# The library puts its output in place only once it is on the disk; the same
# for mpg123's output, for a comparison of equal work.
synced=$(best "$work/mpg123.wav" sh -c 'mpg123 -q -w "$1" "$2" && sync "$1"' sh \
    "$work/mpg123.wav" "$work/4min.mp3")
echo "4 min: mpg123 -w and a sync of its output ${synced}s, ratio" \
    "$(awk "BEGIN{printf \"%.3f\", $ours / $synced}")"

short=$(peak_kb "$work/driver" "$work/part.mp3" "$work/ours.wav")
long=$(peak_kb "$work/driver" "$work/60min.mp3" "$work/ours.wav")
echo "peak memory: 4 min ${short} KB, 60 min ${long} KB, difference $((long - short)) KB (target <= 2048)"
((long - short <= 2048)) || status=1
exit $status
