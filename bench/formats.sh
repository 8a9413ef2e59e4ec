#!/usr/bin/env bash
# The formats' rows against their peer tools, same run; each row is a
# function of its own.
#   bench/formats.sh [ROW...]   (no ROW: every row)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=${BUILD:-build}
if [ ! -f "$build/lib/libsxconvert.so" ] || [ ! -x "$build/bin/sxconvert" ]; then
    cmake -S . -B "$build" -DSX_TESTS=OFF >/dev/null
    cmake --build "$build" -j 6 >/dev/null
fi
bench_start "$build" bench lame_enc.so
tool=$PWD/$build/bin/sxconvert

# The best of three wall-clock times of a command, in seconds.
best_of_three() {  # command...
    local best="" t
    for _ in 1 2 3; do
        t=$(seconds "$@")
        best=$(less "$best" "$t")
    done
    echo "$best"
}

# sxconvert gain over 100 files of 30 s (25 each of WAV, MP3, Ogg Vorbis and
# APE; loudgain fails on Windows Media files) against loudgain on the same
# files, both measuring only (loudgain -s s; the tool's tags are written to
# copies). Target: at most 1.0x loudgain's time.
bench_gain() {
    local dir=$work/gain
    mkdir -p "$dir/src" "$dir/ours" "$dir/peer"
    sox -n -r 44100 -c 2 -b 16 "$dir/music.wav" synth 30 pinknoise tremolo 0.7 60 vol 0.4 \
        2>/dev/null
    lame --quiet -b 192 "$dir/music.wav" "$dir/music.mp3"
    oggenc -Q -q 5 -o "$dir/music.ogg" "$dir/music.wav"
    "$tool" convert "$dir/music.wav" "$dir/music.ape" --quiet
    local i ext
    for i in $(seq 25); do
        for ext in wav mp3 ogg ape; do
            cp "$dir/music.$ext" "$dir/src/$i.$ext"
        done
    done
    cp "$dir/src/"* "$dir/ours/"
    local ours peer
    ours=$(best_of_three "$tool" gain --quiet "$dir/ours/"*)
    peer=$(best_of_three loudgain -q -s s "$dir/src/"*)
    local cpu_ours cpu_peer
    cpu_ours=$(cpu_seconds "$tool" gain --quiet -T 1 "$dir/ours/"*)
    cpu_peer=$(cpu_seconds loudgain -q -s s "$dir/src/"*)
    printf 'gain, 100 files x 30 s: sxconvert %ss, loudgain %ss, ratio %s (target <= 1.0);\n' \
        "$ours" "$peer" "$(awk "BEGIN{printf \"%.2f\", $ours / $peer}")"
    printf '  one thread, CPU: sxconvert %ss, loudgain %ss, ratio %s\n' \
        "$cpu_ours" "$cpu_peer" "$(awk "BEGIN{printf \"%.2f\", $cpu_ours / $cpu_peer}")"
}

rows=("$@")
if ((${#rows[@]} == 0)); then
    rows=(gain)
fi
for row in "${rows[@]}"; do
    "bench_$row"
done
