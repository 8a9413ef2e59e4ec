#!/usr/bin/env bash
# Ogg Vorbis conversions through SXConvertFile against the peer tools, in the
# same run, on 4 minutes of 44.1 kHz stereo music (the game music package when
# it is installed, else a generated tone with noise):
#   WAV to Ogg at request quality 4 (Vorbis quality 0.5) against oggenc -q 5
#   (target: at most 1.05 times its time)
#   Ogg to WAV against oggdec (target: at most 1.1 times its time)
# and the peak memory of a 60-minute conversion each way against a 4-minute one
# (target: within 2 MB). Our time is that of the conversion call, as a host
# that has loaded the library sees it; the peers' is that of their whole
# process. The process times are printed too.
# Usage: bench/ogg.sh [build folder, default build]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench_start "${1:-build}" bench

music=/usr/share/games/wesnoth/1.16/data/core/music
make_wav() {  # seconds, output
    if [ -d "$music" ]; then
        local tracks=() total=0
        for track in "$music"/*.ogg; do
            [ "$(soxi -r "$track")" = 44100 ] && [ "$(soxi -c "$track")" = 2 ] || continue
            tracks+=("$track")
            total=$(awk "BEGIN{print $total + $(soxi -D "$track")}")
            awk "BEGIN{exit !($total >= $1)}" && break
        done
        # Loop the tracks when there are too few of them.
        local list=()
        while ((${#list[@]} < 400)); do
            list+=("${tracks[@]}")
            awk "BEGIN{exit !($total * ${#list[@]} / ${#tracks[@]} >= $1)}" && break
        done
        sox --combine concatenate "${list[@]}" -b 16 "$2" trim 0 "$1"
    else
        sox -n -r 44100 -c 2 -b 16 "$2" synth "$1" sine 440 sine 1250 pinknoise gain -6 dither -s
    fi
}
if [ -d "$music" ]; then echo "audio: the game music"; else echo "audio: a generated tone"; fi
make_wav 240 "$work/4min.wav"
make_wav 3600 "$work/60min.wav"
oggenc -Q -q 5 -o "$work/4min.ogg" "$work/4min.wav"
oggenc -Q -q 5 -o "$work/60min.ogg" "$work/60min.wav"

status=0
race "$driver" "$work/4min.wav" "$work/ours.ogg" ogg quality=4 -- \
    oggenc -Q -q 5 -o "$work/peer.ogg" "$work/4min.wav"
report_ratio "WAV to Ogg, 4 min" "$call" "oggenc -q 5" "$peer" 1.05 "process ${ours}s" || status=1
race "$driver" "$work/4min.ogg" "$work/ours.wav" wav -- \
    oggdec -Q -o "$work/peer.wav" "$work/4min.ogg"
report_ratio "Ogg to WAV, 4 min" "$call" oggdec "$peer" 1.1 "process ${ours}s" || status=1

report_memory "WAV to Ogg" "$work/4min.wav" "$work/60min.wav" "$work/ours.ogg" ogg quality=4 ||
    status=1
report_memory "Ogg to WAV" "$work/4min.ogg" "$work/60min.ogg" "$work/ours.wav" wav || status=1
exit $status
