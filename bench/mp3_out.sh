#!/usr/bin/env bash
# WAV to MP3 through SXConvertFile against lame with the same settings, in
# the same run: 4 minutes of 44.1 kHz stereo at 128 kbit/s CBR and in VBR
# (quality 4, 32 to 320 kbit/s, encoder quality 9 as the library asks). Prints
# the time ratios (target: at most 1.05) and the peak memory of a 60-minute
# conversion against a 4-minute one (target: within 2 MB).
# Usage: bench/mp3_out.sh [build folder, default build]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
scripts/deps.sh test
[ -x /usr/bin/time ] || { echo "needs GNU time: scripts/deps.sh bench" >&2; exit 1; }
lib="$PWD/$build/lib"
[ -f "$lib/libsxconvert.so" ] && [ -f "$lib/lame_enc.so" ] || {
    echo "build first: $lib needs libsxconvert.so and lame_enc.so" >&2
    exit 1
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cc -O2 -Iinclude bench/mp3_out_driver.c -L"$lib" -lsxconvert -Wl,-rpath,"$lib" -o "$work/driver"
sox -n -r 44100 -c 2 -b 16 "$work/4min.wav" synth 240 sine 440 sine 1250 gain -6 dither -s
sox -n -r 44100 -c 2 -b 16 "$work/60min.wav" synth 3600 sine 440 sine 1250 gain -6 dither -s

# Wall-clock seconds of one run.
seconds() {
    /usr/bin/time -f %e -o "$work/time" "$@" >/dev/null 2>&1
    tail -1 "$work/time"
}
smaller() {
    if [ -z "$1" ] || awk "BEGIN{exit !($2 < $1)}"; then echo "$2"; else echo "$1"; fi
}
peak_kb() {
    /usr/bin/time -f %M -o "$work/time" "$@" >/dev/null 2>&1
    tail -1 "$work/time"
}

status=0
for mode in cbr vbr; do
    if [ $mode = cbr ]; then lame_args=(-b 128 -m j -q 9); else lame_args=(-V 4 -b 32 -B 320 -q 9); fi
    # Best of five, the two tools taking turns so that both meet the same load.
    ours=
    peer=
    for _ in 1 2 3 4 5; do
        ours=$(smaller "$ours" "$(seconds "$work/driver" "$work/4min.wav" "$work/ours.mp3" $mode "$lib/")")
        peer=$(smaller "$peer" "$(seconds lame --quiet --noreplaygain "${lame_args[@]}" \
            "$work/4min.wav" "$work/lame.mp3")")
    done
    ratio=$(awk "BEGIN{printf \"%.3f\", $ours / $peer}")
    echo "$mode 4 min: sxconvert ${ours}s, lame ${peer}s, ratio $ratio (target <= 1.05)"
    awk "BEGIN{exit !($ratio <= 1.05)}" || status=1
done

short=$(peak_kb "$work/driver" "$work/4min.wav" "$work/ours.mp3" cbr "$lib/")
long=$(peak_kb "$work/driver" "$work/60min.wav" "$work/ours.mp3" cbr "$lib/")
echo "peak memory: 4 min ${short} KB, 60 min ${long} KB, difference $((long - short)) KB (target <= 2048)"
((long - short <= 2048)) || status=1
exit $status
