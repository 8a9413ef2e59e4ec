#!/usr/bin/env bash
# Builds with warnings as errors and runs the whole suite, then again under
# AddressSanitizer and UndefinedBehaviorSanitizer (clang), then the threaded tests
# under ThreadSanitizer, and checks the formatting of the sources.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh test

jobs=$(nproc)
status=0
passed=0
failed=0
log=$(mktemp)
trap 'rm -f "$log"' EXIT

build_and_test() {  # folder, ctest arguments..., -- cmake arguments...
    local dir=$1; shift
    local ctest_args=()
    while (($#)) && [ "$1" != "--" ]; do ctest_args+=("$1"); shift; done
    shift || true
    echo "== $dir"
    cmake -S . -B "$dir" -DSX_WERROR=ON -DSX_TESTS=ON "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
    (cd "$dir" && ctest --output-on-failure -j "$jobs" "${ctest_args[@]}") | tee "$log" ||
        status=1
    # "100% tests passed, 0 tests failed out of 20"
    local line
    line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1 || true)
    if [ -n "$line" ]; then
        local total bad
        total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
        bad=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$line")
        passed=$((passed + total - bad))
        failed=$((failed + bad))
        if ((bad)); then status=1; fi
    fi
}

build_and_test build
# With clang: its UndefinedBehaviorSanitizer also checks arithmetic on null
# pointers, which g++'s does not. A folder of its own, as a change of compiler
# would reset the settings of a configured one.
build_and_test build-asan-clang -- -DSX_SANITIZE=address,undefined -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
build_and_test build-tsan -L threads -- -DSX_SANITIZE=thread -DCMAKE_BUILD_TYPE=Debug

# The 32-bit Windows build under Wine: the host program on sxconvert.dll
# against the Linux library (tests/windows/run.sh). Skipped only when the
# cross compilers or Wine cannot be installed here.
echo "== windows"
if ! scripts/deps.sh windows; then
    echo "windows: skipped, the mingw-w64 toolchain and Wine cannot be installed on this machine"
elif ! ./windows.sh -DSX_TESTS=ON; then
    echo "windows: the Windows build failed"
    status=1
elif ! tests/windows/run.sh build build-win32; then
    status=1
fi

# One major version of clang-format, so the check means the same everywhere.
echo "== format"
mapfile -t sources < <(git ls-files '*.cpp' '*.h' '*.c')
if ((${#sources[@]})) && ! clang-format-14 --dry-run --Werror "${sources[@]}"; then
    echo "sources differ from .clang-format; run: clang-format-14 -i \$(git ls-files '*.cpp' '*.h' '*.c')"
    status=1
fi

echo "ctest: $passed passed, $failed failed"
if ((status)); then
    echo "FAILED"
else
    echo "all checks passed"
fi
exit $status
