#!/usr/bin/env bash
# WAV to MP3 through SXConvertFile against lame with the same settings, in
# the same run: 4 minutes of 44.1 kHz stereo at 128 kbit/s CBR and in VBR
# (quality 4, 32 to 320 kbit/s, encoder quality 9 as the library asks). Prints
# the time ratios (target: at most 1.05) and the peak memory of a 60-minute
# conversion against a 4-minute one (target: within 2 MB).
# Usage: bench/mp3_out.sh [build folder, default build]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench_start "${1:-build}" test lame_enc.so

sox -n -r 44100 -c 2 -b 16 "$work/4min.wav" synth 240 sine 440 sine 1250 gain -6 dither -s
sox -n -r 44100 -c 2 -b 16 "$work/60min.wav" synth 3600 sine 440 sine 1250 gain -6 dither -s

cbr=(bitrate=128 mode=1 "encoders=$lib/")
status=0
for mode in cbr vbr; do
    if [ $mode = cbr ]; then
        ours_args=("${cbr[@]}")
        lame_args=(-b 128 -m j -q 9)
    else
        ours_args=("${cbr[@]}" vbr=32,320,4)
        lame_args=(-V 4 -b 32 -B 320 -q 9)
    fi
    race "$driver" "$work/4min.wav" "$work/ours.mp3" mp3 "${ours_args[@]}" -- \
        lame --quiet --noreplaygain "${lame_args[@]}" "$work/4min.wav" "$work/lame.mp3"
    report_ratio "$mode 4 min" "$ours" lame "$peer" 1.05 || status=1
done

report_memory "WAV to MP3" "$work/4min.wav" "$work/60min.wav" "$work/ours.mp3" mp3 "${cbr[@]}" ||
    status=1
exit $status
