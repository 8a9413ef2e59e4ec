#!/usr/bin/env bash
# The Windows DLL under Wine against the Linux library: makes the fixtures
# with the Linux tools, runs the host program (tests/windows/host_program.c)
# once natively on the Linux library and once under Wine on sxconvert.dll,
# then checks the Windows outputs with independent tools and against the
# Linux ones (compare.py); then the tool, sxconvert.exe (tool.sh).
#   tests/windows/run.sh LINUX_BUILD WINDOWS_BUILD
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
linux=$(cd "$1" && pwd)
windows=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

source "$here/wine_env.sh" "$windows"
# A sound device for the tests that play: the default ALSA output of a HOME
# of their own writes what it is given to a file, and of Wine's sound
# drivers only the ALSA one is enabled.
home=$work/home
mkdir -p "$home"
printf 'pcm.!default { type file slave.pcm "null" file "%s" format "raw" }\npcm.null { type null }\n' \
    "$work/capture.raw" >"$home/.asoundrc"
with_sound() {
    HOME=$home WINEDLLOVERRIDES="winepulse.drv,wineoss.drv=d" "$@"
}

# Fixtures: a 3 s two-tone stereo signal in every input type, a 60 s one
# for the job that is cancelled, copies to edit the tags of, and a name
# outside ASCII and outside every single-byte code page.
fx=$work/fixtures
mkdir -p "$fx"
sox -n -r 44100 -c 2 -b 16 "$fx/tone.wav" synth 3 sine 440 sine 660 gain -3
sox -n -r 44100 -c 2 -b 16 "$fx/long.wav" synth 60 sine 300 sine 500 gain -3
lame --quiet -b 128 "$fx/tone.wav" "$fx/tone.mp3"
oggenc -Q -q 4 -o "$fx/tone.ogg" "$fx/tone.wav"
ffmpeg -v error -i "$fx/tone.wav" -c:a wmav2 -b:a 128k "$fx/tone.wma"
"$linux/bin/sxconvert" ape-encode "$fx/tone.wav" "$fx/tone.ape" --level 2000 >/dev/null
ffmpeg -v error -i "$fx/tone.wav" -c:a aac -b:a 128k "$fx/tone.m4a"
ffmpeg -v error -i "$fx/tone.wav" -c:a alac "$fx/alac.m4a"
ffmpeg -v error -f lavfi -i testsrc=size=64x48 -frames:v 1 "$fx/cover.png"
sox -n -r 44100 -c 1 -b 16 "$work/mono.wav" synth 2 sine 440 gain -3
lame --quiet -m m -b 64 "$work/mono.wav" "$fx/mono.mp3"
oggenc -Q -q 3 -o "$fx/mono.ogg" "$work/mono.wav"
ffmpeg -v error -i "$work/mono.wav" -c:a wmav2 -b:a 64k "$fx/mono.wma"
"$linux/bin/sxconvert" ape-encode "$work/mono.wav" "$fx/mono.ape" --level 2000 >/dev/null
ffmpeg -v error -i "$work/mono.wav" -c:a aac -b:a 64k "$fx/mono.m4a"
cp "$fx/tone.ogg" "$fx/tags.ogg"
cp "$fx/tone.wma" "$fx/tags.wma"
cp "$fx/tone.wav" "$fx/tön 日.wav"
# WAV inputs of every kind the WAV stage decodes, and PCM in AVI (alone and
# beside a video stream; the input type comes from the name, the reader from
# the content), each with the format it is converted to.
wavin() { # NAME RATE CHANNELS BITS, the file made by the command that follows
    local name=$1 rate=$2 channels=$3 bits=$4
    shift 4
    "$@"
    echo "$name $rate $channels $bits" >>"$fx/wavin.txt"
}
synth() { # RATE CHANNELS, then sox output options
    local rate=$1 channels=$2
    shift 2
    sox -n -r "$rate" -c "$channels" -b 16 "$work/sweep.wav" synth 1.5 sine 300-3000 sine 500 gain -4
    sox "$work/sweep.wav" "$@"
}
wavin pcm8_mono.wav 22050 1 8 synth 22050 1 -b 8 "$fx/pcm8_mono.wav"
wavin pcm8_stereo.wav 22050 2 8 synth 22050 2 -b 8 "$fx/pcm8_stereo.wav"
wavin pcm16_mono.wav 44100 1 16 synth 44100 1 -b 16 "$fx/pcm16_mono.wav"
wavin pcm16_stereo.wav 44100 2 16 synth 44100 2 -b 16 "$fx/pcm16_stereo.wav"
wavin pcm24_stereo.wav 48000 2 24 synth 48000 2 -b 24 "$fx/pcm24_stereo.wav"
wavin pcm16_3ch.wav 32000 3 16 synth 32000 3 -b 16 "$fx/pcm16_3ch.wav"
wavin pcm24_6ch.wav 48000 6 24 synth 48000 6 -b 24 "$fx/pcm24_6ch.wav"
wavin ima.wav 22050 2 16 synth 22050 2 -e ima-adpcm "$fx/ima.wav"
wavin msadpcm.wav 22050 2 16 synth 22050 2 -e ms-adpcm "$fx/msadpcm.wav"
wavin alaw.wav 8000 1 16 synth 8000 1 -e a-law "$fx/alaw.wav"
wavin mulaw.wav 8000 2 16 synth 8000 2 -e u-law "$fx/mulaw.wav"
wavin gsm.wav 8000 1 16 synth 8000 1 -e gsm-full-rate "$fx/gsm.wav"
wavin mp3.wav 44100 2 16 ffmpeg -v error -i "$fx/tone.wav" -c:a libmp3lame -b:a 128k -f wav \
    "$fx/mp3.wav"
