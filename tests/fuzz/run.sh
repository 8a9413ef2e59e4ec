#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer (build-fuzz/), seeds each from small valid files
# made here, and runs them side by side for the given time, each in fork mode
# (a finding ends one worker, not the run). Corpora grow in
# build-fuzz/corpus/<target>, findings land in build-fuzz/crashes/<target>.
# Prints each target's executions and what it found; exits 1 when anything
# was found.
# Inputs that found faults are kept in tests/fuzz/regressions/<target>/ (the
# target's input: the request byte and the file); they are replayed with
# what the run found.
# Usage: tests/fuzz/run.sh [seconds per target, default 60] [target...]
#   the parsers' targets: ogg_stream_info metadata_editor mp3_stream_info mpeg_frame_sync
#            ape_decompress ape_header avi_file tag_file
#   the exports' targets: convert_wav convert_mp3 convert_ogg convert_wma convert_ape convert_m4a encode
#            tag_list input_info
#   (FUZZ_JOBS targets at a time, one core each; default 8)
# Replay one input: build-fuzz/bin/<target>_fuzz FILE
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}
shift || true
targets=("$@")
parsers=(ogg_stream_info metadata_editor mp3_stream_info mpeg_frame_sync ape_decompress
         ape_header avi_file tag_file)
exports=(convert_wav convert_mp3 convert_ogg convert_wma convert_ape convert_m4a encode tag_list
         input_info)
