#!/usr/bin/env bash
# sxconvert batch against GNU parallel running oggenc, in the same run: 200
# short WAV files (5 s of 44.1 kHz stereo each) into Ogg Vorbis with as many
# jobs as there are cores, at request quality 4 (Vorbis quality 0.5, which is
# oggenc -q 5). Target: at most the peer's wall time (1.0). Both sides
# write into an empty folder in every round; the best of five rounds counts.
# Usage: bench/batch.sh [build folder, default build]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench_start "${1:-build}" bench
tool=$PWD/$build/bin/sxconvert
[ -x "$tool" ] || { echo "build first: $tool is missing" >&2; exit 1; }
command -v parallel >/dev/null || { echo "needs GNU parallel: scripts/deps.sh bench" >&2; exit 1; }

jobs=$(nproc)
mkdir "$work/in"
for i in $(seq 1 200); do
    sox -n -r 44100 -c 2 -b 16 "$work/in/clip$i.wav" \
        synth 5 sine $((200 + i * 7)) sine $((1000 + i * 11)) pinknoise gain -9 dither -s
done
echo "200 files of 5 s, $jobs jobs"

ours= peer=
for _ in 1 2 3 4 5; do
    rm -rf "$work/ours" "$work/peer"
    ours=$(less "$ours" "$(seconds "$tool" batch "$work/in" --to ogg --out "$work/ours" \
        -j "$jobs" --quiet)")
    rm -rf "$work/ours" "$work/peer"
    mkdir "$work/peer"
    peer=$(less "$peer" "$(seconds parallel --will-cite -j "$jobs" \
        oggenc -Q -q 5 -o "$work/peer/{/.}.ogg" {} ::: "$work"/in/*.wav)")
done
[ "$(find "$work/peer" -name '*.ogg' | wc -l)" = 200 ] || { echo "the peer wrote too few files" >&2; exit 1; }
"$tool" batch "$work/in" --to ogg --out "$work/ours" -j "$jobs" --quiet
[ "$(find "$work/ours" -name '*.ogg' | wc -l)" = 200 ] || { echo "batch wrote too few files" >&2; exit 1; }
report_ratio "batch, 200 WAV to Ogg" "$ours" "parallel + oggenc -q 5" "$peer" 1.0
