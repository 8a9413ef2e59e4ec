#!/usr/bin/env bash
# With arguments: runs build/bin/sxconvert with them. Without: a demonstration
# on a generated tone.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh build >&2
if ! command -v oggenc >/dev/null || ! command -v sox >/dev/null || ! command -v ffprobe >/dev/null ||
    ! command -v vorbiscomment >/dev/null; then
    scripts/deps.sh test >&2
fi
cmake -S . -B build -DSX_TESTS=OFF >/dev/null
cmake --build build -j "$(nproc)" >/dev/null
if (($#)); then
    exec build/bin/sxconvert "$@"
fi
exec scripts/demo.sh
