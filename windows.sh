#!/usr/bin/env bash
# Sets up and builds the 32-bit Windows artefacts in build-win32/: installs the
# mingw-w64 cross compilers and Wine when missing, cross-builds the codec
# libraries once into a cache outside the tree (scripts/win32-codecs.sh), and
# builds the tree with the toolchain file cmake/mingw-w64-i686.cmake.
#   ./windows.sh [cmake arguments...]
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh windows
mapfile -t prefixes < <(scripts/win32-codecs.sh)
jobs=$(nproc)
if ((jobs > 6)); then jobs=6; fi
# A library rebuilt into a new prefix (its recipe changed) is found again:
# the configure keeps the paths it found in its cache.
stamp=build-win32/.codec-prefixes
if [ -f build-win32/CMakeCache.txt ] && [ "$(cat "$stamp" 2>/dev/null)" != "${prefixes[*]}" ]; then
    rm build-win32/CMakeCache.txt
fi
cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake \
    -DSX_WIN32_PREFIXES="$(IFS=';'; echo "${prefixes[*]}")" -DSX_WERROR=ON "$@" >/dev/null
printf '%s' "${prefixes[*]}" >"$stamp"
cmake --build build-win32 -j "$jobs"
