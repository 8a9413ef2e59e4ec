#!/usr/bin/env bash
# sxconvert.exe under Wine against the Linux tool, on the fixtures of
# tests/windows/run.sh: installed from the Windows build into the folder a
# Windows user copies, it converts in several directions (checked with
# compare.py against the Linux tool's outputs), describes files, edits tags
# and pictures, runs a batch on threads, fails as the Linux tool does, takes
# names outside ASCII, and cancels on Ctrl-C.
#   tests/windows/tool.sh LINUX_BUILD WINDOWS_BUILD FIXTURES
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
linux=$(cd "$1" && pwd)
windows=$(cd "$2" && pwd)
fixtures=$(cd "$3" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$here/wine_env.sh" "$windows"
status=0
trap '' PIPE
failed() {
    echo "FAIL $*"
    status=1
}

echo "== sxconvert.exe: installed, PE32 i386, system DLLs and sxconvert.dll only"
cmake --install "$windows" --prefix "$work/install" >/dev/null
exe=$work/install/bin/sxconvert.exe
for file in sxconvert.exe sxconvert.dll sxconvert_ffmpeg.dll lame_enc.dll; do
    [ -f "$work/install/bin/$file" ] || failed "the installed folder has no bin/$file"
done
dump=$(i686-w64-mingw32-objdump -p "$exe")
grep -q "file format pei-i386" <<<"$dump" || failed "sxconvert.exe is no PE32 i386 file"
imports=$(sed -nE 's/^\s*DLL Name: (.*)$/\1/p' <<<"$dump" | tr 'a-z' 'A-Z' | sort -u)
for dll in $imports; do
    case " ADVAPI32.DLL KERNEL32.DLL MSVCRT.DLL SHELL32.DLL USER32.DLL SXCONVERT.DLL " in
        *" $dll "*) ;;
        *) failed "sxconvert.exe imports $dll" ;;
    esac
done
echo "ok imports: $(echo $imports)"

# Each tool works in a copy of the fixtures, by relative names.
cp -r "$fixtures" "$work/linux"
cp -r "$fixtures" "$work/windows"
mkdir -p "$work/linux/out" "$work/windows/out"
on_linux() { (cd "$work/linux" && "$linux/bin/sxconvert" "$@"); }
# A known fault: now and then (a few runs in a hundred) sxconvert.exe batch
# -j 3 does not end under Wine once every output is written. Such a run is
# stopped after a bound and made again, and the log says so.
on_windows() {
    local code attempt
    for attempt in 1 2; do
        code=0
        (cd "$work/windows" && timeout 120 wine "$exe" "$@") || code=$?
        if [ "$code" != 124 ] || [ "$1" != batch ]; then
            return "$code"
        fi
        echo "# sxconvert.exe $* did not end after its work (attempt $attempt)" >>"$work/hangs"
        rm -rf "$work/windows/batch"
    done
    return "$code"
}
# Runs both with ARGS; the exit statuses, standard output and standard error
# must be the same.
same() {
    local name=$1
    shift
    local a=0 b=0
    on_linux "$@" >"$work/l.out" 2>"$work/l.err" || a=$?
    on_windows "$@" >"$work/w.out" 2>"$work/w.err" || b=$?
    if [ "$a" != "$b" ]; then
        failed "$name: exit status $b, on Linux $a"; cat "$work/w.err"
    elif ! cmp -s "$work/l.out" "$work/w.out"; then
        failed "$name: the output differs from Linux's"; diff "$work/l.out" "$work/w.out" || true
    elif ! cmp -s "$work/l.err" "$work/w.err"; then
        failed "$name: the messages differ from Linux's"; diff "$work/l.err" "$work/w.err" || true
    else
        echo "ok $name (exit status $a)"
    fi
}

echo "== convert in several directions"
# Output names begin with the input's type (compare.py reads them so).
while read -r in out; do
    same "convert $in $out" convert "$in" "out/$out" --quiet
done <<'EOF'
tone.wav wav_to.mp3
tone.wav wav_to.ogg
tone.wav wav_to.ape
tone.wav wav_to.wma
tone.mp3 mp3_to.wav
tone.ogg ogg_to.wav
tone.wma wma_to.wav
tone.ape ape_to.wav
tone.ogg ogg_to.mp3
tone.wav wav_to.flac
tone.flac flac_to.wav
tone.wav wav_to.aiff
tone.aiff aiff_to.wav
EOF
same "convert a name outside ASCII" convert "tön 日.wav" "out/wav_tön 日.ogg" --quiet
same "convert --normalize" convert tone.wav out/wav_to_normalized.ogg --quiet --normalize -20
# Standard input and output as pipes: the same bytes as the input file.
if on_windows convert - - --from wav --type wav --quiet <"$fixtures/tone.wav" |
    cmp -s - "$fixtures/tone.wav"; then
    echo "ok WAV from a pipe into a pipe"
