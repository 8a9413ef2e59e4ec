#!/usr/bin/env bash
# Cross-builds the codec libraries (and GoogleTest) for 32-bit Windows (i686-w64-mingw32, posix
# threads, static) from Debian's source packages of the versions installed for
# the Linux build. Each library goes into a prefix of its own in the cache,
# named after its package and version; a prefix whose recipe is unchanged is
# kept. Prints the prefixes, one a line, dependencies first.
#   scripts/win32-codecs.sh [CACHE]   (default ${XDG_CACHE_HOME:-$HOME/.cache}/sxconvert-win32)
set -euo pipefail
cache=${1:-${XDG_CACHE_HOME:-$HOME/.cache}/sxconvert-win32}
host=i686-w64-mingw32
jobs=$(nproc)
if ((jobs > 6)); then jobs=6; fi
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)

# Debian's sources, through a source list of our own beside the machine's.
apt_src=$cache/apt
apt_opts=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$apt_src/parts"
          -o "Dir::State::Lists=$apt_src/lists" -o "Dir::Cache=$apt_src/cache")
if [ "$(id -u)" = 0 ]; then apt_opts+=(-o APT::Sandbox::User=root); fi
mkdir -p "$apt_src/parts" "$apt_src/lists/partial"
# The machine's own deb lines, as deb-src.
: >"$apt_src/parts/sources.sources"
: >"$apt_src/parts/sources.list"
for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && sed -E 's/^Types:.*/Types: deb-src/' "$f" >>"$apt_src/parts/sources.sources" &&
        echo >>"$apt_src/parts/sources.sources"
