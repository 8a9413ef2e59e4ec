#!/usr/bin/env bash
# WAV to WAV through SXConvertFile against its peers, in the same run:
#  - identical formats, a 60-minute 44.1 kHz 16-bit stereo file, against cp
#    (target: at most 1.5 times). The conversion flushes its output to the
#    disk before it renames it into place, which plain cp does not: the
#    target is checked against cp followed by a sync of the copy, and the
#    ratio to plain cp is shown after it;
#  - 44.1 kHz to 48 kHz, 16-bit stereo, 4 minutes: the fast converter against
#    sox's default rate effect (target: ratio at most 1), HighQualityResample
#    against sox rate -v (target: ratio at most 1);
#  - peak memory of the 60-minute conversions against the 4-minute ones
#    (target: within 2 MB).
# Times are the best of five wall-clock runs of the whole process, ours and
# the peer's in turn. Checks that the identical conversion copied the data.
# Usage: bench/wav.sh [build folder, default build]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench_start "${1:-build}" test

sox -n -r 44100 -c 2 -b 16 -t wavpcm "$work/4min.wav" synth 240 sine 440 sine 1250 gain -6 \
    dither -s
sox "$work/4min.wav" -t wavpcm "$work/60min.wav" repeat 14

status=0
"$driver" "$work/60min.wav" "$work/ours.wav" wav >/dev/null || {
    echo "conversion failed" >&2
    exit 1
}
if cmp -s "$work/ours.wav" "$work/60min.wav"; then
    echo "identical formats: the output is the input, byte for byte"
else
    echo "identical formats: the output differs from the input"
    status=1
fi

fresh=("$work/ours.wav" "$work/copy.wav")
race "$driver" "$work/60min.wav" "$work/ours.wav" wav -- \
    sh -c 'cp "$1" "$2" && sync "$2"' sh "$work/60min.wav" "$work/copy.wav"
report_ratio "60 min identical" "$ours" "cp and sync" "$peer" 1.5 || status=1
race "$driver" "$work/60min.wav" "$work/ours.wav" wav -- cp "$work/60min.wav" "$work/copy.wav"
echo "60 min identical: plain cp ${peer}s, ratio $(ratio "$ours" "$peer")"

fresh=("$work/ours.wav" "$work/sox.wav")
race "$driver" "$work/4min.wav" "$work/ours.wav" wav rate=48000 -- \
    sox "$work/4min.wav" "$work/sox.wav" rate 48000
report_ratio "44.1 to 48 kHz, 4 min" "$ours" "sox rate" "$peer" 1 || status=1
race "$driver" "$work/4min.wav" "$work/ours.wav" wav rate=48000 flags=4 -- \
    sox "$work/4min.wav" "$work/sox.wav" rate -v 48000
report_ratio "44.1 to 48 kHz, 4 min, HighQualityResample" "$ours" "sox rate -v" "$peer" 1 ||
    status=1
fresh=()

report_memory "Identical formats" "$work/4min.wav" "$work/60min.wav" "$work/ours.wav" wav ||
    status=1
report_memory "To 48 kHz, high quality" "$work/4min.wav" "$work/60min.wav" "$work/ours.wav" wav \
    rate=48000 flags=4 || status=1
exit $status
