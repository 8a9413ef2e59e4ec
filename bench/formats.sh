#!/usr/bin/env bash
# The newer formats through SXConvertFile against their reference tools, in
# the same run, on a 4-minute 44.1 kHz stereo file (the game music package
# when it is installed, else a generated tone with noise). Each format's rows
# are a function of their own. Our time is that of the conversion call, as a
# host that has loaded the library sees it (the process time is printed too);
# the peer's is that of its whole process, best of 5 runs each.
#   AAC: WAV to M4A at 128 kbit/s against ffmpeg -c:a aac -b:a 128k
#   (target: at most 1.05 times its time)
#   AIFF: WAV to AIFF and AIFF to WAV against sox doing the same (target: at
#   most 1.05 times its time; the samples are checked the same)
# Usage: bench/formats.sh [build folder, default build]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench_start "${1:-build}" bench

echo "audio: $(music_source)"
music_wav 240 "$work/4min.wav"
status=0

bench_aac() {
    fresh=("$work/ours.m4a" "$work/peer.m4a")
    race "$driver" "$work/4min.wav" "$work/ours.m4a" m4a quality=128 -- \
        ffmpeg -nostdin -v error -i "$work/4min.wav" -c:a aac -b:a 128k "$work/peer.m4a"
    report_ratio "WAV to M4A (AAC 128 kbit/s), 4 min" "$call" "ffmpeg" "$peer" 1.05 \
        "process ${ours}s" || status=1
    fresh=()
}

bench_aiff() {
    # The conversion flushes its output to the disk before it puts it in
    # place: sox's file is synced too.
    fresh=("$work/ours.aiff" "$work/peer.aiff")
    race "$driver" "$work/4min.wav" "$work/ours.aiff" aiff -- \
        sh -c 'sox "$1" "$2" && sync "$2"' sh "$work/4min.wav" "$work/peer.aiff"
    report_ratio "WAV to AIFF, 4 min" "$call" "sox and sync" "$peer" 1.05 "process ${ours}s" ||
        status=1
    fresh=("$work/ours.wav" "$work/peer.wav")
    race "$driver" "$work/peer.aiff" "$work/ours.wav" wav -- \
        sh -c 'sox "$1" "$2" && sync "$2"' sh "$work/peer.aiff" "$work/peer.wav"
    report_ratio "AIFF to WAV, 4 min" "$call" "sox and sync" "$peer" 1.05 "process ${ours}s" ||
        status=1
    # The samples are the same both ways.
    "$driver" "$work/4min.wav" "$work/ours.aiff" aiff >/dev/null
    "$driver" "$work/ours.aiff" "$work/ours.wav" wav >/dev/null
    cmp -s <(sox "$work/ours.aiff" -t raw -) <(sox "$work/4min.wav" -t raw -) &&
        cmp -s <(sox "$work/ours.wav" -t raw -) <(sox "$work/4min.wav" -t raw -) || {
        echo "AIFF: the samples differ from the source's"
        status=1
    }
    fresh=()
}

bench_aac
bench_aiff
exit $status
