#!/usr/bin/env bash
# MP3 encoded in pieces on every core and joined (the bench/mp3_join.cpp
# prototype, on libmp3lame) against one encoder, at 128 kbit/s CBR and VBR
# quality 2, on a synthesised mix of tones and noise and on game music:
#  - the sample count of the joined file decoded by mpg123 and by ffmpeg
#    equals the source's (encoder delay and padding trimmed from the tag);
#  - its SNR against the source is within 0.2 dB of the one-encoder file's;
#  - no click: in the 2048-sample window around each join, the joined file's
#    error over the one-encoder file's is no larger than the same ratio in
#    the windows away from the joins;
#  - speed: seconds of the prototype on all cores against lame (one thread).
#   bench/join.sh [SECONDS]     (default 240 seconds of each material)
# Exits non-zero when a check fails.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
scripts/deps.sh bench
length=${1:-240}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cores=$(nproc)
status=0
g++ -O2 -std=c++20 -pthread bench/mp3_join.cpp -lmp3lame -o "$work/join"
cc -O2 bench/pcm_compare.c -lm -o "$work/compare"

check() {  # description, condition (awk)
    if awk "BEGIN{exit !($2)}"; then echo "  ok    $1"; else echo "  FAIL  $1"; status=1; fi
}

sox -m "|sox -n -r 44100 -c 2 -b 16 -p synth $length sine 440 sine 1250 gain -9" \
    "|sox -n -r 44100 -c 2 -b 16 -p synth $length pinknoise tremolo 3 90 gain -12" \
    -b 16 -t raw "$work/synth.raw" dither -s
music_wav "$length" "$work/music.wav"
sox "$work/music.wav" -t raw "$work/music.raw"
echo "cores: $cores; load average: $(cut -d' ' -f1-3 /proc/loadavg)"

for material in synth music; do
    raw=$work/$material.raw
    for mode in cbr128 v2; do
        for pieces in "$cores" $((4 * cores)); do
            echo "$material ($( [ $material = music ] && music_source || echo 'tones and noise'), ${length} s), $mode, $pieces pieces:"
            "$work/join" "$raw" 2 44100 "$mode" 1 "$work/one.mp3" 2>/dev/null
            "$work/join" "$raw" 2 44100 "$mode" "$pieces" "$work/joined.mp3" "$work/joins" 2>"$work/log"
            echo "  $(cat "$work/log")"
            mpg123 -q -s "$work/one.mp3" >"$work/one.raw"
            mpg123 -q -s "$work/joined.mp3" >"$work/joined.raw"
            ffmpeg -v error -i "$work/joined.mp3" -f s16le - >"$work/ffmpeg.raw"
            # A decoder's sample 0 is the encoder's frame 0 less 576 + 529.
            mapfile -t at < <(awk '{print $1 * 1152 - 1105}' "$work/joins")
            "$work/compare" "$raw" "$work/one.raw" "$work/joined.raw" 2 "${at[@]}" >"$work/out" || true
            sed 's/^/  /' "$work/out"
            check "mpg123 sample count" "$(stat -c %s "$work/joined.raw") == $(stat -c %s "$raw")"
            check "ffmpeg sample count" "$(stat -c %s "$work/ffmpeg.raw") == $(stat -c %s "$raw")"
            check "SNR within 0.2 dB" "$(sed -n 's/.*difference \(-*[0-9.]*\) dB/\1/p' "$work/out") <= 0.2"
            check "no click at a join" "$(grep -c 'click test: pass' "$work/out") == 1"
        done
    done
done

echo "speed ($length s of music, CBR 128, best of 3):"
best_lame=999999 best_join=999999
for _ in 1 2 3; do
    s=$(seconds lame --quiet -r -s 44.1 -b 128 "$work/music.raw" "$work/lame.mp3")
    best_lame=$(less "$best_lame" "$s")
    s=$(seconds "$work/join" "$work/music.raw" 2 44100 cbr128 "$cores" "$work/joined.mp3")
    best_join=$(less "$best_join" "$s")
done
echo "  lame: $best_lame s; joined on $cores cores: $best_join s; $(ratio "$best_lame" "$best_join") x lame"
check "at least 0.6 x cores x lame's speed" "$best_lame / $best_join >= 0.6 * $cores"
exit $status
