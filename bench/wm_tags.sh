#!/usr/bin/env bash
# Windows Media tag edits against cp on a WMA file of about 60 MB:
#   an edit that fits the padding     target: under 5 % of cp
#   the first edit (no padding yet)   target: at most 1.3 × cp
#   a read                            target: independent of the file's length
# Our figures are taken inside one process (no start-up); cp is timed as a
# whole run. The first edit flushes the new file to the disk before renaming
# it, which cp does not do, so "cp + sync" is shown as well.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
root=$PWD
build=${BUILD:-build}
if [ ! -f "$build/lib/libsxconvert.so" ]; then
    cmake -S . -B "$build" -DSX_TESTS=OFF >/dev/null
    cmake --build "$build" -j 8 >/dev/null
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cc -O2 -std=c11 -I"$root/include" "$root/bench/wm_tags_timer.c" -o "$work/timer" \
    -L"$root/$build/lib" -lsxconvert -Wl,-rpath,"$root/$build/lib"
timer=$work/timer

echo "making the files..."
sox -n -r 44100 -c 2 -b 16 "$work/tone.wav" synth 240 sine 440 sine 1250 gain -6
ffmpeg -v error -i "$work/tone.wav" -c:a wmav2 -b:a 2000k "$work/big.wma"
sox -n -r 44100 -c 2 -b 16 "$work/short.wav" synth 2 sine 440
ffmpeg -v error -i "$work/short.wav" -c:a wmav2 -b:a 128k "$work/small.wma"
rm -f "$work/tone.wav" "$work/short.wav"
size=$(stat -c %s "$work/big.wma")
awk -v s="$size" 'BEGIN { printf "file: %.1f MB\n", s / 1e6 }'

runs=7
cp_ms=$("$timer" run $runs cp "$work/big.wma" "$work/copy.wma")
cpsync_ms=$("$timer" run $runs sh -c "cp '$work/big.wma' '$work/copy.wma' && sync '$work/copy.wma'")
rm -f "$work/copy.wma"

# The first edit of a file without padding, each time on a fresh copy.
first=()
for _ in $(seq $runs); do
    cp "$work/big.wma" "$work/edit.wma"
    sync "$work/edit.wma"
    first+=("$("$timer" once "$work/edit.wma")")
done
first_ms=$(printf "%s\n" "${first[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")

# Edits that fit the padding the first edit left.
inplace_ms=$("$timer" edit "$work/edit.wma" 21)
edited_size=$(stat -c %s "$work/edit.wma")

read_big_ms=$("$timer" read "$work/edit.wma" 21)
"$timer" once "$work/small.wma" >/dev/null
read_small_ms=$("$timer" read "$work/small.wma" 21)

# For reference: a mutagen save that fits the padding, timed inside Python.
mutagen_ms=$(/usr/bin/python3 - "$work/edit.wma" <<'PY'
import statistics, sys, time
from mutagen.asf import ASF
times = []
for i in range(11):
    f = ASF(sys.argv[1])
    f.tags["WM/Composer"] = "Bench %06d" % i
    t0 = time.perf_counter()
    f.save()
    times.append((time.perf_counter() - t0) * 1e3)
print("%.3f" % statistics.median(times))
PY
)

echo
printf "%-38s %9s ms\n" "cp" "$cp_ms"
printf "%-38s %9s ms\n" "cp + sync" "$cpsync_ms"
printf "%-38s %9s ms   %s × cp, %s × (cp + sync)   (target <= 1.3 × cp)\n" \
    "first edit (rewrite, fsync, rename)" "$first_ms" "$(ratio "$first_ms" "$cp_ms")" \
    "$(ratio "$first_ms" "$cpsync_ms")"
printf "%-38s %9s ms   %s × cp   (target < 0.05)\n" "edit in the padding" "$inplace_ms" \
    "$(ratio "$inplace_ms" "$cp_ms")"
printf "%-38s %9s ms\n" "mutagen save in the padding" "$mutagen_ms"
printf "%-38s %9s ms\n" "read, 60 MB file" "$read_big_ms"
printf "%-38s %9s ms   big/small %s   (target ~1)\n" "read, 2 s file" "$read_small_ms" \
    "$(ratio "$read_big_ms" "$read_small_ms")"
echo "(the first edit grew the file by $((edited_size - size)) bytes of header and padding)"
