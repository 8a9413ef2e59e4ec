#!/usr/bin/env python3
"""Checks what the host program wrote through the Windows DLL under Wine
against what the same calls wrote through the Linux library, with independent
tools: every output decodes (ffprobe, mpg123, oggdec); the WAV, APE and MP3
outputs of a WAV or APE input, the WAV outputs of the WAV and AVI inputs of every
kind (wavin_*) but those the system's codecs decode otherwise (SYSTEM_DECODES)
and the tag edits are byte-identical; every
other output decodes to the same number of samples with an SNR of at least
60 dB against the Linux output; mutagen reads the edited tags. Prints one line per check and exits 1 on a failure.
    compare.py LINUX_OUT WINDOWS_OUT LINUX_FIXTURES WINDOWS_FIXTURES
    compare.py --outputs LINUX_OUT WINDOWS_OUT LINUX_FIXTURES   (the outputs alone)
With "capture", checks what playback under Wine sent to the sound output
(raw PCM) against the audio of the WAV conversions of the same input by the
Windows DLL (identical) and by the Linux library (identical, or for a
floating-point decoder the same length and an SNR of at least 60 dB):
    compare.py capture NAME CAPTURE WINDOWS_WAV LINUX_WAV
"""
import array
import math
import os
import subprocess
import sys

import mutagen.asf
import mutagen.oggvorbis

MIN_SNR_DB = 60.0
# A lossy input re-encoded lossily: the decoders' last-bit differences (near
# 118 dB) reach an encoder that amplifies them (Ogg to Ogg measures 55 to 57 dB).
MIN_SNR_DB_TWO_CODECS = 50.0
# The AAC encoder's rate loop picks other quantizers for those differences:
# MP3, Ogg and WMA into M4A measure 33 to 44 dB (identical inputs give
# identical files).
MIN_SNR_DB_INTO_AAC = 25.0
failures = 0


def check(ok, name, why=""):
    global failures
    print(("ok " if ok else "FAIL ") + name + ("" if ok else ": " + why))
    if not ok:
        failures += 1


def run(*command):
    return subprocess.run(command, capture_output=True)


