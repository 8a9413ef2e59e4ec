#!/usr/bin/env bash
# One long file on every core: APE c2000 compression and decoding, and MP3
# and Ogg Vorbis decoding, of a 60-minute recording (made by sox from the
# game music, or a generated tone) on one thread and on all cores, against
# flac -8 (one thread), with the peak memory of each. The files of every
# thread count are checked to be the same.
#   bench/threads.sh [BUILD_DIR]    (default: build)
# Times are elapsed seconds, the best of 3 runs, taken in turn so that every
# count meets the same load; the load average is printed before and after,
# since a loaded machine cannot give all cores to one process. The CPU
# seconds (user + system, best of the runs) show the work the threads add.
# Exits non-zero when a target is missed.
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
# "SECONDS PEAK_KB CPU_SECONDS" of one run.
run() {  # command...
    measure "%e %M %U %S" "$@" | awk '{print $1, $2, $3 + $4}'
}

echo "cores: $cores; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
music_wav 3600 "$work/in.wav"
echo "input: 60 minutes of $(music_source), 16-bit stereo 44.1 kHz"

declare -A best peak cpu
# Runs each labelled command $runs times in turn; keeps the best seconds, the
# highest peak and the least CPU seconds of each label.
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
            local seconds kb used
            read -r seconds kb used < <(eval "run ${commands[$i]}")
            best[${labels[$i]}]=$(less "${best[${labels[$i]}]:-}" "$seconds")
            cpu[${labels[$i]}]=$(less "${cpu[${labels[$i]}]:-}" "$used")
            peak[${labels[$i]}]=$(( kb > ${peak[${labels[$i]}]:-0} ? kb : ${peak[${labels[$i]}]:-0} ))
        done
    done
}

rounds enc1 -- "$cli" convert --quiet -y "$work/in.wav" "$work/one.ape" --level 2000 -T 1 \
    encN -- "$cli" convert --quiet -y "$work/in.wav" "$work/all.ape" --level 2000 -T 0 \
    flac -- flac -8 -s -f -o "$work/in.flac" "$work/in.wav"
rounds dec1 -- "$cli" convert --quiet -y "$work/one.ape" "$work/one.wav" -T 1 \
    decN -- "$cli" convert --quiet -y "$work/one.ape" "$work/all.wav" -T 0
# Cancel in the middle of a conversion on every core (SIGTERM, which the tool
# takes as it takes Ctrl-C; a script's background job ignores SIGINT): the
# milliseconds from the signal to the end of the process, its exit status,
# and what is left in the output's folder.
cancel() {  # folder, input, output, options...
    local folder=$1 input=$2 output=$3
    shift 3
    mkdir -p "$folder"
    "$cli" convert --quiet -y "$input" "$folder/$output" -T 0 "$@" 2>/dev/null &
    local pid=$! start end code=0
    sleep 0.5
    start=$(date +%s%N)
    kill -TERM "$pid"
    wait "$pid" || code=$?
    end=$(date +%s%N)
    echo "$(( (end - start) / 1000000 )) $code $(ls -A "$folder" | tr '\n' ' ')"
}
read -r cancel_enc code_enc left_enc < <(cancel "$work/c1" "$work/in.wav" out.ape --level 2000)
read -r cancel_dec code_dec left_dec < <(cancel "$work/c2" "$work/one.ape" out.wav)
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

cmp -s "$work/one.ape" "$work/all.ape" || { echo "FAIL: the APE files of 1 and $cores threads differ"; status=1; }
cmp -s "$work/one.wav" "$work/all.wav" || { echo "FAIL: the PCM of 1 and $cores threads differs"; status=1; }
if ! ffmpeg -nostdin -v error -xerror -err_detect crccheck+explode -i "$work/all.ape" -f s16le - |
        cmp -s - <(sox "$work/in.wav" -t raw - 2>/dev/null); then
    echo "FAIL: the APE file of $cores threads does not decode bit for bit in ffmpeg"
    status=1
fi

echo
printf "%-28s %9s %10s %12s %12s\n" "" seconds "x realtime" "peak KB" "CPU seconds"
for label in enc1 encN flac dec1 decN; do
    case $label in
        enc1) name="APE c2000, 1 thread" ;;
        encN) name="APE c2000, $cores threads" ;;
        flac) name="flac -8" ;;
        dec1) name="APE to WAV, 1 thread" ;;
        decN) name="APE to WAV, $cores threads" ;;
    esac
    printf "%-28s %9.2f %10.0f %12d %12.2f\n" "$name" "${best[$label]}" \
        "$(awk "BEGIN{print 3600 / ${best[$label]}}")" "${peak[$label]}" "${cpu[$label]}"
