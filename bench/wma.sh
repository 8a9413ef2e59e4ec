#!/usr/bin/env bash
# Windows Media conversions through SXConvertFile against ffmpeg, in the same
# run, on 44.1 kHz stereo music (the game music package when it is installed,
# else a generated tone with noise), encoded by ffmpeg as wmav2 at 128 kbit/s:
#   WMA to WAV against ffmpeg -i x.wma x.wav, on 4 minutes
#   (target: at most 1.1 times its time)
#   WAV to WMA at 128 kbit/s against ffmpeg -i x.wav -c:a wmav2 -b:a 128k x.wma,
#   on 4 minutes (target: at most 1.1 times its time)
# and the peak memory of a 60-minute conversion against a 4-minute one, each
# way (target: within 2 MB). Our time is that of the conversion call, as a host
# that has loaded the library sees it; ffmpeg's is that of its whole process.
# The process times are printed too.
# Usage: bench/wma.sh [build folder, default build]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench_start "${1:-build}" bench

echo "audio: $(music_source)"
music_wav 240 "$work/4min.wav"
music_wav 3600 "$work/60min.wav"
status=0

# WMA input.
for length in 4min 60min; do
    ffmpeg -nostdin -v error -i "$work/$length.wav" -c:a wmav2 -b:a 128k "$work/$length.wma"
done
fresh=("$work/ours.wav" "$work/peer.wav")
race "$driver" "$work/4min.wma" "$work/ours.wav" wav -- \
    ffmpeg -nostdin -v error -i "$work/4min.wma" "$work/peer.wav"
report_ratio "WMA to WAV, 4 min" "$call" "ffmpeg" "$peer" 1.1 "process ${ours}s" || status=1
report_memory "WMA to WAV" "$work/4min.wma" "$work/60min.wma" "$work/ours.wav" wav || status=1
fresh=()

# WMA output.
fresh=("$work/ours.wma" "$work/peer.wma")
race "$driver" "$work/4min.wav" "$work/ours.wma" wma quality=128 -- \
    ffmpeg -nostdin -v error -i "$work/4min.wav" -c:a wmav2 -b:a 128k "$work/peer.wma"
report_ratio "WAV to WMA, 4 min" "$call" "ffmpeg" "$peer" 1.1 "process ${ours}s" || status=1
report_memory "WAV to WMA" "$work/4min.wav" "$work/60min.wav" "$work/ours.wma" wma quality=128 ||
    status=1
fresh=()

exit $status
