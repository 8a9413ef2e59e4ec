#!/usr/bin/env bash
# Installs the build into a temporary prefix, then builds and runs a small C
# host against it through pkg-config and through the CMake package, and runs
# the installed tool from another folder with no environment.
#   tests/install/install_test.sh BUILD_DIR [PYTHON]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
python=${2:-python3}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
fail() { echo "install test: $*" >&2; exit 1; }
# Whether ldd's output (given whole: grep -q leaving a pipe early would kill
# the writer with SIGPIPE, which pipefail takes for a failure) names the
# installed library.
uses_installed() {  # ldd output
    grep -q "libsxconvert.so.0 => $prefix/" <<<"$1"
}

cmake --install "$build" --prefix "$prefix" >/dev/null

# The layout, the soname and the version.
for file in include/sxconvert.h bin/sxconvert lib/sxconvert/lame_enc.so lib/libsxconvert_ffmpeg.so \
    share/man/man1/sxconvert.1 \
    lib/pkgconfig/sxconvert.pc lib/cmake/sxconvert/sxconvertConfig.cmake \
    lib/cmake/sxconvert/sxconvertConfigVersion.cmake lib/libsxconvert.so.0.1.0; do
    [ -f "$prefix/$file" ] || fail "$file is not installed"
done
[ "$(readlink "$prefix/lib/libsxconvert.so")" = libsxconvert.so.0 ] || fail "no link libsxconvert.so"
[ "$(readlink "$prefix/lib/libsxconvert.so.0")" = libsxconvert.so.0.1.0 ] || fail "no link .so.0"
grep -q 'SONAME.*\[libsxconvert\.so\.0\]' <<<"$(readelf -d "$prefix/lib/libsxconvert.so.0.1.0")" ||
    fail "the library's soname is not libsxconvert.so.0"
man -l --warnings=all "$prefix/share/man/man1/sxconvert.1" 2>"$tmp/man.err" >/dev/null ||
    fail "the man page does not format"
[ ! -s "$tmp/man.err" ] || fail "the man page has warnings: $(cat "$tmp/man.err")"

sox -n -r 44100 -c 2 -b 16 "$tmp/tone.wav" synth 1.5 sine 440 sine 1250 gain -6
duration() {  # file
    ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$1"
}
check_mp3() {  # file, what made it
    [ -f "$1" ] || fail "$2 wrote no $1"
    local codec
    codec=$(ffprobe -v error -show_entries stream=codec_name -of default=nw=1:nk=1 "$1")
    [ "$codec" = mp3 ] || fail "$2 wrote $codec, not mp3"
    awk "BEGIN{d=$(duration "$1"); exit !(d > 1.45 && d < 1.6)}" || fail "$2: wrong duration"
}

# Through pkg-config. The host finds the library through the loader's path;
# the library finds its encoder on its own.
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
[ "$(pkg-config --modversion sxconvert)" = 0.1.0 ] || fail "pkg-config gives another version"
# shellcheck disable=SC2046
cc -std=c11 -Wall -Werror -o "$tmp/host_pc" "$here/install_host.c" $(pkg-config --cflags --libs sxconvert)
unset PKG_CONFIG_PATH
LD_LIBRARY_PATH=$prefix/lib "$tmp/host_pc" "$tmp/tone.wav" "$tmp/pc.mp3" >/dev/null
check_mp3 "$tmp/pc.mp3" "the pkg-config host"
uses_installed "$(LD_LIBRARY_PATH=$prefix/lib ldd "$tmp/host_pc")" ||
    fail "the pkg-config host does not use the installed library"

# Through the CMake package.
cmake -S "$here/cmake_host" -B "$tmp/cmake_host" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$tmp/cmake_host" >/dev/null
env -i "$tmp/cmake_host/install_host" "$tmp/tone.wav" "$tmp/cmake.mp3" >/dev/null
check_mp3 "$tmp/cmake.mp3" "the CMake host"
uses_installed "$(env -i ldd "$tmp/cmake_host/install_host")" ||
    fail "the CMake host does not use the installed library"

