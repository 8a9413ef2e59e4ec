#!/usr/bin/env bash
# Rewriting the comments of a ~100 MB Ogg Vorbis file: the library (through
# `sxconvert tags --set`) against `vorbiscomment -w` and `cp`, in the same run,
# and a read of a 1 MB and a 100 MB file. Prints ratios.
#   bench/ogg_tags.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-10}
scripts/deps.sh bench >&2
cmake -S . -B build -DSX_TESTS=OFF >/dev/null
cmake --build build -j8 --target sxconvert_cli >/dev/null
tool=$PWD/build/bin/sxconvert

# The files are kept between runs: encoding 100 MB takes a while.
cache=build/bench-cache
mkdir -p "$cache"
make_ogg() {  # name, seconds
    local out=$cache/$1.ogg
    if [ ! -s "$out" ]; then
        echo "encoding $out ($2 s of noise at 96 kHz, quality 10)..." >&2
        sox -n -r 96000 -c 2 -b 16 -t raw - synth "$2" whitenoise gain -3 2>/dev/null |
            oggenc -Q -r -R 96000 -C 2 -B 16 -q 10 -c TITLE=Bench -c ARTIST=Noise -o "$out.part" -
        mv "$out.part" "$out"
    fi
    echo "$out"
}
big=$(make_ogg big 1200)
small=$(make_ogg small 12)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$big" "$work/master.ogg"
# Six fields of 4000 three-byte characters: too much for one page, so the
# header is paged anew and every later page renumbered.
long=$(printf '€%.0s' $(seq 4000))
sets_long=()
for f in title artist album year genre comment; do sets_long+=(--set "$f=$long"); done

json=$work/times.json
# Every timed command starts from a fresh copy whose data is on the disk.
hyperfine -N --runs "$runs" --warmup 1 --export-json "$json" \
    --prepare "sh -c 'cp $work/master.ogg $work/w.ogg && rm -f $work/copy.ogg && sync'" \
    -n library "$tool tags $work/w.ogg --set title=Changed" \
    -n library-renumber "$tool tags $work/w.ogg ${sets_long[*]}" \
    -n vorbiscomment "vorbiscomment -w -t TITLE=Changed $work/w.ogg" \
    -n cp "cp $work/w.ogg $work/copy.ogg" \
    -n cp+fsync "sh -c 'cp $work/w.ogg $work/copy.ogg && sync $work/copy.ogg'" \
    >/dev/null 2>&1 || {
    echo "hyperfine failed" >&2
    exit 1
}
json_read=$work/read.json
hyperfine -N --runs 30 --warmup 3 --export-json "$json_read" \
    -n "read 1 MB" "$tool tags $small" -n "read 100 MB" "$tool tags $big" >/dev/null 2>&1

/usr/bin/python3 - "$json" "$json_read" "$(stat -c %s "$big")" "$(stat -c %s "$small")" <<'PY'
import json, sys
t = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
r = {x["command"]: x["median"] for x in json.load(open(sys.argv[2]))["results"]}
mb = int(sys.argv[3]) / 1e6
print(f"rewrite of a {mb:.0f} MB file, median of runs:")
for name, value in t.items():
    print(f"  {name:18s} {value * 1000:8.1f} ms")
lib, ren = t["library"], t["library-renumber"]
print(f"library / cp               {lib / t['cp']:.2f}  (target <= 1.3; the library fsyncs, cp does not)")
print(f"library / (cp + fsync)     {lib / t['cp+fsync']:.2f}")
print(f"library / vorbiscomment    {lib / t['vorbiscomment']:.2f}  (target < 1)")
print(f"renumbering / (cp + fsync) {ren / t['cp+fsync']:.2f}")
print(f"renumbering / vorbiscomment {ren / t['vorbiscomment']:.2f}")
small, big = r["read 1 MB"], r["read 100 MB"]
print(f"read {int(sys.argv[4]) / 1e6:.1f} MB: {small * 1000:.2f} ms, read {mb:.0f} MB: {big * 1000:.2f} ms,"
      f" ratio {big / small:.2f} (target about 1)")
PY