else
    failed "WAV from a pipe into a pipe is not the input"
fi
"${SX_PYTHON:-/usr/bin/python3}" "$here/compare.py" --outputs "$work/linux/out" \
    "$work/windows/out" "$fixtures" || status=1

echo "== gain: the same loudness and tags as on Linux"
for ext in wav mp3 ogg wma ape; do
    cp "$fixtures/tone.$ext" "$work/linux/gain.$ext"
    cp "$fixtures/tone.$ext" "$work/windows/gain.$ext"
done
same "gain --album" gain --album gain.wav gain.mp3 gain.ogg gain.wma gain.ape
same "tags after gain" tags gain.mp3 --json

echo "== info, tags, picture"
same "info" info tone.wav tone.mp3 tone.ogg tone.wma tone.ape tone.flac tone.aiff "tön 日.wav"
same "info --json" info --json tone.wma "tön 日.wav"
cp "$fixtures/tone.ogg" "$work/linux/edit.ogg"
cp "$fixtures/tone.ogg" "$work/windows/edit.ogg"
cp "$fixtures/tone.wma" "$work/linux/edit.wma"
cp "$fixtures/tone.wma" "$work/windows/edit.wma"
same "tags --set (Ogg)" tags edit.ogg --set "TITLE=Größe 日本" --set ARTIST=Wine
same "tags --set (WMA)" tags edit.wma --set "Title=Größe 日本" --set Author=Wine
same "tags --json" tags edit.ogg --json
same "picture add" picture edit.wma add cover.png --description "Vorderseite ü"
same "picture list" picture edit.wma list
same "picture export" picture edit.wma export 0 out/cover.png
for edited in edit.ogg edit.wma; do
    cmp -s "$work/linux/$edited" "$work/windows/$edited" ||
        failed "$edited: the Windows edit differs from the Linux one"
done
vorbiscomment -l "$work/windows/edit.ogg" | grep -qx "TITLE=Größe 日本" ||
    failed "vorbiscomment does not read the title the Windows tool wrote"
cmp -s "$fixtures/cover.png" "$work/windows/out/cover.png" ||
    failed "the exported picture is not the one added"
echo "ok the edits are the Linux tool's bytes; vorbiscomment reads the title"

echo "== batch -j 3, on threads"
for side in linux windows; do
    mkdir "$work/$side/batchin"
    cp "$fixtures/tone.wav" "$work/$side/batchin/a.wav"
    cp "$fixtures/tone.mp3" "$work/$side/batchin/b.mp3"
    cp "$fixtures/tone.ogg" "$work/$side/batchin/c.ogg"
    cp "$fixtures/tone.ape" "$work/$side/batchin/d.ape"
    cp "$fixtures/tone.wma" "$work/$side/batchin/tön 日.wma"
done
same "batch" batch batchin --to mp3 --out batch -j 3 --quiet
"${SX_PYTHON:-/usr/bin/python3}" "$here/compare.py" --outputs "$work/linux/batch" \
    "$work/windows/batch" "$fixtures" || status=1

echo "== failures"
same "a missing input" convert missing.wav out/missing.ogg
cp "$fixtures/tone.ogg" "$work/windows/kept.ogg"
cp "$fixtures/tone.ogg" "$work/linux/kept.ogg"
same "a refused overwrite" convert tone.wav kept.ogg </dev/null
cmp -s "$fixtures/tone.ogg" "$work/windows/kept.ogg" || failed "the refused overwrite changed kept.ogg"

# Ten minutes of sound: a conversion still running when a key or Ctrl-C comes.
sox -n -r 44100 -c 1 -b 16 "$work/windows/cancel.wav" synth 600 sine 300 gain -3
# script(1) gives Wine a terminal, and the programs a console.
on_console() {
    (cd "$work/windows" && script -qec "$1" /dev/null)
}
# The console's text without its escapes (a cursor move forward stands for
# a space).
plain() {
    sed 's/\x1b\[[0-9]*C/ /g; s/\x1b\[[?0-9;]*[a-zA-Z]//g' | tr -d '\r'
}
echo "== text outside ASCII on the console"
shown=$(on_console "wine $(printf %q "$exe") info $(printf %q "tön 日.wav")" 2>&1 </dev/null |
    plain | head -1)