# The installed tool, from another folder, with no environment at all.
mkdir "$tmp/elsewhere"
cd "$tmp/elsewhere"
cp "$tmp/tone.wav" in.wav
env -i "$prefix/bin/sxconvert" --version >"$tmp/version" || fail "sxconvert --version failed"
grep -q "sxconvert 0.1.0" "$tmp/version" || fail "--version says: $(cat "$tmp/version")"
env -i "$prefix/bin/sxconvert" convert in.wav out.mp3 --quiet || fail "the installed tool failed"
check_mp3 out.mp3 "the installed tool"
# APE needs FFmpeg: the installed library finds its FFmpeg module beside it.
env -i "$prefix/bin/sxconvert" convert in.wav out.ape --quiet || fail "the installed tool made no APE file"
env -i "$prefix/bin/sxconvert" convert out.ape back.wav --quiet || fail "the installed tool read no APE file"
[ "$(sox back.wav -t raw - | md5sum)" = "$(sox in.wav -t raw - | md5sum)" ] ||
    fail "the installed tool's APE round trip changed the audio"
uses_installed "$(env -i ldd "$prefix/bin/sxconvert")" ||
    fail "the installed tool does not use the installed library"
# The tool is a host like any other: it needs libsxconvert.so and the C and
# C++ runtimes (and a sanitizer's), and holds no copy of the library's code.
needed=$(readelf -d "$prefix/bin/sxconvert" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
others=$(grep -vE '^(libsxconvert\.so\.0$|(libstdc\+\+|libgcc_s|libc|libm|ld-linux|lib[atu]+san)[.-])' \
    <<<"$needed" || true)
[ -z "$others" ] || fail "the tool needs more than libsxconvert.so: $others"
grep -q '^libsxconvert\.so\.0$' <<<"$needed" || fail "the tool does not need libsxconvert.so.0"
copies=$(nm -C --defined-only "$prefix/bin/sxconvert" |
    grep -E 'FileWrapper|DualString|APECompress|APEDecompress|AviFile|TagFile|WmTagList|waveOut' || true)
[ -z "$copies" ] || fail "the tool holds the library's own code: $copies"

# A build tree moved elsewhere: the tool finds its library, the encoder and
# the FFmpeg module beside it.
mkdir -p "$tmp/moved/bin" "$tmp/moved/lib"
cp "$build/bin/sxconvert" "$tmp/moved/bin/"
cp -P "$build"/lib/*.so* "$tmp/moved/lib/"
env -i "$tmp/moved/bin/sxconvert" convert in.wav moved.mp3 --quiet || fail "the moved tool failed"
check_mp3 moved.mp3 "the moved tool"
env -i "$tmp/moved/bin/sxconvert" ape-encode in.wav moved.ape || fail "the moved tool made no APE file"
[ "$(ffmpeg -v error -i moved.ape -f s16le - | md5sum)" = "$(sox in.wav -t raw - | md5sum)" ] ||
    fail "the moved tool's APE file does not decode to the input"
uses_installed "$(env -i ldd "$tmp/moved/bin/sxconvert")" &&
    fail "the moved tool uses the installed library"

# The Python package, with the installed library and encoder beside it.
site=$(find "$prefix" -path '*-packages/sxconvert/__init__.py' | head -1)
[ -n "$site" ] || fail "the Python package is not installed"
env -i PYTHONPATH="$(dirname "$(dirname "$site")")" "$python" -c '
import sys, sxconvert
lib = sxconvert._lib.library()
assert lib.path.startswith(sys.argv[1]), lib.path
sxconvert.convert("in.wav", "py.mp3")
' "$prefix" || fail "the installed Python package failed"
check_mp3 py.mp3 "the installed Python package"

# Without the encoder the tool names the folder the install puts it in.
mv "$prefix/lib/sxconvert/lame_enc.so" "$tmp/lame_enc.so"
if env -i "$prefix/bin/sxconvert" convert in.wav gone.mp3 2>"$tmp/gone.err"; then
    fail "the installed tool converted to MP3 without its encoder"
fi
grep -qF "lame_enc.so is not in $prefix/lib/sxconvert/" "$tmp/gone.err" ||
    fail "a missing encoder is reported as: $(cat "$tmp/gone.err")"
mv "$tmp/lame_enc.so" "$prefix/lib/sxconvert/lame_enc.so"
echo "install test passed"
