#!/usr/bin/env bash
# MP3 to WAV through SXConvertFile against mpg123 -w, in the same run: a
# 4-minute 44.1 kHz stereo file at 128 kbit/s CBR made by lame. Checks that
# both wrote the same PCM, prints the time ratio (target: at most 1.1) and the
# ratio against mpg123 -w followed by a sync of its output (the library puts
# its output in place only after it reached the disk), and the peak memory of
# a 60-minute conversion against a 4-minute one (target: within 2 MB).
# Usage: bench/mp3_in.sh [build folder, default build]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench_start "${1:-build}" test

mp3_fixtures

status=0
"$driver" "$work/4min.mp3" "$work/ours.wav" wav >/dev/null || {
    echo "conversion failed" >&2
    exit 1
}
mpg123 -q -w "$work/mpg123.wav" "$work/4min.mp3"
# Both headers are 44 bytes of canonical PCM WAVE; compare the samples.
if cmp -s <(tail -c +45 "$work/ours.wav") <(tail -c +45 "$work/mpg123.wav"); then
    echo "PCM: identical to mpg123 -w ($(($(stat -c %s "$work/ours.wav") - 44)) bytes)"
else
    echo "PCM: differs from mpg123 -w"
    status=1
fi
fresh=("$work/ours.wav" "$work/mpg123.wav")
race "$driver" "$work/4min.mp3" "$work/ours.wav" wav -- \
    mpg123 -q -w "$work/mpg123.wav" "$work/4min.mp3"
report_ratio "4 min" "$ours" "mpg123 -w" "$peer" 1.1 || status=1
# The library puts its output in place only once it is on the disk; the same
# for mpg123's output, for a comparison of equal work.
race "$driver" "$work/4min.mp3" "$work/ours.wav" wav -- \
    sh -c 'mpg123 -q -w "$1" "$2" && sync "$1"' sh "$work/mpg123.wav" "$work/4min.mp3"
echo "4 min: mpg123 -w and a sync of its output ${peer}s, ratio $(ratio "$ours" "$peer")"
fresh=()

report_memory "MP3 to WAV" "$work/part.mp3" "$work/60min.mp3" "$work/ours.wav" wav || status=1
exit $status
