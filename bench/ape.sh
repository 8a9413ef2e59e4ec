#!/usr/bin/env bash
# Monkey's Audio compression and speed against flac -8, on recorded music:
# a few of Debian's wesnoth-1.16-music tracks decoded to 16-bit WAV.
#   bench/ape.sh [BUILD_DIR]    (default: build)
# Prints sizes, encode times and x realtime (CPU seconds, user + system, best
# of 5 runs; every tool here runs on one thread),
# decode speed against ffmpeg, and the peak memory of a 60-minute encode
# against a 4-minute one. Every file written is checked bit for bit with
# ffmpeg's decoder. Exits non-zero when a target is missed.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
scripts/deps.sh bench
build=${1:-build}
cli=$build/bin/sxconvert
if [ ! -x "$cli" ]; then
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$build" -j8 --target sxconvert_cli >/dev/null
fi

music=/usr/share/games/wesnoth/1.16/data/core/music
tracks=(battle-epic love_theme revelation the_king_is_dead)
levels=(1000 2000 3000 4000 5000)
runs=5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

# Best CPU seconds (user + system) of $runs runs of a command: steadier than
# the elapsed time on a shared machine, and the same for one thread.
best() {
    local best=""
    for _ in $(seq $runs); do
        best=$(less "$best" "$(measure "%U %S" "$@" | awk '{print $1 + $2}')")
    done
    echo "$best"
}
check() {  # description, condition (awk)
    if awk "BEGIN{exit !($2)}"; then echo "  ok    $1"; else echo "  FAIL  $1"; status=1; fi
}

declare -A size time
for t in "${tracks[@]}"; do
    ffmpeg -nostdin -v error -i "$music/$t.ogg" -c:a pcm_s16le -ar 44100 -ac 2 "$work/$t.wav"
    secs=$(soxi -D "$work/$t.wav")
    size[$t.pcm]=$(( $(stat -c %s "$work/$t.wav") - 44 ))
    time[$t.secs]=$secs
    for l in "${levels[@]}"; do
        time[$t.$l]=$(best "$cli" ape-encode -T 1 "$work/$t.wav" "$work/$t.$l.ape" --level "$l")
        size[$t.$l]=$(stat -c %s "$work/$t.$l.ape")
        if ! ffmpeg -nostdin -v error -xerror -err_detect crccheck+explode -i "$work/$t.$l.ape" \
                -f s16le - | cmp -s - <(sox "$work/$t.wav" -t raw - 2>/dev/null); then
            echo "FAIL: $t at level $l does not decode bit for bit in ffmpeg"
            status=1
        fi
        time[$t.$l.dec]=$(best "$cli" ape-decode -T 1 "$work/$t.$l.ape" "$work/back.wav")
        time[$t.$l.ffdec]=$(best ffmpeg -nostdin -v error -threads 1 -i "$work/$t.$l.ape" -f null -)
    done
    time[$t.flac]=$(best flac -8 -s -f -o "$work/$t.flac" "$work/$t.wav")
    size[$t.flac]=$(stat -c %s "$work/$t.flac")
done

echo
echo "Size in bytes (% of the PCM)"
printf "%-18s %10s" track PCM
for l in "${levels[@]}"; do printf " %18s" "c$l"; done
printf " %18s\n" "flac -8"
for t in "${tracks[@]}"; do
    printf "%-18s %10d" "$t" "${size[$t.pcm]}"
    for k in "${levels[@]}" flac; do
        printf " %10d (%4.1f%%)" "${size[$t.$k]}" "$(awk "BEGIN{print 100*${size[$t.$k]}/${size[$t.pcm]}}")"
    done
    echo
done

echo
echo "Encode: CPU seconds, x realtime (best of $runs, one thread)"
printf "%-18s %7s" track audio
for l in "${levels[@]}"; do printf " %15s" "c$l"; done
printf " %15s\n" "flac -8"
for t in "${tracks[@]}"; do
    printf "%-18s %6.1fs" "$t" "${time[$t.secs]}"
    for k in "${levels[@]}" flac; do
        printf " %6.2fs %6.0fx" "${time[$t.$k]}" "$(awk "BEGIN{print ${time[$t.secs]}/${time[$t.$k]}}")"
    done
    echo
done

echo
echo "Decode to WAV, x realtime: ours (ffmpeg -threads 1 to null)"
printf "%-18s" track
for l in "${levels[@]}"; do printf " %15s" "c$l"; done
echo
for t in "${tracks[@]}"; do
    printf "%-18s" "$t"
    for l in "${levels[@]}"; do
        printf " %6.0fx (%4.0fx)" "$(awk "BEGIN{print ${time[$t.secs]}/${time[$t.$l.dec]}}")" \
            "$(awk "BEGIN{print ${time[$t.secs]}/${time[$t.$l.ffdec]}}")"
    done
    echo