wavin avi_pcm.wav 44100 2 16 ffmpeg -v error -i "$fx/tone.wav" -c:a pcm_s16le -f avi \
    "$fx/avi_pcm.wav"
wavin avi_video.wav 44100 2 16 ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=10 \
    -i "$fx/tone.wav" -shortest -c:v mjpeg -c:a pcm_s16le -f avi "$fx/avi_video.wav"
cp -r "$fx" "$work/fixtures-windows"
mv "$fx" "$work/fixtures-linux"
mkdir -p "$work/out-linux/noencoder" "$work/out-windows/noencoder"

cc -std=c11 -Wall -Wextra -Werror -O2 -I"$here/../../include" "$here/host_program.c" \
    -o "$work/host_program" -ldl -lpthread
status=0
echo "== host program, Linux library"
"$work/host_program" "$linux/lib/libsxconvert.so" "$work/fixtures-linux" "$work/out-linux" \
    "$linux/lib/" >"$work/linux.log" 2>&1 || {
    cat "$work/linux.log"
    echo "the host program fails on the Linux library"
    exit 1
}
echo "== sxconvert.dll: PE32 i386, the exports of the Linux library, system DLLs only"
dump=$(i686-w64-mingw32-objdump -p "$windows/bin/sxconvert.dll")
exports=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" | sed -nE 's/^\s*\[ *[0-9]+\] (.*)$/\1/p' | sort)
expected=$(sed -nE 's/^\s+([A-Za-z]+);$/\1/p' "$here/../../cmake/sxconvert.map" |
    sed -E 's/^(FillWaveFormatEx|FillWaveHeader)$/_\1@16/' | sort)
imports=$(sed -nE 's/^\s*DLL Name: (.*)$/\1/p' <<<"$dump" | tr 'a-z' 'A-Z' | sort -u)
system_dlls="ADVAPI32.DLL AVIFIL32.DLL BCRYPT.DLL KERNEL32.DLL MSACM32.DLL MSVCRT.DLL OLE32.DLL SHELL32.DLL SHLWAPI.DLL USER32.DLL WINMM.DLL"
if ! grep -q "file format pei-i386" <<<"$dump"; then
    echo "FAIL sxconvert.dll is no PE32 i386 file"; exit 1
fi
if [ "$exports" != "$expected" ]; then
    echo "FAIL the exports differ:"; diff <(echo "$expected") <(echo "$exports") || true; exit 1
fi
for dll in $imports; do
    if [[ " $system_dlls " != *" $dll "* ]]; then
        echo "FAIL sxconvert.dll imports $dll, which is no system DLL"; exit 1
    fi
