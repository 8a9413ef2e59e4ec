#!/usr/bin/env bash
# The Windows DLL under Wine against the Linux library on the same machine in
# the same run: WAV to MP3 (128 kbit/s), WAV to Ogg Vorbis (quality 5) and
# APE (level 2000) of a 4-minute piece of recorded music (one of Debian's
# wesnoth-1.16-music tracks, looped), through bench/convert_driver.c built
# for both. Prints the seconds of the conversion call (best of 5, the two
# sides taking turns, Wine's start left out) and their ratio, against a
# target of 1.3; exits non-zero when a ratio is above it.
#   bench/windows.sh [BUILD_DIR [WINDOWS_BUILD_DIR]]   (default: build build-win32)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench_start "${1:-build}" bench lame_enc.so
scripts/deps.sh windows
windows=${2:-build-win32}
[ -f "$windows/bin/sxconvert.dll" ] || ./windows.sh >/dev/null
windows=$(cd "$windows" && pwd)
source tests/windows/wine_env.sh "$windows"

driver_exe=$work/driver.exe
i686-w64-mingw32-gcc-posix -O2 -Iinclude bench/convert_driver.c -L"$windows/lib/static" \
    -l:sxconvert.dll.a -static -o "$driver_exe"
# The DLLs are found beside the driver.
cp "$windows/bin/"*.dll "$work/"

music=/usr/share/games/wesnoth/1.16/data/core/music/battle-epic.ogg
ffmpeg -v error -stream_loop -1 -i "$music" -t 240 -ar 44100 -ac 2 -c:a pcm_s16le "$work/in.wav"
win_work=$(winepath -w "$work")

cases=("mp3 bitrate=128" "ogg quality=5" "ape quality=2000")
runs=5
status=0
printf '%-28s %10s %10s %7s\n' "4-minute WAV to" "Linux s" "Wine s" "ratio"
for case in "${cases[@]}"; do
    read -r type setting <<<"$case"
    linux_best="" wine_best=""
    for ((i = 0; i < runs; ++i)); do
        rm -f "$work/out.$type"
        "$driver" "$work/in.wav" "$work/out.$type" "$type" "$setting" "encoders=$lib/" \
            >"$work/stdout"
        linux_best=$(less "$linux_best" "$(tail -1 "$work/stdout")")
        rm -f "$work/out.$type"
        wine "$driver_exe" "$win_work\\in.wav" "$win_work\\out.$type" "$type" "$setting" \
            "encoders=$win_work\\" >"$work/stdout"
        wine_best=$(less "$wine_best" "$(tail -1 "$work/stdout" | tr -d '\r')")
    done
    ratio=$(awk "BEGIN{printf \"%.2f\", $wine_best / $linux_best}")
    printf '%-28s %10s %10s %7s\n' "$type $setting" "$linux_best" "$wine_best" "$ratio"
    if awk "BEGIN{exit !($ratio > 1.3)}"; then
        status=1
    fi
done
if ((status)); then
    echo "FAILED: the DLL under Wine takes more than 1.3x the Linux library's time"
fi
exit $status