if ((${#targets[@]} == 0)); then
    targets=("${parsers[@]}" "${exports[@]}")
fi
jobs=${FUZZ_JOBS:-8}
scripts/deps.sh fuzz

# The seeds need the command-line tool's APE encoder and picture command.
if [ ! -x build/bin/sxconvert ]; then
    cmake -S . -B build >/dev/null
    cmake --build build -j "$jobs" --target sxconvert_cli
fi
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DSX_FUZZ=ON -DSX_TESTS=OFF \
    -DSX_SANITIZE=address,undefined -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j "$jobs" --target "${targets[@]/%/_fuzz}"

out=$PWD/build-fuzz
# Inputs go to memory where it can: every save is flushed to the disk.
work=$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)
trap 'rm -rf "$work"' EXIT
sox_tone() {  # file rate channels bits seconds
    sox -n -r "$2" -c "$3" -b "$4" "$1" synth "$5" sine 440 sine 1250 gain -6 2>/dev/null
}
sox_tone "$work/s16.wav" 44100 2 16 0.2
sox_tone "$work/m16.wav" 22050 1 16 0.2
sox_tone "$work/m8.wav" 8000 1 8 0.2
sox_tone "$work/s24.wav" 48000 2 24 0.1
# A real image: the picture command takes only what is one.
ffmpeg -v error -f lavfi -i color=c=red:s=8x8 -frames:v 1 "$work/picture.jpg"

seed() {  # target name command...: runs command with OUT set to the seed
    local dir=$out/seeds/$1 name=$2
    shift 2
    mkdir -p "$dir"
    OUT=$dir/$name "$@" >/dev/null 2>&1 || echo "seed $name not made" >&2
}
make_seeds() {
    local ff="ffmpeg -v error -y -fflags +bitexact"
    case $1 in
        ogg_stream_info)
            seed "$1" stereo.ogg sh -c 'oggenc -Q -q 0 -t T -a A -c "X=y" -o "$OUT" "$0"' "$work/s16.wav"
            seed "$1" mono.ogg sh -c 'oggenc -Q -q -1 -o "$OUT" "$0"' "$work/m16.wav"
            seed "$1" id3.ogg sh -c 'oggenc -Q -q 0 -o "$1.o" "$0" &&
                { printf "ID3\3\0\0\0\0\0\20"; head -c 16 /dev/zero; cat "$1.o"; } >"$OUT"' \
                "$work/m8.wav" "$work/id3"
            seed "$1" texts.ogg sh -c 'oggenc -Q -q 0 -o "$OUT" "$0" && vorbiscomment -w -R \
                -t "ARTIST=Dvořák 日本 🎵" -t "ALBUM=$(head -c 5000 /dev/zero | tr "\0" a)" \
                -t DESCRIPTION=d -t PERFORMER=p -t TRACKNUMBER=7/9 "$OUT"' "$work/m8.wav"
            seed "$1" chained.ogg sh -c 'oggenc -Q -q 0 -o "$1.a" "$0" && oggenc -Q -q 0 -o "$1.b" "$0" &&
                cat "$1.a" "$1.b" >"$OUT"' "$work/m8.wav" "$work/chain"
            ;;
        metadata_editor)
            seed "$1" wmav2.wma sh -c "$ff"' -i "$0" -c:a wmav2 -b:a 32k -metadata title=T -metadata artist=A "$OUT"' "$work/m16.wav"
            seed "$1" wmav1.wma sh -c "$ff"' -i "$0" -c:a wmav1 -b:a 32k "$OUT"' "$work/m8.wav"
            seed "$1" picture.wma sh -c "$ff"' -i "$0" -c:a wmav2 -b:a 32k "$OUT" &&
                "$1" picture "$OUT" add "$2" --description front &&
                "$1" picture "$OUT" add "$2" --description back' "$work/m8.wav" \
                build/bin/sxconvert "$work/picture.jpg"
            ;;
        mp3_stream_info | mpeg_frame_sync)
            seed "$1" cbr.mp3 sh -c 'lame --quiet -b 32 "$0" "$OUT"' "$work/s16.wav"
            seed "$1" vbr.mp3 sh -c 'lame --quiet -V 6 --add-id3v2 --tt T "$0" "$OUT"' "$work/m16.wav"
            seed "$1" mpeg2.mp3 sh -c 'lame --quiet -t -b 8 "$0" "$OUT"' "$work/m8.wav"
            seed "$1" layer2.mp2 sh -c "$ff"' -i "$0" -c:a mp2 -b:a 64k "$OUT"' "$work/m16.wav"
            # Two ID3v2 tags whose text looks like frame headers, one with a
            # footer; junk with false headers before a cut stream.
            seed "$1" tags.mp3 sh -c 'lame --quiet -t -b 32 "$0" "$1.m" && {
                printf "ID3\4\0\20\0\0\0\40"; head -c 32 /dev/zero | tr "\0" "\377";
                printf "3DI\4\0\20\0\0\0\40"; printf "ID3\3\0\0\0\0\0\20\1\377\376\377\373\220\104";
                head -c 8 /dev/zero; cat "$1.m"; } >"$OUT"' "$work/m16.wav" "$work/tags"
            seed "$1" junk.mp3 sh -c 'lame --quiet -t -b 32 "$0" "$1.m" && {
                for i in 1 2 3 4 5 6 7 8; do printf "\377\373\220\104xx"; done;
                tail -c +300 "$1.m"; } >"$OUT"' "$work/m16.wav" "$work/junk"
            ;;
        ape_decompress)
            for level in 1000 3000 5000; do
                seed "$1" s16_$level.ape sh -c '"$0" ape-encode "$1" "$OUT" --level "$2"' \
                    build/bin/sxconvert "$work/s16.wav" $level
            done
            seed "$1" m8.ape sh -c '"$0" ape-encode "$1" "$OUT"' build/bin/sxconvert "$work/m8.wav"
            seed "$1" s24.ape sh -c '"$0" ape-encode "$1" "$OUT"' build/bin/sxconvert "$work/s24.wav"
            # Cut in its frames, and a header alone.
            seed "$1" cut.ape sh -c '"$0" ape-encode "$1" "$2.a" && head -c 3000 "$2.a" >"$OUT"' \
                build/bin/sxconvert "$work/s16.wav" "$work/cut"
            seed "$1" header.ape sh -c '"$0" ape-encode "$1" "$2.a" && head -c 76 "$2.a" >"$OUT"' \
                build/bin/sxconvert "$work/m8.wav" "$work/header"
            ;;
        ape_header)
            seed "$1" s16.ape sh -c '"$0" ape-encode "$1" "$OUT"' build/bin/sxconvert "$work/s16.wav"
            seed "$1" m8.ape sh -c '"$0" ape-encode "$1" "$2.a" && head -c 200 "$2.a" >"$OUT"' \
                build/bin/sxconvert "$work/m8.wav" "$work/m8"
            seed "$1" header.ape sh -c '"$0" ape-encode "$1" "$2.a" && head -c 76 "$2.a" >"$OUT"' \
                build/bin/sxconvert "$work/s24.wav" "$work/s24"
            ;;
        avi_file)
            seed "$1" pcm.wav sh -c 'cp "$0" "$OUT"' "$work/m16.wav"
            seed "$1" adpcm.wav sh -c "$ff"' -i "$0" -c:a adpcm_ms "$OUT"' "$work/m16.wav"
            seed "$1" mp3.wav sh -c "$ff"' -i "$0" -c:a libmp3lame -b:a 32k -f wav "$OUT"' "$work/m16.wav"
            seed "$1" pcm.avi sh -c "$ff"' -i "$0" -c:a pcm_s16le "$OUT"' "$work/m8.wav"
            seed "$1" video.avi sh -c "$ff"' -f lavfi -i color=c=red:s=16x16:d=0.2:r=5 -i "$0" -c:v rawvideo -c:a pcm_u8 -shortest "$OUT"' "$work/m8.wav"
            # The 64-bit WAV: RF64 as ffmpeg writes it, and BW64 by its name.
            seed "$1" rf64.wav sh -c "$ff"' -i "$0" -rf64 always "$OUT"' "$work/m8.wav"
            seed "$1" bw64.wav sh -c "$ff"' -i "$0" -rf64 always "$1.wav" && { printf BW64; tail -c +5 "$1.wav"; } >"$OUT"' \
                "$work/m16.wav" "$work/bw64"
            seed "$1" nodata.wav sh -c 'head -c 36 "$0" >"$OUT"' "$work/m16.wav"
            ;;
        tag_file)
            seed "$1" id3v24.mp3 sh -c 'lame --quiet -b 32 --tt T --ta A --tc C --ty 2020 --tn 3/9 \
                --id3v2-only "$0" "$OUT"' "$work/m8.wav"
            seed "$1" id3v1.mp3 sh -c 'lame --quiet -b 32 --tt T --id3v1-only "$0" "$OUT"' "$work/m8.wav"
            seed "$1" eyed3.mp3 sh -c 'printf "\377\330\377\340\000\020JFIF\000" >"$1.jpg" &&
                lame --quiet -b 32 "$0" "$OUT" && eyeD3 --quiet --to-v2.3 -t T -a A \
                --add-image "$1.jpg:FRONT_COVER" "$OUT"' "$work/m8.wav" "$work/eyed3"
            seed "$1" apev2.ape sh -c '"$0" ape-encode "$1" "$OUT" && "$0" tags "$OUT" --set title=T \
                --set "Custom=x"' build/bin/sxconvert "$work/m8.wav"
            seed "$1" info.wav sh -c "$ff"' -i "$0" -metadata title=T -metadata artist=A "$OUT"' "$work/m8.wav"
            seed "$1" id3.wav sh -c 'cp "$0" "$OUT" && "$1" tags "$OUT" --set title=T --set x=y' \
                "$work/m8.wav" build/bin/sxconvert
            seed "$1" tagged.ogg sh -c 'oggenc -Q -q 0 -t T -a A -c "X=y" -o "$OUT" "$0"' "$work/m8.wav"
            seed "$1" tagged.wma sh -c "$ff"' -i "$0" -c:a wmav2 -b:a 32k -metadata title=T "$OUT"' "$work/m8.wav"
            ;;
        m4a_files)  # no parser target of their own: the seeds of convert_m4a
            seed "$1" aac.m4a sh -c "$ff"' -i "$0" -c:a aac -b:a 32k -metadata title=T "$OUT"' "$work/s16.wav"
            seed "$1" mono.m4a sh -c "$ff"' -i "$0" -c:a aac -b:a 24k -movflags +faststart "$OUT"' "$work/m16.wav"
            seed "$1" alac.m4a sh -c "$ff"' -i "$0" -c:a alac "$OUT"' "$work/s24.wav"
            seed "$1" cut.m4a sh -c "$ff"' -i "$0" -c:a aac -b:a 32k -movflags +faststart "$1.m4a" &&
                head -c 1500 "$1.m4a" >"$OUT"' "$work/s16.wav" "$work/cut"
            ;;
        # The exports' targets: a first byte that chooses the request, then a
        # file from the parsers' seeds.
        convert_wav) derive "$1" avi_file 00 01 43 82 ;;
        convert_mp3) derive "$1" mp3_stream_info 00 01 43 82 ;;
        convert_ogg) derive "$1" ogg_stream_info 00 01 43 82 ;;
        convert_wma) derive "$1" metadata_editor 00 01 43 82 ;;
        convert_ape) derive "$1" ape_decompress 00 01 43 82 ;;
        convert_m4a) derive "$1" m4a_files 00 01 43 82 ;;
        encode)  # each of the 16 requests, and again with both flags
            derive "$1" avi_file $(for i in {0..15}; do printf '%02x %02x ' $i $((i + 192)); done) ;;
        tag_list)  # the type, and 0x80 to replace rather than merge
            typed "$1" tag_file "ogg=00 wma=01 mp3=02 ape=03 wav=04" 0 130
            typed "$1" metadata_editor "wma=01" 0 130
            ;;
        input_info)  # the type, and a record of every field or one up to durationMs
            for from in avi_file mp3_stream_info metadata_editor ogg_stream_info ape_decompress; do
                typed "$1" $from "wav=00 avi=00 mp3=01 mp2=01 wma=02 ogg=03 ape=04" 0 15
            done
            ;;
    esac
}
derive() {  # target source hex...: each seed of source after each byte
    local to=$out/seeds/$1 from=$2 f b
    shift 2
    make_seeds "$from"
    mkdir -p "$to"
    for f in "$out/seeds/$from"/*; do
        [ -f "$f" ] || continue
        for b in "$@"; do
            { printf "\\x$b"; cat "$f"; } >"$to/$b-${f##*/}"
        done
    done
}
typed() {  # target source "ext=hex..." add...: each seed after its type's byte plus each add
    local to=$out/seeds/$1 from=$2 types=" $3 " f b add hex
    shift 3
    make_seeds "$from"
    mkdir -p "$to"
    for f in "$out/seeds/$from"/*; do
        [ -f "$f" ] || continue
        b=${types##* ${f##*.}=}
        [ "$b" != "$types" ] || continue
        for add in "$@"; do
            printf -v hex '%02x' $((0x${b%% *} + add))
            { printf "\\x$hex"; cat "$f"; } >"$to/$hex-${f##*/}"
        done
    done
}