done
echo "ok $(wc -l <<<"$exports") exports; imports: $(echo $imports)"
echo "== unit tests under Wine"
# The narrow form is the ANSI code page here, not UTF-8 with escaped bytes:
# the two tests of that form are Linux's, and so is the one of failures the
# stand-in's codec drivers are told to give (the system's codec layer keeps
# a driver's details from when it was added, and gives its own codes). The
# trash is the test's own.
linux_only=DualString.NarrowFormIsUtf8:DualString.NamesThatAreNotUtf8ComeBackAsTheirBytes
linux_only+=:CodecFormatFinder.FailuresOfTheCodecLayer
XDG_DATA_HOME=$work/xdg wine "$windows/bin/unit_win32.exe" --gtest_brief=1 \
    --gtest_filter="-$linux_only" || status=1
echo "== the wave-output tests under Wine with a sound device"
with_sound wine "$windows/bin/unit_win32.exe" --gtest_brief=1 --gtest_filter='WaveOut.*' || status=1
echo "== host program, sxconvert.dll under Wine"
wine "$windows/bin/host_program.exe" "$(winepath -w "$windows/bin/sxconvert.dll")" \
    "$(winepath -w "$work/fixtures-windows")" "$(winepath -w "$work/out-windows")" \
    "$(winepath -w "$windows/bin")\\" || status=1
# What both runs made for themselves, not outputs to compare.
rmdir "$work/out-linux/noencoder" "$work/out-windows/noencoder"
echo "== playback under Wine into ALSA's file plugin"
# Each input
# is played as it decodes (playback takes the source's PCM), and what was
# played is checked against the WAV conversion above of the same input.
playback() { # FIXTURE RATE CHANNELS BITS [pause|cancel]
    rm -f "$work/capture.raw"
    with_sound wine "$windows/bin/host_program.exe" \
        "$(winepath -w "$windows/bin/sxconvert.dll")" play \
        "$(winepath -w "$work/fixtures-windows/$1")" "$2" "$3" "$4" ${5:-} </dev/null || status=1
}
while read -r fixture rate channels bits conversion; do
    echo "# play $fixture as $rate Hz, $channels channels, $bits bits"
    playback "$fixture" "$rate" "$channels" "$bits"
    "${SX_PYTHON:-/usr/bin/python3}" "$here/compare.py" capture \
        "play $fixture $channels ch $bits bits" "$work/capture.raw" \
        "$work/out-windows/$conversion" "$work/out-linux/$conversion" || status=1
done <<'PLAYED'
tone.wav 44100 2 16 wav_to.wav
tone.mp3 44100 2 16 mp3_to.wav
tone.ogg 44100 2 16 ogg_to.wav
tone.ape 44100 2 16 ape_to.wav
tone.wma 44100 2 16 wma_to.wav
mono.mp3 44100 1 16 mp3_mono.wav
mono.ogg 44100 1 16 ogg_mono.wav
mono.ape 44100 1 16 ape_mono.wav
mono.wma 44100 1 16 wma_mono.wav
pcm16_mono.wav 44100 1 16 wavin_pcm16_mono.wav
pcm8_mono.wav 22050 1 8 wavin_pcm8_mono.wav
pcm8_stereo.wav 22050 2 8 wavin_pcm8_stereo.wav
PLAYED
echo "# play tone.wav with a pause of half a second"
playback tone.wav 44100 2 16 pause
"${SX_PYTHON:-/usr/bin/python3}" "$here/compare.py" capture "play tone.wav with a pause" \
    "$work/capture.raw" "$work/out-windows/wav_to.wav" "$work/out-linux/wav_to.wav" || status=1
echo "# play long.wav and cancel it"
playback long.wav 44100 2 16 cancel
echo "== Windows outputs against the Linux ones"
"${SX_PYTHON:-/usr/bin/python3}" "$here/compare.py" "$work/out-linux" "$work/out-windows" "$work/fixtures-linux" \
    "$work/fixtures-windows" || status=1
echo "== sxconvert.exe under Wine against the Linux tool"
"$here/tool.sh" "$linux" "$windows" "$work/fixtures-linux" || status=1
exit $status
