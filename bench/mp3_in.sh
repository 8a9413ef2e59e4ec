#!/usr/bin/env bash
# MP3 to WAV through SXConvertFile against mpg123 -w, in the same run: a
# 4-minute 44.1 kHz stereo file at 128 kbit/s CBR made by lame. Prints the
# time ratio (target: at most 1.1), checks that both wrote the same PCM, and
# prints the peak memory of a 60-minute conversion against a 4-minute one
# (target: within 2 MB).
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

# Best of five wall-clock times, in seconds.
best() {
    local best_time=
    for _ in 1 2 3 4 5; do
        local t
        t=$( { /usr/bin/time -f %e "$@" >/dev/null 2>/dev/null; } 2>&1 | tail -1)
        if [ -z "$best_time" ] || awk "BEGIN{exit !($t < $best_time)}"; then best_time=$t; fi
    done
    echo "$best_time"
}
peak_kb() {
    { /usr/bin/time -f %M "$@" >/dev/null 2>/dev/null; } 2>&1 | tail -1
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
ours=$(best "$work/driver" "$work/4min.mp3" "$work/ours.wav")
peer=$(best mpg123 -q -w "$work/mpg123.wav" "$work/4min.mp3")
ratio=$(awk "BEGIN{printf \"%.3f\", $ours / $peer}")
echo "4 min: sxconvert ${ours}s, mpg123 -w ${peer}s, ratio $ratio (target <= 1.1)"
awk "BEGIN{exit !($ratio <= 1.1)}" || status=1

short=$(peak_kb "$work/driver" "$work/part.mp3" "$work/ours.wav")
long=$(peak_kb "$work/driver" "$work/60min.mp3" "$work/ours.wav")
echo "peak memory: 4 min ${short} KB, 60 min ${long} KB, difference $((long - short)) KB (target <= 2048)"
((long - short <= 2048)) || status=1
exit $status
