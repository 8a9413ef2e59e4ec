# The shared parts of the bench scripts that time SXConvertFile against peer
# tools; sourced by them, from the repository's root:
#   source bench/lib.sh
#   bench_start BUILD DEPS [LIBRARY...]
# GNU time writes its report to a file of its own, so that the timed
# command's output can go elsewhere.

cd "$(dirname "${BASH_SOURCE[0]}")/.."

# Installs the tools of `scripts/deps.sh DEPS`, checks that BUILD/lib holds
# libsxconvert.so and the given libraries, makes the folder $work (removed on
# exit) and builds bench/convert_driver.c into $driver. Sets build, lib, work
# and driver.
bench_start() {  # build folder, deps.sh level, libraries...
    build=$1
    scripts/deps.sh "$2"
    shift 2
    [ -x /usr/bin/time ] || { echo "needs GNU time: scripts/deps.sh bench" >&2; exit 1; }
    lib="$PWD/$build/lib"
    local name
    for name in libsxconvert.so "$@"; do
        [ -f "$lib/$name" ] || { echo "build first: $lib needs $name" >&2; exit 1; }
    done
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    driver=$work/driver
    cc -O2 -Iinclude bench/convert_driver.c -L"$lib" -lsxconvert -Wl,-rpath,"$lib" -o "$driver"
}

# GNU time's figure for one run of a command; the command's standard output
# is kept in $work/stdout (the driver prints the seconds of its call there).
measure() {  # format, command...
    local format=$1
    shift
    /usr/bin/time -f "$format" -o "$work/time" "$@" >"$work/stdout" 2>/dev/null
    tail -1 "$work/time"
}
# User + system CPU seconds of one run of a command, to a tenth of a
# millisecond (the kernel's own count, where GNU time rounds to 10 ms); its
# standard output is kept in $work/stdout, as with measure.
cpu_seconds() {  # command...
    python3 - "$work/stdout" "$@" <<'EOF'
import resource, subprocess, sys
with open(sys.argv[1], "wb") as out:
    subprocess.run(sys.argv[2:], stdout=out, stderr=subprocess.DEVNULL, check=True)
usage = resource.getrusage(resource.RUSAGE_CHILDREN)
print(f"{usage.ru_utime + usage.ru_stime:.4f}")
EOF
}
seconds() {  # command...
    measure %e "$@"
}
peak_kb() {  # command...
    measure %M "$@"
}

# The smaller of two numbers; an empty first one stands for none yet.
less() {
    if [ -z "$1" ] || awk "BEGIN{exit !($2 < $1)}"; then echo "$2"; else echo "$1"; fi
}

# The median of the numbers given.
median() {  # numbers...
    printf '%s\n' "$@" | sort -g |
        awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}

# "median M (from A to B)" of the numbers given.
spread() {  # numbers...
    local sorted
    sorted=$(printf '%s\n' "$@" | sort -g)
    echo "median $(median "$@") (from $(head -1 <<<"$sorted") to $(tail -1 <<<"$sorted"))"
}

# Runs our command and the peer's in turn, five times each, so that both meet
# the same load, and sets the best figures: ours (our process's seconds),
# call (the seconds our conversion call took, as the driver prints them) and
# peer. The files in the array `fresh` are removed before every run, so that
# no run pays for replacing an old output.
#   race our command... -- peer command...
fresh=()
race() {
    local our=()
    while [ "$1" != "--" ]; do
        our+=("$1")
        shift
    done
    shift
    ours= call= peer=
    for _ in 1 2 3 4 5; do
        rm -f "${fresh[@]}"
        ours=$(less "$ours" "$(seconds "${our[@]}")")
        call=$(less "$call" "$(tail -1 "$work/stdout")")
        rm -f "${fresh[@]}"
        peer=$(less "$peer" "$(seconds "$@")")
    done
}

# 44.1 kHz 16-bit stereo WAV of the given length: the game music package's
# tracks in a row (looped when they are too few) when it is installed, else a
# generated tone with noise. music_source names which.
music=/usr/share/games/wesnoth/1.16/data/core/music
music_source() {
    if [ -d "$music" ]; then echo "the game music"; else echo "a generated tone"; fi
}
music_wav() {  # seconds, output
    if [ -d "$music" ]; then
        local tracks=() total=0
        for track in "$music"/*.ogg; do
            [ "$(soxi -r "$track")" = 44100 ] && [ "$(soxi -c "$track")" = 2 ] || continue
            tracks+=("$track")
            total=$(awk "BEGIN{print $total + $(soxi -D "$track")}")
            awk "BEGIN{exit !($total >= $1)}" && break
        done
        # Loop the tracks when there are too few of them.
        local list=()
        while ((${#list[@]} < 400)); do
            list+=("${tracks[@]}")
            awk "BEGIN{exit !($total * ${#list[@]} / ${#tracks[@]} >= $1)}" && break
        done
        sox --combine concatenate "${list[@]}" -b 16 "$2" trim 0 "$1"
    else
        sox -n -r 44100 -c 2 -b 16 "$2" synth "$1" sine 440 sine 1250 pinknoise gain -6 dither -s
    fi
}

# a / b to three places.
# In $work: 4min.mp3, 4 minutes of a two-tone 44.1 kHz stereo signal at
# 128 kbit/s CBR made by lame; part.mp3, the same without a LAME tag; and
# 60min.mp3, fifteen copies of part.mp3, so that no tag declares the first
# copy's length as the whole.
mp3_fixtures() {
    sox -n -r 44100 -c 2 -b 16 "$work/4min.wav" synth 240 sine 440 sine 1250 gain -6 dither -s
    lame --quiet -b 128 "$work/4min.wav" "$work/4min.mp3"
    lame --quiet -t -b 128 "$work/4min.wav" "$work/part.mp3"
    for _ in $(seq 15); do cat "$work/part.mp3"; done >"$work/60min.mp3"
    rm "$work/4min.wav"
}

ratio() {
    awk "BEGIN{printf \"%.3f\", $1 / $2}"
}

# Prints "LABEL: sxconvert Ns (NOTE), PEER Ns, ratio R (target <= T)"; fails
# when the ratio is over the target.
report_ratio() {  # label, our seconds, peer's name, peer's seconds, target[, note]
    local r
    r=$(ratio "$2" "$4")
    echo "$1: sxconvert ${2}s${6:+ ($6)}, $3 ${4}s, ratio $r (target <= $5)"
    awk "BEGIN{exit !($r <= $5)}"
}

# Converts a 4-minute and a 60-minute input with the driver, prints the peak
# memory of both and the difference; fails when that is over 2 MB.
report_memory() {  # label, 4-minute input, 60-minute input, output, type, settings...
    local label=$1 short_input=$2 long_input=$3
    shift 3
    local short long
    short=$(peak_kb "$driver" "$short_input" "$@")
    long=$(peak_kb "$driver" "$long_input" "$@")
    echo "$label peak memory: 4 min ${short} KB, 60 min ${long} KB," \
        "difference $((long - short)) KB (target <= 2048)"
    ((long - short <= 2048))
}
