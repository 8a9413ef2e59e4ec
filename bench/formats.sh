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

# AIFF written from WAV and read back into WAV by the tool, against sox doing
# the same (at most 1.05x sox's time; the samples are the same both ways).
bench_aiff() {
    echo "AIFF"
    local ours theirs
    ours=$(best "$cli" convert "$wav" "$work/ours.aiff" -T 1 -y --quiet)
    theirs=$(best sox "$wav" "$work/theirs.aiff")
    cmp -s <(sox "$work/ours.aiff" -t raw -) <(sox "$wav" -t raw -)
    echo "  write: ours ${ours}s, sox ${theirs}s, ratio $(ratio "$ours" "$theirs")"
    check "AIFF write at most 1.05x sox" "$ours <= 1.05 * $theirs"
    ours=$(best "$cli" convert "$work/theirs.aiff" "$work/ours.wav" -T 1 -y --quiet)
    theirs=$(best sox "$work/theirs.aiff" "$work/theirs.wav")
    cmp -s <(sox "$work/ours.wav" -t raw -) <(sox "$wav" -t raw -)
    echo "  read: ours ${ours}s, sox ${theirs}s, ratio $(ratio "$ours" "$theirs")"
    check "AIFF read at most 1.05x sox" "$ours <= 1.05 * $theirs"
}

bench_aiff
exit $status
