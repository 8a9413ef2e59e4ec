#!/usr/bin/env bash
# The newer formats against their reference tools, on a 4-minute file of
# recorded music (Debian's wesnoth-1.16-music tracks joined, 16-bit stereo
# WAV at 44.1 kHz). Each format has a function of its own; every time is the
# best CPU seconds (user + system) of 5 runs, everything on one thread, all
# in the same run. Prints ratios (ours / theirs); exits non-zero when a
# target is missed.
#   bench/formats.sh [BUILD_DIR]    (default: build)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench_start "${1:-build}" bench
cli=$build/bin/sxconvert
runs=5
status=0

best() {  # command...
    local b=""
    for _ in $(seq $runs); do
        b=$(less "$b" "$(cpu_seconds "$@")")
    done
    echo "$b"
}
check() {  # description, condition (awk)
    if awk "BEGIN{exit !($2)}"; then echo "  ok    $1"; else echo "  FAIL  $1"; status=1; fi
}
ratio() { awk "BEGIN{printf \"%.3f\", $1 / $2}"; }

music=/usr/share/games/wesnoth/1.16/data/core/music
wav=$work/music.wav
for t in battle-epic love_theme revelation the_king_is_dead elvish-theme; do
    ffmpeg -nostdin -v error -i "$music/$t.ogg" -c:a pcm_s16le -ar 44100 -ac 2 "$work/part-$t.wav"
done
sox "$work"/part-*.wav "$wav" trim 0 240
rm -f "$work"/part-*.wav
echo "input: $(soxi -d "$wav") of music, 16-bit stereo 44.1 kHz"

# FLAC -5 and -8 encode (at most 1.05x flac's time), decode (at most 1.0x flac -d's).
bench_flac() {
    echo "FLAC"
    local level ours theirs
    for level in 5 8; do
        ours=$(best "$cli" convert "$wav" "$work/ours-$level.flac" --level "$level" -T 1 -y --quiet)
        theirs=$(best flac -s -f -"$level" -o "$work/theirs-$level.flac" "$wav")
        flac -s -t "$work/ours-$level.flac"
        echo "  encode -$level: ours ${ours}s, flac ${theirs}s, ratio $(ratio "$ours" "$theirs");" \
            "sizes $(stat -c %s "$work/ours-$level.flac") and $(stat -c %s "$work/theirs-$level.flac")"
        check "FLAC -$level encode at most 1.05x flac" "$ours <= 1.05 * $theirs"
    done
    ours=$(best "$cli" convert "$work/theirs-5.flac" "$work/ours.wav" -T 1 -y --quiet)
    theirs=$(best flac -s -d -f -o "$work/theirs.wav" "$work/theirs-5.flac")
    cmp -s <(sox "$work/ours.wav" -t raw -) <(sox "$work/theirs.wav" -t raw -)
    echo "  decode: ours ${ours}s, flac -d ${theirs}s, ratio $(ratio "$ours" "$theirs")"
    check "FLAC decode at most 1.0x flac -d" "$ours <= 1.0 * $theirs"
}

bench_flac
exit $status
