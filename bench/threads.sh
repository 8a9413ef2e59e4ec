#!/usr/bin/env bash
# One long file on every core: APE c2000 compression and decoding of a
# 60-minute recording (made by sox from the game music, or a generated tone)
# on one thread and on all cores, against flac -8 (one thread), with the peak
# memory of each. The files of every thread count are checked to be the same.
#   bench/threads.sh [BUILD_DIR]    (default: build)
# Times are elapsed seconds, the best of 3 runs, taken in turn so that every
# count meets the same load; the load average is printed before and after,
# since a loaded machine cannot give all cores to one process. Exits non-zero
# when a target is missed.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
scripts/deps.sh bench
build=${1:-build}
cli=$build/bin/sxconvert
if [ ! -x "$cli" ]; then
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$build" -j6 --target sxconvert_cli >/dev/null
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cores=$(nproc)
runs=3
status=0

check() {  # description, condition (awk)
    if awk "BEGIN{exit !($2)}"; then echo "  ok    $1"; else echo "  FAIL  $1"; status=1; fi
}
# "SECONDS PEAK_KB" of one run.
run() {  # command...
    measure "%e %M" "$@"
}

echo "cores: $cores; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
music_wav 3600 "$work/in.wav"
echo "input: 60 minutes of $(music_source), 16-bit stereo 44.1 kHz"

declare -A best peak
# Runs each labelled command $runs times in turn; keeps the best seconds and
# the highest peak of each label.
#   rounds LABEL -- command... [LABEL -- command...]...
rounds() {
    local -a labels=() commands=()
    while (($#)); do
        labels+=("$1")
        shift 2
        local command=()
        while (($#)) && [ "${2:-}" != "--" ]; do
            command+=("$1")
            shift
        done
        commands+=("$(printf '%q ' "${command[@]}")")
    done
    for _ in $(seq $runs); do
        for i in "${!labels[@]}"; do
            local result seconds kb
            result=$(eval "run ${commands[$i]}")
            seconds=${result% *} kb=${result#* }
            best[${labels[$i]}]=$(less "${best[${labels[$i]}]:-}" "$seconds")
            peak[${labels[$i]}]=$(( kb > ${peak[${labels[$i]}]:-0} ? kb : ${peak[${labels[$i]}]:-0} ))
        done
    done
}

rounds enc1 -- "$cli" convert --quiet -y "$work/in.wav" "$work/one.ape" --level 2000 -T 1 \
    encN -- "$cli" convert --quiet -y "$work/in.wav" "$work/all.ape" --level 2000 -T 0 \
    flac -- flac -8 -s -f -o "$work/in.flac" "$work/in.wav"
rounds dec1 -- "$cli" convert --quiet -y "$work/one.ape" "$work/one.wav" -T 1 \
    decN -- "$cli" convert --quiet -y "$work/one.ape" "$work/all.wav" -T 0
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

cmp -s "$work/one.ape" "$work/all.ape" || { echo "FAIL: the APE files of 1 and $cores threads differ"; status=1; }
cmp -s "$work/one.wav" "$work/all.wav" || { echo "FAIL: the PCM of 1 and $cores threads differs"; status=1; }
if ! ffmpeg -nostdin -v error -xerror -err_detect crccheck+explode -i "$work/all.ape" -f s16le - |
        cmp -s - <(sox "$work/in.wav" -t raw - 2>/dev/null); then
    echo "FAIL: the APE file of $cores threads does not decode bit for bit in ffmpeg"
    status=1
fi

echo
printf "%-28s %9s %10s %12s\n" "" seconds "x realtime" "peak KB"
for label in enc1 encN flac dec1 decN; do
    case $label in
        enc1) name="APE c2000, 1 thread" ;;
        encN) name="APE c2000, $cores threads" ;;
        flac) name="flac -8" ;;
        dec1) name="APE to WAV, 1 thread" ;;
        decN) name="APE to WAV, $cores threads" ;;
    esac
    printf "%-28s %9.2f %10.0f %12d\n" "$name" "${best[$label]}" \
        "$(awk "BEGIN{print 3600 / ${best[$label]}}")" "${peak[$label]}"
done

echo
echo "Targets ($cores cores)"
enc=$(ratio "${best[enc1]}" "${best[encN]}")
check "c2000 compression speed-up $enc >= 0.7 x $cores" "$enc >= 0.7 * $cores"
overflac=$(ratio "${best[flac]}" "${best[encN]}")
check "c2000 on $cores threads / flac -8 speed $overflac >= 0.7 x $cores" \
    "$overflac >= 0.7 * $cores"
dec=$(ratio "${best[dec1]}" "${best[decN]}")
check "decoding speed-up $dec >= 0.6 x $cores" "$dec >= 0.6 * $cores"
for kind in enc dec; do
    extra=$(( peak[${kind}N] - peak[${kind}1] ))
    check "$kind peak memory on $cores threads - on 1 = $extra KB <= 4096 KB x $cores" \
        "$extra <= 4096 * $cores"
done
exit $status