done
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] && sed -nE 's/^deb (.*)/deb-src \1/p' "$f" >>"$apt_src/parts/sources.list"
done
apt_updated=0
fetch_source() {  # source package, version, folder to unpack into; prints the source folder
    if ((!apt_updated)); then
        apt-get "${apt_opts[@]}" update -qq >&2
        apt_updated=1
    fi
    rm -rf "$3"
    mkdir -p "$3"
    # Each file by its checksum; an upstream signature the archive lacks is
    # no source (dpkg-source checks the rest against the .dsc).
    local uri file size sum
    while read -r uri file size sum; do
        uri=${uri//\'/}
        if ! /usr/lib/apt/apt-helper "${apt_opts[@]}" -qq download-file "$uri" "$3/$file" "$sum" >&2; then
            [[ $file == *.asc ]] || return 1
        fi
    done < <(apt-get "${apt_opts[@]}" source --print-uris -qq "$1=$2" | grep "^'")
    if ! (cd "$3" && dpkg-source -x ./*.dsc src) >"$3/unpack.log" 2>&1; then
        # dpkg-source wants the signature the .dsc names: unpack as it would
        # (upstream tree, debian/ over it, the series of patches in order).
        rm -rf "$3/src"
        mkdir -p "$3/src"
        tar -xf "$(ls "$3"/*.orig.tar.* | grep -v '\.asc$')" -C "$3/src" --strip-components=1
        tar -xf "$3"/*.debian.tar.* -C "$3/src"
        if [ -f "$3/src/debian/patches/series" ]; then
            local patch opts
            while read -r patch opts; do
                case "$patch" in '' | '#'*) continue ;; esac
                patch -d "$3/src" -s ${opts:--p1} <"$3/src/debian/patches/$patch" >&2
            done <"$3/src/debian/patches/series"
        fi
    fi
    echo "$3/src"
}

version_of() {  # installed binary package -> "source version"
    dpkg-query -W -f='${source:Package} ${source:Version}' "$1"
}

prefixes=()
# build PACKAGE BINARY RECIPE: builds source package of BINARY's version into
# $cache/PACKAGE-VERSION-KEY with the function RECIPE (run in the unpacked
# source with $prefix set), KEY naming the recipe and the flags: a changed
# configuration builds a prefix of its own, and a prefix is used only when it
# holds the same recipe.
build() {
    local binary=$1 recipe=$2 src version
    read -r src version <<<"$(version_of "$binary")"
    local upstream=${version#*:}
    local wanted
    wanted=$(declare -f "$recipe"; echo "host=$host flags=$sse_flags")
    prefix=$cache/$src-$upstream-$(printf '%s' "$wanted" | md5sum | cut -c1-8)
    local stamp="$prefix/.recipe"
    # A prefix of the same recipe from before the key is taken over.
    local unkeyed=$cache/$src-$upstream
    if [ ! -f "$stamp" ] && [ -f "$unkeyed/.recipe" ] && [ "$(cat "$unkeyed/.recipe")" == "$wanted" ]; then
        rm -rf "$prefix" && cp -a "$unkeyed" "$prefix"
    fi
    if [ -f "$stamp" ] && [ "$(cat "$stamp")" == "$wanted" ]; then
        prefixes+=("$prefix")
        return
    fi
    echo "win32: building $src $version" >&2
    local start=$SECONDS
    rm -rf "$prefix"
    local work=$cache/work/$src
    local dir
    if ((!apt_updated)); then
        apt-get "${apt_opts[@]}" update -qq >&2
        apt_updated=1
    fi
    dir=$(fetch_source "$src" "$version" "$work")
    (cd "$dir" && "$recipe") >"$cache/work/$src.log" 2>&1 || {
        echo "win32: building $src failed; see $cache/work/$src.log" >&2
        tail -20 "$cache/work/$src.log" >&2
        exit 1
    }
    printf '%s' "$wanted" >"$stamp"
    rm -rf "$work"
    echo "win32: $src built in $((SECONDS - start)) s" >&2
    prefixes+=("$prefix")
}

pkgpath() { local IFS=:; echo "${prefixes[*]/%//lib/pkgconfig}"; }

# SSE2 arithmetic, as on x86-64: floating point then rounds as the Linux
# build's does, not through the x87's longer registers.
sse_flags="-O2 -msse2 -mfpmath=sse"

cross_env() {
    export CC=$host-gcc-posix CXX=$host-g++-posix AR=$host-ar RANLIB=$host-ranlib
    export CFLAGS="$sse_flags${extra_cflags:+ $extra_cflags}" CXXFLAGS="$sse_flags"
    export PKG_CONFIG_LIBDIR
    PKG_CONFIG_LIBDIR=$(pkgpath)
}

autotools() {  # configure arguments...
    cross_env
    ./configure --host=$host --prefix="$prefix" --enable-static --disable-shared "$@" &&
        make -j "$jobs" && make install
}

cmake_static() {  # cmake arguments...
    cross_env
    cmake -S . -B win32-build -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR=x86 \
        -DCMAKE_C_COMPILER=$CC -DCMAKE_CXX_COMPILER=$CXX -DCMAKE_RC_COMPILER=$host-windres \
        -DCMAKE_FIND_ROOT_PATH="$(IFS=';'; echo "${prefixes[*]}")" \
        -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY \
        -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@" &&
        cmake --build win32-build -j "$jobs" && cmake --install win32-build
}

recipe_ogg() { autotools; }
recipe_vorbis() { autotools --disable-docs --disable-examples --disable-oggtest; }
recipe_flac() {
    # libFLAC alone (with Ogg FLAC), no programs, C++ bindings or documents.
    cmake_static -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF -DBUILD_DOCS=OFF \
        -DBUILD_CXXLIBS=OFF -DINSTALL_MANPAGES=OFF -DWITH_OGG=ON -DWITH_STACK_PROTECTOR=OFF
}
recipe_mpg123() {
    autotools --with-cpu=x86 --disable-components --enable-libmpg123 --disable-modules
}
recipe_lame() { autotools --disable-frontend --disable-decoder --disable-gtktest; }
recipe_taglib() {
    # Debian's TagLib takes utfcpp (header only) from the system.
    mkdir -p utfcpp && ln -sfn /usr/include/utf8 /usr/include/utf8.h utfcpp/ &&
        cmake_static -DWITH_ZLIB=OFF -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_BINDINGS=OFF \
            -DCMAKE_CXX_FLAGS="-I$PWD/utfcpp" &&
        # Its installed header takes <windows.h> for two atomic counters; with
        # GCC its own __sync branch is the same 32-bit counter and keeps the
        # system's macros out of every source that uses TagLib.
        sed -i 's/^#elif defined(WIN32) || defined(_WIN32) || defined(__WIN32__) || defined(__CYGWIN__)$/#elif (defined(WIN32) || defined(_WIN32)) \&\& !defined(__GNUC__)/' \
            "$prefix/include/taglib/trefcounter.h" &&
        ! grep -q '<windows.h>' "$prefix/include/taglib/trefcounter.h" ||
        grep -q '!defined(__GNUC__)' "$prefix/include/taglib/trefcounter.h"
}
recipe_soxr() {
    # Its build writes soxr.pc on Unix targets only.
    cmake_static -DWITH_OPENMP=OFF -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF -DWITH_LSR_BINDINGS=OFF &&
        mkdir -p "$prefix/lib/pkgconfig" &&
        printf '%s\n' "prefix=$prefix" 'Name: soxr' 'Description: The SoX Resampler library' \
            "Version: ${upstream%-*}" \
            'Libs: -L${prefix}/lib -lsoxr' 'Cflags: -I${prefix}/include' >"$prefix/lib/pkgconfig/soxr.pc"
}
recipe_ebur128() {
    cmake_static -DENABLE_TESTS=OFF
}
# Opus: the codec, then the file reader (no HTTP) and the encoder on it. The
# library links no libssp: no stack protector, and no _FORTIFY_SOURCE (which
# the codec's configure adds unless it is defined).
recipe_opus() {
    extra_cflags=-D_FORTIFY_SOURCE=0 autotools --disable-doc --disable-extra-programs \
        --disable-stack-protector
}
recipe_opusfile() { autotools --disable-http --disable-doc --disable-examples; }
recipe_opusenc() { autotools --disable-doc --disable-examples; }
recipe_googletest() {
    cmake_static -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
}
recipe_ffmpeg() {
    # Only what the library uses: the ASF, APE and MP4 demuxers, the ASF and
    # MP4 muxers, the Windows Media, APE, MPEG audio, AAC, ALAC and ACM-format
    # decoders, the wmav2 and AAC encoders, libswresample.
    ./configure --prefix="$prefix" --arch=x86 --target-os=mingw32 --cross-prefix=$host- \
        --cc=$host-gcc-posix --extra-cflags="$sse_flags" --enable-static --disable-shared --disable-programs --disable-doc \
        --disable-everything --disable-network --disable-autodetect --enable-protocol=file \
        --enable-demuxer=asf,ape,mov --enable-muxer=asf,mp4 \
        --enable-decoder=wmav1,wmav2,wmapro,wmalossless,wmavoice,ape,mp1,mp1float,mp2,mp2float,mp3,mp3float \
        --enable-decoder=aac,alac --enable-encoder=aac \
        --enable-decoder=adpcm_ima_wav,adpcm_ms,gsm_ms,pcm_alaw,pcm_mulaw,pcm_u8,pcm_s16le,pcm_s24le,pcm_s32le,pcm_f32le,pcm_f64le \
        --enable-encoder=wmav2 --enable-parser=mpegaudio --enable-swresample --disable-avdevice \
        --disable-avfilter --disable-swscale --disable-postproc &&
        make -j "$jobs" && make install
}

build libogg-dev recipe_ogg
build libvorbis-dev recipe_vorbis
build libflac-dev recipe_flac
build libmpg123-dev recipe_mpg123
build libmp3lame-dev recipe_lame
build libtag1-dev recipe_taglib
build libsoxr-dev recipe_soxr
build libebur128-dev recipe_ebur128
build libavcodec-dev recipe_ffmpeg
build libopus-dev recipe_opus
build libopusfile-dev recipe_opusfile
build libopusenc-dev recipe_opusenc
# The unit tests that run under Wine.
build libgtest-dev recipe_googletest
printf '%s\n' "${prefixes[@]}"
