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
ffmpeg -v error -f lavfi -i testsrc=size=64x48 -frames:v 1 "$fx/cover.png"
cp "$fx/tone.ogg" "$fx/tags.ogg"
cp "$fx/tone.wma" "$fx/tags.wma"
cp "$fx/tone.wav" "$fx/tön 日.wav"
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
system_dlls="ADVAPI32.DLL BCRYPT.DLL KERNEL32.DLL MSVCRT.DLL OLE32.DLL SHELL32.DLL SHLWAPI.DLL USER32.DLL WINMM.DLL"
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
# the two tests of that form are Linux's. The trash is the test's own.
linux_only=DualString.NarrowFormIsUtf8:DualString.NamesThatAreNotUtf8ComeBackAsTheirBytes
XDG_DATA_HOME=$work/xdg wine "$windows/bin/unit_win32.exe" --gtest_brief=1 \
    --gtest_filter="-$linux_only" || status=1
echo "== host program, sxconvert.dll under Wine"
wine "$windows/bin/host_program.exe" "$(winepath -w "$windows/bin/sxconvert.dll")" \
    "$(winepath -w "$work/fixtures-windows")" "$(winepath -w "$work/out-windows")" \
    "$(winepath -w "$windows/bin")\\" || status=1
# What both runs made for themselves, not outputs to compare.
rmdir "$work/out-linux/noencoder" "$work/out-windows/noencoder"
echo "== Windows outputs against the Linux ones"
"${SX_PYTHON:-/usr/bin/python3}" "$here/compare.py" "$work/out-linux" "$work/out-windows" "$work/fixtures-linux" \
    "$work/fixtures-windows" || status=1
echo "== sxconvert.exe under Wine against the Linux tool"
"$here/tool.sh" "$linux" "$windows" "$work/fixtures-linux" || status=1
exit $status