if [[ "$shown" == "tön"*"日.wav" ]]; then
    echo "ok the console shows the name: $shown"
else
    failed "the console shows the name as: $shown"
fi

# Runs COMMAND on the console and types KEYS once the console shows MARKER;
# the exit status, and what the console showed in $work/console.txt.
type_after() {
    local attempt code
    for attempt in 1 2; do
        code=0
        type_after_once "$@" || code=$?
        [ "$code" = 124 ] || return "$code"
        echo "# $3 did not end on the console (attempt $attempt)" >>"$work/hangs"
    done
    return "$code"
}
type_after_once() {
    local marker=$1 keys=$2 command=$3 pid code=0 i
    rm -f "$work/keys" "$work/console.txt"
    mkfifo "$work/keys"
    on_console "$command" <"$work/keys" >"$work/console.txt" 2>&1 &
    pid=$!
    exec 7>"$work/keys"
    # (A bound, so that a marker that never comes fails instead of hanging.)
    for ((i = 0; i < 1200; ++i)); do
        if ! kill -0 "$pid" 2>/dev/null || grep -q "$marker" "$work/console.txt"; then
            break
        fi
        sleep 0.05
    done
    # (A program that ended already does not read them.)
    printf "$keys" >&7 2>/dev/null || true
    # (Bounded too: a run that does not end is stopped, with status 124.)
    for ((i = 0; i < 1200; ++i)); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.05
    done
    if kill -0 "$pid" 2>/dev/null; then
        wineserver -k || true
        wait "$pid" || true
        code=124
    else
        wait "$pid" || code=$?
    fi
    exec 7>&-
    plain <"$work/console.txt" >"$work/console.plain" && mv "$work/console.plain" "$work/console.txt"
    return $code
}
echo "== the replace question and keys on the console"
while read -r keys expected kept; do
    cp "$fixtures/tone.ogg" "$work/windows/asked.ogg"
    code=0
    type_after "Overwrite" "$keys" "wine $(printf %q "$exe") convert tone.wav asked.ogg --quiet" ||
        code=$?
    if cmp -s "$fixtures/tone.ogg" "$work/windows/asked.ogg"; then now=kept; else now=replaced; fi
    if [ "$code" != "$expected" ] || [ "$now" != "$kept" ]; then
        failed "answer $keys: exit status $code, asked.ogg $now: $(cat "$work/console.txt")"
    else
        echo "ok answer $keys: exit status $code, asked.ogg $now"
    fi
done <<'EOF'
y\r 0 replaced
n\r 1 kept
EOF
code=0
# The progress line shows once the keys are read.
type_after "%" "q" "wine $(printf %q "$exe") convert cancel.wav out/keyed.ogg" || code=$?
if [ "$code" != 1 ] || ! grep -q "sxconvert: cancelled;" "$work/console.txt"; then
    failed "the key q: exit status $code: $(cat "$work/console.txt")"
else
    echo "ok the key q cancels: exit status 1"
fi

echo "== Ctrl-C on the console (GenerateConsoleCtrlEvent)"
# The event goes once the tool says what it writes (its handler is set by then).
code=0
on_console "wine $windows/bin/console_ctrl.exe ctrl.log writing $(printf %q "$exe") \
    convert cancel.wav out/cancel.ogg --verbose" >/dev/null 2>&1 </dev/null || code=$?
log=$(tr -d '\r' <"$work/windows/ctrl.log")
if [ "$code" != 1 ]; then
    failed "Ctrl-C: exit status $code, not 1: $log"
elif ! grep -qE "^sxconvert: (cancelled; the partial output was discarded, out/cancel.ogg is unchanged|interrupted; out/cancel.ogg is complete)$" <<<"$log"; then
    failed "Ctrl-C: the tool does not say what it left: $log"
elif compgen -G "$work/windows/out/__temp__*" >/dev/null; then
    failed "Ctrl-C left a temporary file"
else
    echo "ok Ctrl-C: exit status 1; $(tail -1 <<<"$log")"
fi
if [ -f "$work/hangs" ]; then cat "$work/hangs"; fi
exit $status
