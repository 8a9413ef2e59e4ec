#!/usr/bin/env bash
# Reading every tag of 1000 small tagged files of five types (MP3, Ogg Vorbis,
# APE, WAV, WMA; 200 each) through the library, in one process, against
# mutagen-inspect on the same files (one process too); target: faster. Then a
# 5-minute conversion with CopyTags against the same conversion without;
# target: at most 2 % slower.
#   bench/tags.sh
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=${BUILD:-build}
if [ ! -f "$build/lib/libsxconvert.so" ] || [ ! -x "$build/bin/sxconvert" ]; then
    cmake -S . -B "$build" -DSX_TESTS=OFF >/dev/null
    cmake --build "$build" -j 8 >/dev/null
fi
bench_start "$build" bench lame_enc.so
tool=$PWD/$build/bin/sxconvert
cc -O2 -std=c11 -Iinclude bench/tags_reader.c -o "$work/reader" -L"$lib" -lsxconvert \
    -Wl,-rpath,"$lib"

echo "making the files..." >&2
sox -n -r 44100 -c 2 -b 16 "$work/tone.wav" synth 0.5 sine 440 sine 1250 gain -6 2>/dev/null
# A JPEG header, so that eyeD3 knows the picture's type, then noise.
{ printf '\377\330\377\340\000\020JFIF\000\001\001\000\000\001\000\001\000\000'
  head -c 20000 /dev/urandom; } >"$work/cover.jpg"
tags=(--set title="Bench tone" --set artist=Maker --set album=Album --set albumartist=Various
      --set tracknumber=3/12 --set discnumber=1/2 --set date=2020 --set genre=Ambient
      --set comment="A test tone" --set composer=Writer --set mood=calm)
lame --quiet -b 128 "$work/tone.wav" "$work/m.mp3"
eyeD3 --quiet --add-image "$work/cover.jpg:FRONT_COVER" "$work/m.mp3" >/dev/null
oggenc -Q -q 2 "$work/tone.wav" -o "$work/m.ogg"
"$tool" convert "$work/tone.wav" "$work/m.ape" --quiet --no-tags
cp "$work/tone.wav" "$work/m.wav"
ffmpeg -v error -i "$work/tone.wav" -c:a wmav2 -b:a 128k "$work/m.wma"
for ext in mp3 ogg ape wav wma; do
    "$tool" tags "$work/m.$ext" "${tags[@]}" >/dev/null
done
mkdir "$work/files"
for i in $(seq 200); do
    for ext in mp3 ogg ape wav wma; do
        cp "$work/m.$ext" "$work/files/$i.$ext"
    done
done
files=("$work"/files/*)
echo "${#files[@]} files; the library reads: $("$work/reader" "${files[@]}")"

ours= peer=
for _ in 1 2 3 4 5; do
    ours=$(less "$ours" "$(seconds "$work/reader" "${files[@]}")")
    peer=$(less "$peer" "$(seconds mutagen-inspect "${files[@]}")")
done
status=0
report_ratio "read the tags of ${#files[@]} files" "$ours" mutagen-inspect "$peer" 1 || status=1

# CopyTags on a conversion: a 5-minute tagged MP3 into Ogg Vorbis (long enough
# for the timer's 10 ms steps to be well under 2 %).
sox -n -r 44100 -c 2 -b 16 "$work/long.wav" synth 300 sine 440 sine 1250 gain -6 2>/dev/null
lame --quiet -b 128 "$work/long.wav" "$work/long.mp3"
"$tool" tags "$work/long.mp3" "${tags[@]}" >/dev/null
eyeD3 --quiet --add-image "$work/cover.jpg:FRONT_COVER" "$work/long.mp3" >/dev/null
fresh=("$work/out.ogg")
race "$driver" "$work/long.mp3" "$work/out.ogg" ogg quality=3 flags=8 -- \
    "$driver" "$work/long.mp3" "$work/out.ogg" ogg quality=3 flags=0
report_ratio "5 min MP3 to Ogg Vorbis, with CopyTags" "$ours" "without" "$peer" 1.02 \
    "call ${call}s" || status=1
exit $status
