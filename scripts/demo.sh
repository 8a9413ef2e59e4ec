#!/usr/bin/env bash
# The demonstration ./run.sh shows: what the library does with a generated tone.
set -euo pipefail
cd "$(dirname "$0")/.."
tool=build/bin/sxconvert
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sox -n -r 44100 -c 2 -b 16 "$work/tone.wav" synth 5 sine 440 sine 660 gain -6
echo "made a 5-second tone: $work/tone.wav"
"$tool" --help
