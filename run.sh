#!/usr/bin/env bash
# With arguments: runs build/bin/sxconvert with them. Without: a demonstration
# on a generated tone.
set -euo pipefail
cd "$(dirname "$0")"
if (($#)); then
    scripts/deps.sh build >&2
else
    scripts/deps.sh demo >&2
fi
if [ ! -x build/bin/sxconvert ]; then
    echo "building sxconvert in build/ (the first build takes a few minutes)..." >&2
fi
cmake -S . -B build -DSX_TESTS=OFF >/dev/null
cmake --build build -j "$(nproc)" >/dev/null
if (($#)); then
    exec build/bin/sxconvert "$@"
fi
exec scripts/demo.sh
