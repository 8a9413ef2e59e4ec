#!/usr/bin/env bash
# The demonstration ./run.sh shows: what the library does with a generated tone.
set -euo pipefail
cd "$(dirname "$0")/.."
tool=build/bin/sxconvert
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sox -n -r 44100 -c 2 -b 16 "$work/tone.wav" synth 5 sine 440 sine 660 gain -6
echo "made a 5-second tone: $work/tone.wav"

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
