#!/usr/bin/env bash
# WAV to WAV through SXConvertFile against its peers, in the same run:
#  - identical formats, a 60-minute 44.1 kHz 16-bit stereo file, against cp
#    (target: at most 1.5 times). The conversion flushes its output to the
#    disk before it renames it into place, which plain cp does not: the
#    target is checked against cp followed by a sync of the copy, and the
#    ratio to plain cp is shown beside it;
#  - 44.1 kHz to 48 kHz, 16-bit stereo, 4 minutes: the fast converter against
#    sox's default rate effect (target: ratio at most 1), HighQualityResample
#    against sox rate -v (target: ratio at most 1);
#  - peak memory of the 60-minute conversions against the 4-minute ones
#    (target: within 2 MB).
# Times are the best of five wall-clock runs. Checks that the identical
# conversion copied the data.
# Usage: bench/wav.sh [build folder, default build]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
scripts/deps.sh test
[ -x /usr/bin/time ] || { echo "needs GNU time: scripts/deps.sh bench" >&2; exit 1; }
lib="$PWD/$build/lib"
[ -f "$lib/libsxconvert.so" ] || { echo "build first: $lib needs libsxconvert.so" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cc -O2 -Iinclude bench/wav_driver.c -L"$lib" -lsxconvert -Wl,-rpath,"$lib" -o "$work/driver"
sox -n -r 44100 -c 2 -b 16 -t wavpcm "$work/4min.wav" synth 240 sine 440 sine 1250 gain -6 \
    dither -s
sox "$work/4min.wav" -t wavpcm "$work/60min.wav" repeat 14

# Best of five wall-clock times, in seconds.
best() {
    local best_time=
    for _ in 1 2 3 4 5; do
        /usr/bin/time -o "$work/time" -f %e "$@" >/dev/null 2>&1
        local t
        t=$(tail -1 "$work/time")
        if [ -z "$best_time" ] || awk "BEGIN{exit !($t < $best_time)}"; then best_time=$t; fi
    done
    echo "$best_time"
}
peak_kb() {
    /usr/bin/time -o "$work/time" -f %M "$@" >/dev/null 2>&1
    tail -1 "$work/time"
}
ratio() {
    awk "BEGIN{printf \"%.3f\", $1 / $2}"
}

status=0
"$work/driver" "$work/60min.wav" "$work/ours.wav" 44100 2 16 || {
    echo "conversion failed" >&2
    exit 1
}
if cmp -s "$work/ours.wav" "$work/60min.wav"; then
    echo "identical formats: the output is the input, byte for byte"
else
    echo "identical formats: the output differs from the input"
    status=1
fi
rm -f "$work/ours.wav"
ours=$(best "$work/driver" "$work/60min.wav" "$work/ours.wav" 44100 2 16)
cp_time=$(best cp "$work/60min.wav" "$work/copy.wav")
synced=$(best sh -c "cp '$work/60min.wav' '$work/copy.wav' && sync '$work/copy.wav'")
r=$(ratio "$ours" "$synced")
echo "60 min identical: sxconvert ${ours}s, cp and sync ${synced}s, ratio $r (target <= 1.5);" \
    "plain cp ${cp_time}s, ratio $(ratio "$ours" "$cp_time")"
awk "BEGIN{exit !($r <= 1.5)}" || status=1
rm -f "$work/copy.wav" "$work/ours.wav"

fast=$(best "$work/driver" "$work/4min.wav" "$work/ours.wav" 48000 2 16 0)
sox_default=$(best sox "$work/4min.wav" "$work/sox.wav" rate 48000)
r=$(ratio "$fast" "$sox_default")
echo "44.1 to 48 kHz, 4 min: sxconvert ${fast}s, sox rate ${sox_default}s, ratio $r (target <= 1)"
awk "BEGIN{exit !($r <= 1)}" || status=1
high=$(best "$work/driver" "$work/4min.wav" "$work/ours.wav" 48000 2 16 4)
sox_best=$(best sox "$work/4min.wav" "$work/sox.wav" rate -v 48000)
r=$(ratio "$high" "$sox_best")
echo "44.1 to 48 kHz, 4 min, HighQualityResample: sxconvert ${high}s, sox rate -v ${sox_best}s," \
    "ratio $r (target <= 1)"
awk "BEGIN{exit !($r <= 1)}" || status=1

for flags in 0 4; do
    rate=44100
    what="identical"
    if [ "$flags" = 4 ]; then rate=48000; what="to 48 kHz, high quality"; fi
    short=$(peak_kb "$work/driver" "$work/4min.wav" "$work/ours.wav" $rate 2 16 $flags)
    long=$(peak_kb "$work/driver" "$work/60min.wav" "$work/ours.wav" $rate 2 16 $flags)
    echo "peak memory, $what: 4 min ${short} KB, 60 min ${long} KB," \
        "difference $((long - short)) KB (target <= 2048)"
    ((long - short <= 2048)) || status=1
done
exit $status
