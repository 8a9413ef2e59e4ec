#!/usr/bin/env bash
# The newer formats through SXConvertFile against their reference tools, in
# the same run, on a 4-minute 44.1 kHz stereo file (the game music package
# when it is installed, else a generated tone with noise). Each format's rows
# are a function of their own. Our time is that of the conversion call, as a
# host that has loaded the library sees it (the process time is printed too);
# the peer's is that of its whole process, best of 5 runs each.
#   AAC: WAV to M4A at 128 kbit/s against ffmpeg -c:a aac -b:a 128k
#   (target: at most 1.05 times its time)
#   AIFF: WAV to AIFF and AIFF to WAV against sox doing the same (target: at
#   most 1.05 times its time; the samples are checked the same)
#   Opus: WAV to Opus at 128 kbit/s against opusenc --bitrate 128 (target: at
#   most 1.05 times its time). Both resample to 48 kHz: opusenc inside, the
#   library in its converter (the fast one, as the driver's request has no
#   flags, and the high-quality one).
#   gain: sxconvert gain of 100 files against loudgain on the same files
#   (target: at most 1.0 times its time)
# Usage: bench/formats.sh [build folder, default build]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench_start "${1:-build}" bench

echo "audio: $(music_source)"
music_wav 240 "$work/4min.wav"
status=0

bench_aac() {
    fresh=("$work/ours.m4a" "$work/peer.m4a")
    race "$driver" "$work/4min.wav" "$work/ours.m4a" m4a quality=128 -- \
        ffmpeg -nostdin -v error -i "$work/4min.wav" -c:a aac -b:a 128k "$work/peer.m4a"
    report_ratio "WAV to M4A (AAC 128 kbit/s), 4 min" "$call" "ffmpeg" "$peer" 1.05 \
        "process ${ours}s" || status=1
    fresh=()
}

# FLAC -5 and -8 encode (target: at most 1.05 times flac's time) and decode
# (at most 1.0 times flac -d's), the tool against the reference tools, best
# CPU seconds (user + system) of 5 runs, everything on one thread.
bench_flac() {
    local wav=$work/4min.wav level ours theirs
    flac_best() {
        local b=""
        for _ in 1 2 3 4 5; do
            b=$(less "$b" "$(cpu_seconds "$@")")
        done
        echo "$b"
    }
    flac_row() {  # description, ours, theirs, target
        local r
        r=$(awk "BEGIN{printf \"%.3f\", $2 / $3}")
        echo "  $1: ours ${2}s, theirs ${3}s, ratio $r (target $4)"
        awk "BEGIN{exit !($2 <= $4 * $3)}" || { echo "  FAIL  $1"; status=1; }
    }
    local cli=$build/bin/sxconvert
    for level in 5 8; do
        ours=$(flac_best "$cli" convert "$wav" "$work/ours-$level.flac" --level "$level" -T 1 -y \
            --quiet)
        theirs=$(flac_best flac -s -f -"$level" -o "$work/theirs-$level.flac" "$wav")
        flac -s -t "$work/ours-$level.flac"
        local sizes
        sizes="$(stat -c %s "$work/ours-$level.flac") and $(stat -c %s "$work/theirs-$level.flac")"
        flac_row "FLAC -$level encode against flac (sizes $sizes)" "$ours" "$theirs" 1.05
    done
    ours=$(flac_best "$cli" convert "$work/theirs-5.flac" "$work/ours.wav" -T 1 -y --quiet)
    theirs=$(flac_best flac -s -d -f -o "$work/theirs.wav" "$work/theirs-5.flac")
    cmp -s <(sox "$work/ours.wav" -t raw -) <(sox "$work/theirs.wav" -t raw -)
    flac_row "FLAC decode against flac -d" "$ours" "$theirs" 1.0
}

