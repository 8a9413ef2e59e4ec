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

echo "audio: $(music_source)"
music_wav 240 "$work/4min.wav"
music_wav 3600 "$work/60min.wav"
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
