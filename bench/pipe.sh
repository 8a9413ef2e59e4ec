#!/usr/bin/env bash
# The tool writing standard output into a pipe against ffmpeg doing the same,
# in the same run, on 10 minutes of 44.1 kHz stereo audio: the seconds until
# the reader has the first byte, and until it has the last, for Ogg Vorbis,
# MP3 and WAV (the median of five runs each). Target: the first byte at most
# 0.2 s after the start and no later than ffmpeg's plus 0.05 s.
# Usage: bench/pipe.sh [build folder, default build]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench_start "${1:-build}" bench
tool="$PWD/$build/bin/sxconvert"
[ -x "$tool" ] || { echo "build first: $tool is missing" >&2; exit 1; }

echo "audio: $(music_source)"
music_wav 600 "$work/10min.wav"

python3 - "$tool" "$work/10min.wav" <<'PY'
import statistics, subprocess, sys, time
tool, wav = sys.argv[1], sys.argv[2]

def run(command):
    start = time.monotonic()
    p = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    p.stdout.read(1)
    first = time.monotonic() - start
    while p.stdout.read(1 << 16):
        pass
    p.wait()
    return first, time.monotonic() - start

status = 0
for ours_type, peer_format, peer_codec in [("ogg", "ogg", "libvorbis"), ("mp3", "mp3", "libmp3lame"),
                                           ("wav", "wav", "pcm_s16le")]:
    ours, peer = [], []
    for _ in range(5):  # in turn, so that both meet the same load
        ours.append(run([tool, "convert", wav, "-", "-t", ours_type, "--quiet"]))
        peer.append(run(["ffmpeg", "-v", "quiet", "-i", wav, "-f", peer_format, "-c:a", peer_codec, "-"]))
    first = statistics.median(x[0] for x in ours)
    peer_first = statistics.median(x[0] for x in peer)
    last = statistics.median(x[1] for x in ours)
    peer_last = statistics.median(x[1] for x in peer)
    ok = first <= 0.2 and first <= peer_first + 0.05
    status |= 0 if ok else 1
    print(f"{ours_type}: first byte {first:.3f} s (ffmpeg {peer_first:.3f} s), "
          f"last byte {last:.2f} s (ffmpeg {peer_last:.2f} s) {'ok' if ok else 'SLOW'}")
sys.exit(status)
PY
