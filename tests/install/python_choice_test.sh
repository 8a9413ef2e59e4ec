#!/usr/bin/env bash
# The Python the tests run is chosen again when the one a first configure
# chose lacks their modules (./run.sh configures before ./test.sh installs
# them), and a -DSX_PYTHON given is kept.
#   tests/install/python_choice_test.sh SOURCE_DIR
set -euo pipefail
source=$(cd "$1" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "python choice test: $*" >&2; exit 1; }
cached() {  # name
    sed -nE "s/^$1:[A-Z]+=(.*)/\\1/p" "$tmp/build/CMakeCache.txt"
}
has_modules() {  # python
    "$1" -c "import pytest, mutagen, distributed" 2>/dev/null
}

# No interpreter imports mutagen while this folder comes first.
mkdir -p "$tmp/hidden/mutagen"
echo 'raise ImportError("not installed yet")' >"$tmp/hidden/mutagen/__init__.py"
PYTHONPATH=$tmp/hidden cmake -S "$source" -B "$tmp/build" -DSX_TESTS=OFF >/dev/null
first=$(cached SX_PYTHON)
[ -n "$first" ] || fail "the first configure chose no Python"

# The modules are there now.
cmake -S "$source" -B "$tmp/build" -DSX_TESTS=OFF >/dev/null
second=$(cached SX_PYTHON)
has_modules "$second" || fail "$second, chosen again, lacks the modules (the first choice: $first)"
[ "$(cached SX_PYTHON_SITE_DIR)" = "$("$second" -c "import sysconfig; print(sysconfig.get_path('purelib', 'posix_prefix', {'base': '', 'platbase': ''}).lstrip('/'))")" ] ||
    fail "the site folder $(cached SX_PYTHON_SITE_DIR) is not that of $second"

# A Python given is kept, with or without the modules.
printf '#!/bin/sh\nPYTHONPATH=%s exec %s "$@"\n' "$tmp/hidden" "$second" >"$tmp/python3"
chmod +x "$tmp/python3"
cmake -S "$source" -B "$tmp/build" -DSX_PYTHON="$tmp/python3" >/dev/null
cmake -S "$source" -B "$tmp/build" >/dev/null
[ "$(cached SX_PYTHON)" = "$tmp/python3" ] || fail "a given SX_PYTHON became $(cached SX_PYTHON)"
echo "python choice test: passed"
