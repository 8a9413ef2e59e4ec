#!/usr/bin/env bash
# MP3 and Ogg Vorbis encoded in pieces on every core and joined (the
# prototypes bench/mp3_join.cpp on libmp3lame and bench/ogg_join.cpp on
# libvorbis) against one encoder: MP3 at 128 kbit/s CBR and VBR quality 2,
# Vorbis at quality 4 and 8, on a synthesised mix of tones and noise and on
# game music (44.1 kHz stereo; the music also as 22.05 kHz mono, MPEG-2 in
# MP3, and 48 kHz stereo):
#  - the sample count of the joined file decoded by mpg123 and by ffmpeg
#    equals the source's (encoder delay and padding trimmed from the tag);
#  - its SNR against the source is within 0.2 dB of the one-encoder file's;
#  - no click: in the 2048-sample window around each join, the joined file's
#    error over the one-encoder file's is no larger than the same ratio in
#    the windows away from the joins;
#  - speed: seconds of the prototypes on all cores against lame and oggenc
#    (one thread each).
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
g++ -O2 -std=c++20 -pthread bench/mp3_join.cpp -lmp3lame -o "$work/mp3_join"
g++ -O2 -std=c++20 -pthread bench/ogg_join.cpp -lvorbisenc -lvorbis -logg -o "$work/ogg_join"
cc -O2 bench/pcm_compare.c -lm -o "$work/compare"

check() {  # description, condition (awk)
    if awk "BEGIN{exit !($2)}"; then echo "  ok    $1"; else echo "  FAIL  $1"; status=1; fi
}

sox -m "|sox -n -r 44100 -c 2 -p synth $length sine 440 sine 1250 gain -9" \
    "|sox -n -r 44100 -c 2 -p synth $length pinknoise tremolo 3 90 gain -12" \
    -e signed -b 16 -t raw "$work/synth.raw" dither -s
music_wav "$length" "$work/music.wav"
sox "$work/music.wav" -t raw "$work/music.raw"
sox "$work/music.wav" -r 22050 -c 1 -t raw "$work/music22.raw"
sox "$work/music.wav" -r 48000 -t raw "$work/music48.raw"
echo "cores: $cores; load average: $(cut -d' ' -f1-3 /proc/loadavg)"

# The decoded PCM of an MP3 or Ogg file.
decode() {  # decoder (mpg123, oggdec or ffmpeg), file, output
    case $1 in
        mpg123) mpg123 -q -s "$2" >"$3" ;;
        oggdec) oggdec -Q -R -o "$3" "$2" ;;
        ffmpeg) ffmpeg -v error -i "$2" -f s16le - >"$3" ;;
    esac
}

for input in synth:2:44100 music:2:44100 music22:1:22050 music48:2:48000; do
    IFS=: read -r material channels rate <<<"$input"
    raw=$work/$material.raw
    samples_per_frame=$((rate >= 32000 ? 1152 : 576))
    for setting in mp3:cbr128 mp3:v2 ogg:0.4 ogg:0.8; do
        codec=${setting%%:*} mode=${setting#*:}
        decoder=$([ "$codec" = mp3 ] && echo mpg123 || echo oggdec)
        for pieces in "$cores" $((4 * cores)); do
            echo "$material ($([ $material = synth ] && echo 'tones and noise' || music_source), ${length} s, $channels channels, $rate Hz), $codec $mode, $pieces pieces:"
            "$work/${codec}_join" "$raw" "$channels" "$rate" "$mode" 1 "$work/one.$codec" 2>/dev/null
            "$work/${codec}_join" "$raw" "$channels" "$rate" "$mode" "$pieces" "$work/joined.$codec" "$work/joins" 2>"$work/log" || status=1
            echo "  $(cat "$work/log")"
            decode $decoder "$work/one.$codec" "$work/one.raw"
            decode $decoder "$work/joined.$codec" "$work/joined.raw"
            decode ffmpeg "$work/joined.$codec" "$work/ffmpeg.raw"
            # mp3_join gives frames; a decoder's sample 0 is the encoder's
            # sample 576 + 529. ogg_join gives samples.
            if [ "$codec" = mp3 ]; then
                mapfile -t at < <(awk "{print \$1 * $samples_per_frame - 1105}" "$work/joins")
            else
                mapfile -t at <"$work/joins"
            fi
            "$work/compare" "$raw" "$work/one.raw" "$work/joined.raw" "$channels" "${at[@]}" >"$work/out" || true
            sed 's/^/  /' "$work/out"
            cmp -s "$work/one.raw" "$work/joined.raw" && echo "  the joined file decodes to the same PCM as the one-encoder file"
            check "$decoder sample count" "$(stat -c %s "$work/joined.raw") == $(stat -c %s "$raw")"
            check "ffmpeg sample count" "$(stat -c %s "$work/ffmpeg.raw") == $(stat -c %s "$raw")"
            check "SNR within 0.2 dB" "$(sed -n 's/.*difference \(-*[0-9.]*\) dB/\1/p' "$work/out") <= 0.2"
            check "no click at a join" "$(grep -c 'click test: pass' "$work/out") == 1"
        done
    done
done

echo "speed ($length s of music, best of 3):"
best_lame=999999 best_mp3=999999 best_oggenc=999999 best_ogg=999999
for _ in 1 2 3; do
    best_lame=$(less "$best_lame" "$(seconds lame --quiet -r -s 44.1 -b 128 "$work/music.raw" "$work/lame.mp3")")
    best_mp3=$(less "$best_mp3" "$(seconds "$work/mp3_join" "$work/music.raw" 2 44100 cbr128 "$cores" "$work/joined.mp3")")
    best_oggenc=$(less "$best_oggenc" "$(seconds oggenc -Q -q 4 "$work/music.wav" -o "$work/oggenc.ogg")")
    best_ogg=$(less "$best_ogg" "$(seconds "$work/ogg_join" "$work/music.raw" 2 44100 0.4 "$cores" "$work/joined.ogg")")
done
echo "  MP3 CBR 128: lame $best_lame s; joined on $cores cores $best_mp3 s; $(ratio "$best_lame" "$best_mp3") x lame"
# CPU seconds, which a loaded machine does not change: the work the pieces'
# overlap and the join add.
cpu_lame=$(cpu_seconds lame --quiet -r -s 44.1 -b 128 "$work/music.raw" "$work/lame.mp3")
cpu_mp3=$(cpu_seconds "$work/mp3_join" "$work/music.raw" 2 44100 cbr128 "$cores" "$work/joined.mp3")
echo "  MP3 CBR 128 CPU seconds: lame $cpu_lame, joined $cpu_mp3 ($(ratio "$cpu_mp3" "$cpu_lame") x)"
echo "  Vorbis q4: oggenc $best_oggenc s; joined on $cores cores $best_ogg s; $(ratio "$best_oggenc" "$best_ogg") x oggenc"
check "MP3 at least 0.6 x cores x lame's speed" "$best_lame / $best_mp3 >= 0.6 * $cores"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
exit $status