done

echo
echo "CPU seconds on $cores threads / on 1: compression $(ratio "${cpu[encN]}" "${cpu[enc1]}")," \
    "decoding $(ratio "${cpu[decN]}" "${cpu[dec1]}")"
echo "Targets ($cores cores)"
enc=$(ratio "${best[enc1]}" "${best[encN]}")
check "c2000 compression speed-up $enc >= 0.7 x $cores" "$enc >= 0.7 * $cores"
overflac=$(ratio "${best[flac]}" "${best[encN]}")
check "c2000 on $cores threads / flac -8 speed $overflac >= 0.7 x $cores" \
    "$overflac >= 0.7 * $cores"
dec=$(ratio "${best[dec1]}" "${best[decN]}")
check "decoding speed-up $dec >= 0.6 x $cores" "$dec >= 0.6 * $cores"
check "cancel of c2000 compression on $cores threads: ${cancel_enc} ms <= 100 ms, exit status $code_enc" \
    "$cancel_enc <= 100 && $code_enc == 1"
check "cancel of decoding on $cores threads: ${cancel_dec} ms <= 100 ms, exit status $code_dec" \
    "$cancel_dec <= 100 && $code_dec == 1"
check "nothing left after the cancels: '${left_enc:-}${left_dec:-}'" \
    "length(\"${left_enc:-}${left_dec:-}\") == 0"
for kind in enc dec; do
    extra=$(( peak[${kind}N] - peak[${kind}1] ))
    check "$kind peak memory on $cores threads - on 1 = $extra KB <= 4096 KB x $cores" \
        "$extra <= 4096 * $cores"
done

# MP3 (lame 128 kbit/s) and Ogg Vorbis (oggenc -q 3) of the same recording
# decoded to WAV on standard output, thrown away so that the disk does not
# set the pace, on 1 thread and on all cores; the PCM must be the same.
lame --quiet -b 128 "$work/in.wav" "$work/in.mp3"
oggenc -Q -q 3 -o "$work/in.ogg" "$work/in.wav"
to_null() {  # input, threads
    echo "$(printf '%q ' "$cli" convert --quiet "$1" - --type wav -T "$2") >/dev/null"
}
rounds mp3dec1 -- bash -c "$(to_null "$work/in.mp3" 1)" \
    mp3decN -- bash -c "$(to_null "$work/in.mp3" 0)" \
    oggdec1 -- bash -c "$(to_null "$work/in.ogg" 1)" \
    oggdecN -- bash -c "$(to_null "$work/in.ogg" 0)"
echo "load average after the MP3 and Ogg decoding: $(cut -d' ' -f1-3 /proc/loadavg)"
printf "%-28s %9s %10s %12s\n" "" seconds "x realtime" "peak KB"
for kind in mp3 ogg; do
    one=$("$cli" convert --quiet "$work/in.$kind" - --type wav -T 1 | md5sum)
    all=$("$cli" convert --quiet "$work/in.$kind" - --type wav -T 0 | md5sum)
    [ "$one" = "$all" ] || { echo "FAIL: the $kind PCM of 1 and $cores threads differs"; status=1; }
    for label in ${kind}dec1 ${kind}decN; do
        [ "$label" = ${kind}dec1 ] && name="$kind to WAV, 1 thread" || name="$kind to WAV, $cores threads"
        printf "%-28s %9.2f %10.0f %12d\n" "$name" "${best[$label]}" \
            "$(awk "BEGIN{print 3600 / ${best[$label]}}")" "${peak[$label]}"
    done
    up=$(ratio "${best[${kind}dec1]}" "${best[${kind}decN]}")
    check "$kind decoding speed-up $up >= 0.6 x $cores" "$up >= 0.6 * $cores"
    extra=$(( peak[${kind}decN] - peak[${kind}dec1] ))
    check "$kind decoding peak memory on $cores threads - on 1 = $extra KB <= 4096 KB x $cores" \
        "$extra <= 4096 * $cores"
done
exit $status