suppressions=$PWD/tests/lsan.supp
started=$out/started
touch "$started"
pids=()
for t in "${targets[@]}"; do
    make_seeds "$t"
    mkdir -p "$out/corpus/$t" "$out/crashes/$t"
    # Fork mode: a worker that finds something is counted and replaced.
    (
        cd "$out/crashes/$t"
        # The parsers' APE target reaches FFmpeg through the module in
        # build-fuzz/lib (the seeds are made with build/'s tool, without it).
        LD_LIBRARY_PATH=$out/lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH} \
            TMPDIR=$work UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
            LSAN_OPTIONS=suppressions=$suppressions \
            "$out/bin/${t}_fuzz" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
            -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -use_value_profile=1 \
            -artifact_prefix="$out/crashes/$t/" \
            "$out/corpus/$t" "$out/seeds/$t" >"$out/$t.log" 2>&1 || true
    ) &
    pids+=($!)
    while (($(jobs -rp | wc -l) >= jobs)); do sleep 1; done
done
wait "${pids[@]}"

# "#1234: cov: 567 ft: 890 corp: 12 exec/s: 100 oom/timeout/crash: 0/0/1 time: 60s ..."
# Each new input in crashes/, and each kept in tests/fuzz/regressions/, is
# replayed alone: what it shows is the finding (one a worker left when it was
# stopped shows nothing).
found=0
for t in "${targets[@]}"; do
    last=$(grep -E '^#[0-9]+: cov: ' "$out/$t.log" | tail -1 || true)
    runs=$(sed -nE 's/^#([0-9]+):.*/\1/p' <<<"$last")
    cov=$(grep -oE 'cov: [0-9]+' <<<"$last" || true)
    counts=$(sed -nE 's|.*oom/timeout/crash: ([0-9]+/[0-9]+/[0-9]+).*|\1|p' <<<"$last")
    : >"$out/$t.findings"
    quiet=0
    while IFS= read -r input; do
        what=$(cd "$work" && TMPDIR=$work LD_LIBRARY_PATH=$out/lib UBSAN_OPTIONS=print_stacktrace=1 \
            LSAN_OPTIONS=suppressions=$suppressions timeout 120 "$out/bin/${t}_fuzz" \
            -timeout=20 -rss_limit_mb=2048 "$input" 2>&1 |
            grep -m1 -E 'runtime error|ERROR: |Timeout|out-of-memory' | sed -E 's/^==[0-9]+== ?//' || true)
        if [ -n "$what" ]; then
            printf '%s\t%s\n' "$what" "$input" >>"$out/$t.findings"
        else
            quiet=$((quiet + 1))
        fi
    done < <(find "$out/crashes/$t" -type f -newer "$started" | sort
             find "$PWD/tests/fuzz/regressions/$t" -type f 2>/dev/null | sort)
    status=ok
    if [ -s "$out/$t.findings" ]; then
        status="FOUND: $(wc -l <"$out/$t.findings") inputs in $out/$t.findings"
        found=1
    fi
    printf '%-16s %5ss %10s runs  %-10s oom/timeout/crash %-8s %s\n' "$t" "$seconds" "${runs:-?}" \
        "$cov" "${counts:-?}" "$status"
    cut -f1 "$out/$t.findings" | sort | uniq -c | sort -rn | sed 's/^/    /'
    ((quiet == 0)) || echo "    ($quiet more inputs show nothing when replayed alone)"
done
exit $found
