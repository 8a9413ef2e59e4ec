#!/usr/bin/env bash
# The tool's start against a small C tool's, in the same run (hyperfine, the
# mean of many runs):
#   sxconvert --help against lame --help (target: at most 2 times its time)
#   a 1-second WAV to MP3 conversion at 128 kbit/s against lame -b 128 on the
#   same file (target: at most its time, 1.0)
# The tool flushes its output to the disk before it renames it into place and
# lame does not, so lame followed by sync of its output is timed too, for
# reference. Also prints how many shared objects the conversion maps and fails
# when FFmpeg is among them.
# Usage: bench/startup.sh [build folder, default build]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench_start "${1:-build}" bench
tool="$PWD/$build/bin/sxconvert"
[ -x "$tool" ] || { echo "build first: $tool is missing" >&2; exit 1; }

music_wav 1 "$work/1s.wav"
echo "audio: 1 second of $(music_source)"

mapped=$(LD_DEBUG=files "$tool" convert "$work/1s.wav" "$work/check.mp3" 2>&1 >/dev/null |
    grep -c 'file=.*generating link map' || true)
ffmpeg_mapped=$(LD_DEBUG=files "$tool" convert "$work/1s.wav" "$work/check2.mp3" 2>&1 >/dev/null |
    grep -c 'file=libav.*generating link map' || true)
echo "WAV to MP3 maps $mapped shared objects, $ffmpeg_mapped of them FFmpeg's"

json=$work/startup.json
hyperfine -N --runs 200 --warmup 10 --export-json "$json" \
    --prepare "rm -f $work/ours.mp3 $work/peer.mp3" \
    -n "sxconvert --help" "$tool --help" \
    -n "lame --help" "lame --help" \
    -n "sxconvert convert" "$tool convert $work/1s.wav $work/ours.mp3 -b 128" \
    -n "lame" "lame --quiet -b 128 $work/1s.wav $work/peer.mp3" \
    -n "lame+sync" "sh -c 'lame --quiet -b 128 $work/1s.wav $work/peer.mp3 && sync $work/peer.mp3'" \
    >/dev/null 2>&1 || {
    echo "hyperfine failed" >&2
    exit 1
}

status=0
read -r help_ours help_peer conv_ours conv_peer conv_synced < <(/usr/bin/python3 - "$json" <<'PY'
import json, sys
t = {r["command"]: r["mean"] for r in json.load(open(sys.argv[1]))["results"]}
print(*(f"{t[n]:.5f}" for n in ("sxconvert --help", "lame --help", "sxconvert convert", "lame",
                                      "lame+sync")))
PY
)
report_ratio "--help" "$help_ours" "lame --help" "$help_peer" 2 || status=1
report_ratio "WAV to MP3, 1 s" "$conv_ours" "lame -b 128" "$conv_peer" 1.0 || status=1
echo "WAV to MP3, 1 s, for reference: lame -b 128 and sync ${conv_synced}s," \
    "ratio $(ratio "$conv_ours" "$conv_synced")"
((ffmpeg_mapped == 0)) || { echo "WAV to MP3 maps FFmpeg" >&2; status=1; }
exit $status
