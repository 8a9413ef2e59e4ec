#!/usr/bin/env bash
# The demonstration ./run.sh shows: what the library does with a generated tone.
set -euo pipefail
cd "$(dirname "$0")/.."
tool=build/bin/sxconvert
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sox -n -r 44100 -c 2 -b 16 "$work/tone.wav" synth 5 sine 440 sine 660 gain -6
echo "made a 5-second tone: $work/tone.wav"

# The tone converted into every output type that writes a file.
echo
echo "== sxconvert convert tone.wav into each output type:"
"$tool" convert --quiet "$work/tone.wav" "$work/tone-22k-mono.wav" --rate 22050 --channels 1
"$tool" convert --quiet "$work/tone.wav" "$work/tone.mp3" --bitrate 128
"$tool" convert --quiet "$work/tone.wav" "$work/tone-q6.ogg" --quality 6
"$tool" convert --quiet "$work/tone.wav" "$work/tone.wma" --bitrate 128
"$tool" convert --quiet "$work/tone.wav" "$work/tone.ape" --level 2000
"$tool" convert --quiet "$work/tone.ape" "$work/tone-from-ape.wav"
for f in tone-22k-mono.wav tone.mp3 tone-q6.ogg tone.wma tone.ape tone-from-ape.wav; do
    printf '%-18s %8d bytes  ' "$f" "$(stat -c %s "$work/$f")"
    ffprobe -v error -show_entries stream=codec_name,sample_rate,channels:format=duration \
        -of compact=p=0:nk=0 "$work/$f" | tr '\n' ' '
    echo
done
if cmp -s <(tail -c +45 "$work/tone.wav") <(tail -c +45 "$work/tone-from-ape.wav"); then
    echo "tone.wav -> tone.ape -> tone-from-ape.wav: the audio is bit for bit the same"
fi

# Ogg Vorbis comments, read, written and read back through the library.
oggenc -Q -q 4 -t "A tone" -a "sox" -c "REPLAYGAIN_TRACK_GAIN=-6.00 dB" -o "$work/tone.ogg" \
    "$work/tone.wav"
echo
echo "== oggenc made tone.ogg; sxconvert tags tone.ogg:"
"$tool" tags "$work/tone.ogg"
echo
echo "== sxconvert tags tone.ogg --set title='Concert A' --set artist='Tuning fork' --set year=2024 --set track=1:"
"$tool" tags "$work/tone.ogg" --set "title=Concert A" --set "artist=Tuning fork" --set year=2024 \
    --set track=1
echo
echo "== read back by vorbiscomment -l (other comments are kept):"
vorbiscomment -l "$work/tone.ogg"
echo
"$tool" --help