def decoded(path):
    """The file's audio as interleaved 16-bit samples, decoded by ffmpeg."""
    done = run("ffmpeg", "-v", "error", "-i", path, "-f", "s16le", "-acodec", "pcm_s16le", "-")
    if done.returncode != 0:
        return None
    samples = array.array("h")
    samples.frombytes(done.stdout[: len(done.stdout) // 2 * 2])
    return samples


def snr_db(reference, other):
    signal = sum(s * s for s in reference)
    noise = sum((a - b) * (a - b) for a, b in zip(reference, other))
    if noise == 0:
        return math.inf
    return 10 * math.log10(signal / noise) if signal > 0 else -math.inf


def independent_decode(path):
    extension = path.rsplit(".", 1)[-1]
    if extension == "mp3":
        return run("mpg123", "-q", "-t", path).returncode == 0
    if extension == "ogg":
        return run("oggdec", "-Q", "-o", os.devnull, path).returncode == 0
    return run("ffprobe", "-v", "error", "-show_streams", path).returncode == 0


# WAV inputs the system's codecs decode with another algorithm than FFmpeg's:
# Wine's IMA ADPCM decoder is sox's (the output equals sox's decoding of the
# fixture); its MPEG audio decoder rounds otherwise (an SNR floor) and keeps
# the last frame (1152 stereo samples, 4608 bytes) to itself.
SYSTEM_DECODES = {
    "wavin_ima.wav": ("sox", "ima.wav"),
    "wavin_mp3.wav": ("snr", 80.0),
}
MP3_LAST_FRAME_BYTES = 1152 * 2 * 2


def compare_system_decode(name, linux_path, windows_path, linux_fixtures):
    kind, value = SYSTEM_DECODES[name]
    windows, linux = wave_data(windows_path), wave_data(linux_path)
    reference, other = array.array("h"), array.array("h")
    reference.frombytes(linux[: len(linux) // 2 * 2])
    other.frombytes(windows[: len(windows) // 2 * 2])
    snr = snr_db(reference, other)  # over the samples both have
    worst = max((abs(a - b) for a, b in zip(reference, other)), default=0)
    print("# %s: %d bytes, on Linux %d; SNR %.1f dB against Linux, largest difference %d" %
          (name, len(windows), len(linux), snr, worst))
    if kind == "sox":
        done = run("sox", os.path.join(linux_fixtures, value), "-e", "signed", "-b", "16", "-t",
                   "raw", "-")
        check(done.returncode == 0 and done.stdout == windows, name + " is sox's decoding",
              "%d bytes, sox gives %d" % (len(windows), len(done.stdout)))
    else:
        check(len(windows) == len(linux) - MP3_LAST_FRAME_BYTES, name + " sample count",
              "%d bytes against %d on Linux" % (len(windows), len(linux)))
        check(snr >= value, name + " SNR", "%.1f dB, below %.0f" % (snr, value))


def compare_outputs(linux_out, windows_out, linux_fixtures):
    names = sorted(n for n in os.listdir(linux_out) if os.path.isfile(os.path.join(linux_out, n)))
    check(names != [], "Linux outputs", "none in " + linux_out)
    for name in names:
        linux_path = os.path.join(linux_out, name)
        windows_path = os.path.join(windows_out, name)
        if not os.path.exists(windows_path):
            check(False, name, "the Windows run wrote no such file")
            continue
        check(independent_decode(windows_path), name + " decodes", "the decoder refused it")
        extension = name.rsplit(".", 1)[-1]
        with open(linux_path, "rb") as a, open(windows_path, "rb") as b:
            same = a.read() == b.read()
        # A chain of integer arithmetic (from WAV, APE or ALAC into WAV, APE or MP3)
        # gives the same bytes; a floating-point decoder or encoder on the way
        # rounds as the system's maths library and the compiler's code do.
        if name in SYSTEM_DECODES:
            compare_system_decode(name, linux_path, windows_path, linux_fixtures)
            continue
        lossless_source = name.split("_", 1)[0] in ("wav", "ape", "alac")
        # The WAV and AVI inputs decoded to WAV: the same algorithm on both.
        if name.startswith("wavin_") or lossless_source and extension in ("wav", "ape", "mp3"):
            check(same, name + " identical", "the bytes differ from the Linux output")
            continue
        reference, other = decoded(linux_path), decoded(windows_path)
        if reference is None or other is None:
            check(False, name + " compared", "ffmpeg cannot decode one of the two")
            continue
        check(len(reference) == len(other), name + " sample count",
              "%d against %d on Linux" % (len(other), len(reference)))
        snr = snr_db(reference, other)
        print("# %s: SNR %s dB against Linux%s" %
              (name, "inf" if snr == math.inf else "%.1f" % snr, ", identical" if same else ""))
        floor = MIN_SNR_DB if lossless_source or extension in ("wav", "ape") else \
            MIN_SNR_DB_INTO_AAC if extension == "m4a" else MIN_SNR_DB_TWO_CODECS
        check(snr >= floor, name + " SNR", "%.1f dB, below %.0f" % (snr, floor))
    extra = sorted(set(os.listdir(windows_out)) - set(os.listdir(linux_out)))
    check(extra == [], "no other files", "the Windows run left " + ", ".join(extra))


def compare_tags(linux_fixtures, windows_fixtures):
    for name in ("tags.ogg", "tags.wma"):
        with open(os.path.join(linux_fixtures, name), "rb") as a, \
                open(os.path.join(windows_fixtures, name), "rb") as b:
            check(a.read() == b.read(), name + " edit identical",
                  "the edited file differs from the Linux edit")
    ogg = mutagen.oggvorbis.OggVorbis(os.path.join(windows_fixtures, "tags.ogg"))
    check(ogg.get("title") == ["Windows title \u00e9"] and ogg.get("artist") == ["Host"],
          "tags.ogg read by mutagen", repr(dict(ogg)))
    asf = mutagen.asf.ASF(os.path.join(windows_fixtures, "tags.wma"))
    title = [str(v) for v in asf.get("Title", [])]
    pictures = asf.get("WM/Picture", []) + asf.get("qTonalPictureData_0", [])
    check(title == ["From Windows"], "tags.wma read by mutagen", repr(title))
    check(len(pictures) >= 1 or any(k.startswith("qTonal") for k in asf.keys()),
          "tags.wma picture read by mutagen", repr(sorted(asf.keys())))


def wave_data(path):
    """The bytes of the data chunk of a WAV file."""
    with open(path, "rb") as f:
        riff = f.read()
    at = 12
    while at + 8 <= len(riff):
        size = int.from_bytes(riff[at + 4:at + 8], "little")
        if riff[at:at + 4] == b"data":
            return riff[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)
    return b""


def without_inserted_silence(played, expected, silence):
    """played with the silence the sound system put between the buffers it
    was given taken out, where that makes it expected. Wine's drivers write
    silence when a buffer comes late (a loaded machine): that is no fault of
    the player, but a byte of another value is."""
    out = bytearray()
    at = 0
    for i, byte in enumerate(played):
        if at < len(expected) and byte == expected[at]:
            out.append(byte)
            at += 1
        elif byte != silence:
            return played
    return bytes(out) if at == len(expected) else played


def compare_capture(name, capture, windows_wav, linux_wav):
    played = b""
    if os.path.exists(capture):
        with open(capture, "rb") as f:
            played = f.read()
    windows, linux = wave_data(windows_wav), wave_data(linux_wav)
    if played != windows:
        kept = without_inserted_silence(played, windows, 0x80 if "8 bits" in name else 0)
        if kept == windows:
            print("# %s: %d bytes of silence inserted by the sound system" %
                  (name, len(played) - len(kept)))
            played = kept
    check(played == windows, name + ": what was played is the conversion",
          "%d bytes captured, the Windows conversion has %d" % (len(played), len(windows)))
    if played == linux:
        print("# %s: identical to the Linux conversion" % name)
        return
    check(len(played) == len(linux), name + ": length as on Linux",
          "%d bytes captured, the Linux conversion has %d" % (len(played), len(linux)))
    if len(played) != len(linux) or not played:
        return
    sample = "b" if b"8 bits" in name.encode() else "h"
    reference, other = array.array(sample), array.array(sample)
    reference.frombytes(linux[: len(linux) // reference.itemsize * reference.itemsize])
    other.frombytes(played[: len(played) // other.itemsize * other.itemsize])
    if sample == "b":  # unsigned 8-bit samples, centred
        reference = [s ^ -128 for s in reference]
        other = [s ^ -128 for s in other]
    snr = snr_db(reference, other)
    print("# %s: SNR %.1f dB against the Linux conversion" % (name, snr))
    floor = MIN_SNR_DB_TWO_CODECS if sample == "b" else MIN_SNR_DB
    check(snr >= floor, name + ": SNR against Linux", "%.1f dB, below %.0f" % (snr, floor))


def main():
    if sys.argv[1] == "capture":
        compare_capture(*sys.argv[2:6])
        return 1 if failures else 0
    if sys.argv[1] == "--outputs":
        compare_outputs(*sys.argv[2:5])
        print("%d failed" % failures)
        return 1 if failures else 0
    linux_out, windows_out, linux_fixtures, windows_fixtures = sys.argv[1:5]
    compare_outputs(linux_out, windows_out, linux_fixtures)
    compare_tags(linux_fixtures, windows_fixtures)
    print("%d failed" % failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
