#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those that are missing.
#   scripts/deps.sh build   libraries and compilers
#   scripts/deps.sh demo    the above and the tools the demonstration of ./run.sh uses
#   scripts/deps.sh test    the above and the independent tools the tests use
#   scripts/deps.sh bench   the above and the peers of the benchmarks
#   scripts/deps.sh fuzz    the test tools and clang with libFuzzer (tests/fuzz)
#   scripts/deps.sh windows the test tools, the mingw-w64 cross compilers and Wine (i386)
set -euo pipefail

build=(cmake g++ gcc-multilib g++-multilib pkg-config make
       libogg-dev libvorbis-dev libmpg123-dev libavformat-dev libavcodec-dev libavutil-dev
       libswresample-dev libsoxr-dev libmp3lame-dev libglib2.0-dev libtag1-dev nlohmann-json3-dev
       libopusfile-dev libopusenc-dev
       libebur128-dev libflac-dev
       mpg123)  # mpg123: libout123's output modules, which playback loads
test=(opus-tools python3-pytest python3-distributed libgtest-dev libgmock-dev clang-format-14 ffmpeg sox libsox-fmt-all vorbis-tools lame mpg123
      gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-ugly gstreamer1.0-libav
      mediainfo python3 python3-mutagen libimage-exiftool-perl flac man-db alsa-utils eyed3
      loudgain  # the peer of the gain command
      python3-pip python3-setuptools python3-wheel  # pip install ./python, offline
      clang libclang-rt-14-dev)  # clang: the sanitizer build of test.sh
demo=(sox ffmpeg vorbis-tools)
bench=(hyperfine time wesnoth-1.16-music parallel linux-perf)
fuzz=(clang libclang-rt-14-dev)
# The 32-bit Windows build (./windows.sh): compilers, Wine, and what the codec
# libraries' own build systems need (nasm for FFmpeg, utfcpp's headers for TagLib).
windows=(wine wine32:i386 gcc-mingw-w64-i686-posix g++-mingw-w64-i686-posix nasm
         dpkg-dev autoconf automake libtool libutfcpp-dev)

wanted=("${build[@]}")
case "${1:-build}" in
    demo) wanted+=("${demo[@]}") ;;
    test) wanted+=("${test[@]}") ;;
    bench) wanted+=("${test[@]}" "${bench[@]}") ;;
    fuzz) wanted+=("${test[@]}" "${fuzz[@]}") ;;
    windows) wanted+=("${test[@]}" "${windows[@]}") ;;
esac

missing=()
for pkg in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$pkg")
    fi
done
if ((${#missing[@]})); then
    echo "installing: ${missing[*]}"
    sudo=""
    if [ "$(id -u)" != 0 ]; then sudo=sudo; fi
    # One install at a time: several builds of the tree may set up at once.
    (
        flock 9
        if [[ " ${missing[*]} " == *:i386* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
            $sudo dpkg --add-architecture i386
        fi
        $sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
            -o DPkg::Lock::Timeout=600 "${missing[@]}" >/dev/null
    ) 9>"${TMPDIR:-/tmp}/sxconvert-apt.lock"
fi
