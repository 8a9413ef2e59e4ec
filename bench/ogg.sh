#!/usr/bin/env bash
# Ogg Vorbis conversions against the peer tools, in the same run, on 4 minutes
# of 44.1 kHz stereo music (the game music package when it is installed, else
# a generated tone with noise):
#   WAV to Ogg at request quality 4 (Vorbis quality 0.5) against oggenc -q 5
#   (target: at most 1.05 times its time)
#   Ogg to WAV against oggdec (target: at most 1.1 times its time)
# and the peak memory of a 60-minute conversion each way against a 4-minute one
# (target: within 2 MB). Our time is that of the conversion call, as a host
# that has loaded the library sees it; the peers' is that of their whole
# process. The process times are printed too. Conversions run through
# SXConvertFile; while the
# library cannot yet convert these pairs, the Ogg stages are run directly by
# bench/ogg_stage_driver.cpp, and the script says so.
# Usage: bench/ogg.sh [build folder, default build]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
scripts/deps.sh bench
lib="$PWD/$build/lib"
[ -f "$lib/libsxconvert.so" ] || { echo "build first: $lib needs libsxconvert.so" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

music=/usr/share/games/wesnoth/1.16/data/core/music
make_wav() {  # seconds, output
    if [ -d "$music" ]; then
        local tracks=() total=0
        for track in "$music"/*.ogg; do
            [ "$(soxi -r "$track")" = 44100 ] && [ "$(soxi -c "$track")" = 2 ] || continue
            tracks+=("$track")
            total=$(awk "BEGIN{print $total + $(soxi -D "$track")}")
            awk "BEGIN{exit !($total >= $1)}" && break
        done
        # Loop the tracks when there are too few of them.
        local list=()
        while ((${#list[@]} < 400)); do
            list+=("${tracks[@]}")
            awk "BEGIN{exit !($total * ${#list[@]} / ${#tracks[@]} >= $1)}" && break
        done
        sox --combine concatenate "${list[@]}" -b 16 "$2" trim 0 "$1"
    else
        sox -n -r 44100 -c 2 -b 16 "$2" synth "$1" sine 440 sine 1250 pinknoise gain -6 dither -s
    fi
}
if [ -d "$music" ]; then echo "audio: the game music"; else echo "audio: a generated tone"; fi
make_wav 240 "$work/4min.wav"
make_wav 3600 "$work/60min.wav"
oggenc -Q -q 5 -o "$work/4min.ogg" "$work/4min.wav"
oggenc -Q -q 5 -o "$work/60min.ogg" "$work/60min.wav"

cc -O2 -Iinclude bench/ogg_driver.c -L"$lib" -lsxconvert -Wl,-rpath,"$lib" -o "$work/driver"
sox -n -r 44100 -c 2 -b 16 "$work/tiny.wav" synth 0.5 sine 440
oggenc -Q -o "$work/tiny.ogg" "$work/tiny.wav"
if "$work/driver" "$work/tiny.wav" "$work/t.ogg" ogg >/dev/null 2>&1 &&
    "$work/driver" "$work/tiny.ogg" "$work/t.wav" wav >/dev/null 2>&1; then
    echo "measuring SXConvertFile"
    driver="$work/driver"
else
    echo "SXConvertFile cannot convert WAV and Ogg here yet: measuring the Ogg stages alone"
    static="$build/lib/static"
    g++ -std=c++20 -O2 -Isrc -Iinclude bench/ogg_stage_driver.cpp -Wl,--start-group \
        "$static"/libsx_*.a -Wl,--end-group \
        $(pkg-config --libs vorbisenc vorbisfile vorbis ogg gio-2.0) -o "$work/driver_stages"
    driver="$work/driver_stages"
fi

# Wall-clock seconds of one run; for ours also the seconds it reports itself,
# in $work/call.
seconds() {
    /usr/bin/time -f %e -o "$work/time" "$@" >"$work/call" 2>/dev/null
    tail -1 "$work/time"
}
less() {
    if [ -z "$1" ] || awk "BEGIN{exit !($2 < $1)}"; then echo "$2"; else echo "$1"; fi
}
# Runs ours and the peer in turn, five times each, so that both see the same
# load; prints the best times and the ratio of our call's to the peer's.
# Usage: race label target our command... -- peer command...
race() {
    local label=$1 target=$2
    shift 2
    local ours=() peer=()
    while [ "$1" != "--" ]; do ours+=("$1"); shift; done
    shift
    peer=("$@")
    local call= process= peer_time=
    for _ in 1 2 3 4 5; do
        process=$(less "$process" "$(seconds "${ours[@]}")")
        call=$(less "$call" "$(tail -1 "$work/call")")
        peer_time=$(less "$peer_time" "$(seconds "${peer[@]}")")
    done
    local ratio
    ratio=$(awk "BEGIN{printf \"%.3f\", $call / $peer_time}")
    echo "$label: sxconvert ${call}s (process ${process}s), peer ${peer_time}s," \
        "ratio $ratio (target <= $target)"
    awk "BEGIN{exit !($ratio <= $target)}"
}
peak_kb() {
    /usr/bin/time -f %M -o "$work/memory" "$@" >/dev/null 2>&1
    tail -1 "$work/memory"
}
status=0
race "WAV to Ogg, 4 min, against oggenc -q 5" 1.05 \
    "$driver" "$work/4min.wav" "$work/ours.ogg" ogg -- \
    oggenc -Q -q 5 -o "$work/peer.ogg" "$work/4min.wav" || status=1
race "Ogg to WAV, 4 min, against oggdec" 1.1 \
    "$driver" "$work/4min.ogg" "$work/ours.wav" wav -- \
    oggdec -Q -o "$work/peer.wav" "$work/4min.ogg" || status=1

for way in ogg wav; do
    if [ $way = ogg ]; then from=wav label="WAV to Ogg"; else from=ogg label="Ogg to WAV"; fi
    short=$(peak_kb "$driver" "$work/4min.$from" "$work/ours.$way" $way)
    long=$(peak_kb "$driver" "$work/60min.$from" "$work/ours.$way" $way)
    echo "$label peak memory: 4 min ${short} KB, 60 min ${long} KB," \
        "difference $((long - short)) KB (target <= 2048)"
    ((long - short <= 2048)) || status=1
done
exit $status