done

echo
echo "Targets"
for t in "${tracks[@]}"; do
    for l in 2000 3000 4000 5000; do
        check "$t c$l / flac -8 size $(ratio "${size[$t.$l]}" "${size[$t.flac]}") < 1" \
            "${size[$t.$l]} < ${size[$t.flac]}"
    done
    for i in 1 2 3 4; do
        lo=${levels[$((i - 1))]} hi=${levels[$i]}
        check "$t c$hi / c$lo size $(ratio "${size[$t.$hi]}" "${size[$t.$lo]}") <= 1" \
            "${size[$t.$hi]} <= ${size[$t.$lo]}"
    done
    check "$t c2000 speed / flac -8 speed $(ratio "${time[$t.flac]}" "${time[$t.2000]}") >= 1" \
        "${time[$t.2000]} <= ${time[$t.flac]}"
    x4=$(awk "BEGIN{print ${time[$t.secs]}/${time[$t.4000]}}")
    x5=$(awk "BEGIN{print ${time[$t.secs]}/${time[$t.5000]}}")
    check "$t c4000 $(printf %.0f "$x4")x realtime >= 100x" "$x4 >= 100"
    check "$t c5000 $(printf %.0f "$x5")x realtime >= 30x" "$x5 >= 30"
done

# Whole conversions through SXConvertFile against the compressor alone and
# against ffmpeg's decoder writing a WAV file.
echo
echo "Whole conversions: CPU seconds (best of $runs, runs alternating with the peer's)"
# Sets `first` and `second` to the best CPU seconds of the two commands, run
# in turn so that both meet the same load.
#   pair first command... -- second command...
pair() {
    local a=()
    while [ "$1" != "--" ]; do
        a+=("$1")
        shift
    done
    shift
    first= second=
    for _ in $(seq $runs); do
        first=$(less "$first" "$(measure "%U %S" "${a[@]}" | awk '{print $1 + $2}')")
        second=$(less "$second" "$(measure "%U %S" "$@" | awk '{print $1 + $2}')")
    done
}
for t in "${tracks[@]}"; do
    pair "$cli" convert -T 1 --quiet "$work/$t.wav" "$work/conv.ape" --level 2000 --channels 2 \
        --rate 44100 -- "$cli" ape-encode -T 1 "$work/$t.wav" "$work/alone.ape" --level 2000
    conv=$first alone=$second
    pair "$cli" convert -T 1 --quiet "$work/$t.2000.ape" "$work/conv.wav" --channels 2 --rate 44100 \
        -- ffmpeg -nostdin -v error -threads 1 -i "$work/$t.2000.ape" -f wav -y "$work/ff.wav"
    back=$first ffwav=$second
    if ! cmp -s "$work/conv.ape" "$work/$t.2000.ape"; then
        echo "FAIL: $t through SXConvertFile differs from the compressor's own file"
        status=1
    fi
    printf "  %-18s WAV->APE c2000 %6.2fs (compressor alone %6.2fs)  APE->WAV %6.2fs (ffmpeg %6.2fs)\n" \
        "$t" "$conv" "$alone" "$back" "$ffwav"
    check "$t WAV->APE through SXConvertFile / compressor alone $(ratio "$conv" "$alone") <= 1.1" \
        "$conv <= 1.1 * $alone"
    check "$t APE->WAV through SXConvertFile / ffmpeg -f wav $(ratio "$back" "$ffwav") <= 1.1" \
        "$back <= 1.1 * $ffwav"
done

# Peak memory: 60 minutes against 4 (the fourth track, repeated).
four=$work/${tracks[3]}.wav
repeat=$(awk "BEGIN{print int(3600 / ${time[${tracks[3]}.secs]}) + 1}")
inputs=()
for _ in $(seq "$repeat"); do inputs+=("$four"); done
sox "${inputs[@]}" "$work/long.wav"
longsecs=$(soxi -D "$work/long.wav")
echo
echo "Peak memory (KB): ${time[${tracks[3]}.secs]} s against $longsecs s"
for l in 2000 5000; do
    short=$(peak_kb "$cli" ape-encode -T 1 "$four" "$work/short.ape" --level "$l")
    long=$(peak_kb "$cli" ape-encode -T 1 "$work/long.wav" "$work/long.ape" --level "$l")
    echo "  c$l: $short KB, $long KB"
    check "c$l 60-minute peak - 4-minute peak = $(( (long - short) / 1024 )) MB <= 8 MB" \
        "$long - $short <= 8192"
done
if ! ffmpeg -nostdin -v error -xerror -err_detect crccheck+explode -i "$work/long.ape" \
        -f s16le - | cmp -s - <(sox "$work/long.wav" -t raw - 2>/dev/null); then
    echo "FAIL: the 60-minute file does not decode bit for bit in ffmpeg"
    status=1
fi

exit $status