bench_aiff() {
    # The conversion flushes its output to the disk before it puts it in
    # place: sox's file is synced too.
    fresh=("$work/ours.aiff" "$work/peer.aiff")
    race "$driver" "$work/4min.wav" "$work/ours.aiff" aiff -- \
        sh -c 'sox "$1" "$2" && sync "$2"' sh "$work/4min.wav" "$work/peer.aiff"
    report_ratio "WAV to AIFF, 4 min" "$call" "sox and sync" "$peer" 1.05 "process ${ours}s" ||
        status=1
    fresh=("$work/ours.wav" "$work/peer.wav")
    race "$driver" "$work/peer.aiff" "$work/ours.wav" wav -- \
        sh -c 'sox "$1" "$2" && sync "$2"' sh "$work/peer.aiff" "$work/peer.wav"
    report_ratio "AIFF to WAV, 4 min" "$call" "sox and sync" "$peer" 1.05 "process ${ours}s" ||
        status=1
    # The samples are the same both ways.
    "$driver" "$work/4min.wav" "$work/ours.aiff" aiff >/dev/null
    "$driver" "$work/ours.aiff" "$work/ours.wav" wav >/dev/null
    cmp -s <(sox "$work/ours.aiff" -t raw -) <(sox "$work/4min.wav" -t raw -) &&
        cmp -s <(sox "$work/ours.wav" -t raw -) <(sox "$work/4min.wav" -t raw -) || {
        echo "AIFF: the samples differ from the source's"
        status=1
    }
    fresh=()
}

bench_opus() {
    fresh=("$work/ours.opus" "$work/peer.opus")
    race "$driver" "$work/4min.wav" "$work/ours.opus" opus bitrate=128000 -- \
        opusenc --quiet --bitrate 128 "$work/4min.wav" "$work/peer.opus"
    report_ratio "WAV to Opus 128 kbit/s, 4 min" "$call" "opusenc --bitrate 128" "$peer" 1.05 \
        "process ${ours}s" || status=1
    race "$driver" "$work/4min.wav" "$work/ours.opus" opus bitrate=128000 flags=4 -- \
        opusenc --quiet --bitrate 128 "$work/4min.wav" "$work/peer.opus"
    report_ratio "WAV to Opus 128 kbit/s, high-quality resampling, 4 min" "$call" \
        "opusenc --bitrate 128" "$peer" 1.05 "process ${ours}s" || status=1
    fresh=()
}

# sxconvert gain over 100 files of 30 s (25 each of WAV, MP3, Ogg Vorbis and
# APE; loudgain fails on Windows Media files) against loudgain on the same
# files, which only measures (-s s); the tool's tags go into copies. Best of
# 3 wall-clock times each, then the CPU time of both on one thread.
bench_gain() {
    local tool=$PWD/$build/bin/sxconvert dir=$work/gain i ext
    mkdir -p "$dir/src" "$dir/ours"
    sox -n -r 44100 -c 2 -b 16 "$dir/music.wav" synth 30 pinknoise tremolo 0.7 60 vol 0.4 \
        2>/dev/null
    lame --quiet -b 192 "$dir/music.wav" "$dir/music.mp3"
    oggenc -Q -q 5 -o "$dir/music.ogg" "$dir/music.wav"
    "$tool" convert "$dir/music.wav" "$dir/music.ape" --quiet
    for i in $(seq 25); do
        for ext in wav mp3 ogg ape; do
            cp "$dir/music.$ext" "$dir/src/$i.$ext"
        done
    done
    cp "$dir/src/"* "$dir/ours/"
    local ours="" peer="" t
    for _ in 1 2 3; do
        t=$(seconds "$tool" gain --quiet "$dir/ours/"*)
        ours=$(less "$ours" "$t")
        t=$(seconds loudgain -q -s s "$dir/src/"*)
        peer=$(less "$peer" "$t")
    done
    report_ratio "gain, 100 files x 30 s" "$ours" "loudgain" "$peer" 1.0 || status=1
    local cpu_ours cpu_peer
    cpu_ours=$(cpu_seconds "$tool" gain --quiet -T 1 "$dir/ours/"*)
    cpu_peer=$(cpu_seconds loudgain -q -s s "$dir/src/"*)
    echo "  one thread, CPU: sxconvert ${cpu_ours}s, loudgain ${cpu_peer}s," \
        "ratio $(ratio "$cpu_ours" "$cpu_peer")"
}

bench_aac
bench_flac
bench_aiff
bench_opus
bench_gain
exit $status
