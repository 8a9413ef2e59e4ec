#!/usr/bin/env bash
# The newer formats through SXConvertFile against their peer tools, in the
# same run, on 4 minutes of 44.1 kHz stereo music (the game music package when
# it is installed, else a generated tone with noise). Each format's rows are a
# function of their own. Our time is that of the conversion call, as a host
# that has loaded the library sees it; the peers' is that of their whole
# process. The process times are printed too.
# Usage: bench/formats.sh [build folder, default build]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench_start "${1:-build}" bench

# WAV to Opus at 128 kbit/s against opusenc --bitrate 128 (target: at most
# 1.05 times its time). Both resample to 48 kHz: opusenc inside, the library
# in its converter (the fast one, as the driver's request has no flags, and
# the high-quality one).
bench_opus() {
    race "$driver" "$work/4min.wav" "$work/ours.opus" opus bitrate=128000 -- \
        opusenc --quiet --bitrate 128 "$work/4min.wav" "$work/peer.opus"
    report_ratio "WAV to Opus 128 kbit/s, 4 min" "$call" "opusenc --bitrate 128" "$peer" 1.05 \
        "process ${ours}s" || status=1
    race "$driver" "$work/4min.wav" "$work/ours.opus" opus bitrate=128000 flags=4 -- \
        opusenc --quiet --bitrate 128 "$work/4min.wav" "$work/peer.opus"
    report_ratio "WAV to Opus 128 kbit/s, high-quality resampling, 4 min" "$call" \
        "opusenc --bitrate 128" "$peer" 1.05 "process ${ours}s" || status=1
}

echo "audio: $(music_source)"
music_wav 240 "$work/4min.wav"
status=0
bench_opus
exit $status
