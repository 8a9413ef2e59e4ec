#!/usr/bin/env python3
"""Converts a fixed set of inputs into every output type with a range of
settings through two builds of the library, and compares the outputs byte for
byte (the Ogg serial number and the ASF file ID and creation time, which are
random or the clock's by design, are set to zero in both before comparing).

    bench/same_outputs.py BEFORE_LIB_DIR AFTER_LIB_DIR

Each LIB_DIR holds libsxconvert.so, its FFmpeg module and lame_enc.so (a
build's lib/ folder). Prints the count of conversions compared and every one
that differs; exits 1 when one differs or fails in one build only.
"""

from __future__ import annotations

import ctypes
import hashlib
import os
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

OUTPUT_WMA, OUTPUT_WAV, OUTPUT_WAV_FLOAT, OUTPUT_APE, OUTPUT_MP3, OUTPUT_OGG = 0, 1, 3, 7, 0x50, 0x674F
HIGH_QUALITY_RESAMPLE = 4


class ConvertFormat(ctypes.Structure):
    _fields_ = [("outputType", ctypes.c_uint16), ("nChannels", ctypes.c_uint16),
                ("nSamplesPerSec", ctypes.c_uint32), ("nAvgBytesPerSec", ctypes.c_uint32),
                ("nBlockAlign", ctypes.c_uint16), ("wBitsPerSample", ctypes.c_uint16),
                ("cbSize", ctypes.c_uint16)]


class ConvertParams(ctypes.Structure):
    _fields_ = [("inputName", ctypes.c_void_p), ("outputName", ctypes.c_void_p),
                ("format", ConvertFormat), ("bitrate", ctypes.c_uint32),
                ("mp3Mode", ctypes.c_uint16), ("reserved1", ctypes.c_uint8 * 6),
                ("oggMinBitrate", ctypes.c_uint32), ("oggMaxBitrate", ctypes.c_uint32),
                ("vbrEnabled", ctypes.c_uint8), ("reserved2", ctypes.c_uint8 * 3),
                ("vbrMinBitrate", ctypes.c_uint32), ("vbrMaxBitrate", ctypes.c_uint32),
                ("vbrQuality", ctypes.c_uint32), ("mp3TrailingBytes", ctypes.c_uint32),
                ("flags", ctypes.c_uint8)]


def utf16(text: str):
    return ctypes.create_string_buffer((text + "\0").encode("utf-16-le"))


# name: (output type, channels, rate, nAvgBytesPerSec, bits, extra fields, flags)
OUTPUTS = {
    "wav-44k-2-16": (OUTPUT_WAV, 2, 44100, 0, 16, {}, 0),
    "wav-48k-1-24": (OUTPUT_WAV, 1, 48000, 0, 24, {}, 0),
    "wav-22k-2-8-hq": (OUTPUT_WAV, 2, 22050, 0, 8, {}, HIGH_QUALITY_RESAMPLE),
    "wav-96k-0-32-hq": (OUTPUT_WAV, 0, 96000, 0, 32, {}, HIGH_QUALITY_RESAMPLE),
    "wavf-44k-2-32": (OUTPUT_WAV_FLOAT, 2, 44100, 0, 32, {}, 0),
    "wavf-32k-1-64": (OUTPUT_WAV_FLOAT, 1, 32000, 0, 64, {}, 0),
    "mp3-cbr128": (OUTPUT_MP3, 0, 44100, 0, 16, {"bitrate": 128, "mp3Mode": 1}, 0),
    "mp3-mono64": (OUTPUT_MP3, 3, 22050, 0, 16, {"bitrate": 64, "mp3Mode": 3}, 0),
    "mp3-vbr": (OUTPUT_MP3, 0, 48000, 0, 16,
                {"vbrEnabled": 1, "vbrMinBitrate": 32, "vbrMaxBitrate": 320, "vbrQuality": 2,
                 "mp3Mode": 0}, HIGH_QUALITY_RESAMPLE),
    "ogg-q4": (OUTPUT_OGG, 2, 44100, 4, 16, {}, 0),
    "ogg-q9-mono": (OUTPUT_OGG, 1, 48000, 9, 16, {}, HIGH_QUALITY_RESAMPLE),
    "ogg-managed": (OUTPUT_OGG, 2, 44100, 0, 16,
                    {"bitrate": 128000, "oggMinBitrate": 96000, "oggMaxBitrate": 192000}, 0),
    "wma-128": (OUTPUT_WMA, 2, 44100, 128, 16, {}, 0),
    "wma-64-mono": (OUTPUT_WMA, 1, 32000, 64, 16, {}, 0),
    "ape-2000": (OUTPUT_APE, 2, 44100, 2000, 16, {}, 0),
    "ape-5000-24": (OUTPUT_APE, 1, 48000, 5000, 24, {}, 0),
    "ape-1000-0ch": (OUTPUT_APE, 0, 22050, 1000, 8, {}, 0),
}
SUFFIX = {OUTPUT_WAV: "wav", OUTPUT_WAV_FLOAT: "wav", OUTPUT_MP3: "mp3", OUTPUT_OGG: "ogg",
          OUTPUT_WMA: "wma", OUTPUT_APE: "ape"}


def run(*command: str) -> None:
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_inputs(folder: Path, lib_dir: Path) -> list[Path]:
    tone = ["synth", "1.5", "sine", "440", "sine", "660"]
    run("sox", "-n", "-r", "44100", "-b", "16", "-c", "2", str(folder / "s16.wav"), *tone)
    run("sox", "-n", "-r", "48000", "-b", "24", "-c", "1", str(folder / "m24.wav"), "synth",
        "1.2", "sine", "300-3000")
    run("sox", "-n", "-r", "22050", "-e", "floating-point", "-b", "32", "-c", "2",
        str(folder / "f32.wav"), *tone)
    run("sox", "-n", "-r", "8000", "-e", "u-law", "-c", "1", str(folder / "ulaw.wav"), "synth",
        "1", "sine", "500")
    run("lame", "--quiet", "-b", "160", str(folder / "s16.wav"), str(folder / "in.mp3"))
    run("lame", "--quiet", "-m", "m", "-b", "64", str(folder / "m24.wav"),
        str(folder / "mono.mp3"))
    run("oggenc", "-Q", "-q", "3", "-o", str(folder / "in.ogg"), str(folder / "s16.wav"))
    run("ffmpeg", "-v", "error", "-y", "-i", str(folder / "s16.wav"), "-c:a", "wmav2", "-b:a",
        "128k", str(folder / "in.wma"))
    # APE input through the library of the first build, the same file for both.
    convert(lib_dir, folder / "s16.wav", folder / "in.ape", OUTPUTS["ape-2000"])
    return [folder / n for n in ("s16.wav", "m24.wav", "f32.wav", "ulaw.wav", "in.mp3",
                                 "mono.mp3", "in.ogg", "in.wma", "in.ape")]


_libraries: dict[Path, ctypes.CDLL] = {}


def convert(lib_dir: Path, source: Path, target: Path, setting) -> int:
    lib = _libraries.get(lib_dir)
    if lib is None:
        lib = ctypes.CDLL(str(lib_dir / "libsxconvert.so"))
        _libraries[lib_dir] = lib
    kind, channels, rate, avg, bits, extra, flags = setting
    params = ConvertParams()
    name_in, name_out = utf16(str(source)), utf16(str(target))
    params.inputName = ctypes.cast(name_in, ctypes.c_void_p)
    params.outputName = ctypes.cast(name_out, ctypes.c_void_p)
    params.format.outputType = kind
    params.format.nChannels = channels
    params.format.nSamplesPerSec = rate
    params.format.nAvgBytesPerSec = avg
    params.format.wBitsPerSample = bits
    for field, value in extra.items():
        setattr(params, field, value)
    params.flags = flags
    encoders = utf16(str(lib_dir) + "/")
    return lib.SXConvertFile(ctypes.byref(params), encoders)


def normalised(path: Path) -> bytes:
    data = bytearray(path.read_bytes())
    if data[:4] == b"OggS":
        at = 0
        while at + 27 <= len(data) and data[at:at + 4] == b"OggS":
            segments = data[at + 26]
            size = 27 + segments + sum(data[at + 27:at + 27 + segments])
            data[at + 14:at + 18] = bytes(4)  # serial number
            data[at + 22:at + 26] = bytes(4)  # checksum, which covers it
            at += size
    file_properties = bytes.fromhex("a1dcab8c47a9cf118ee400c00c205365")
    data_object = bytes.fromhex("3626b2758e66cf11a6d900aa0062ce6c")
    at = data.find(file_properties)
    if at >= 0:
        data[at + 24:at + 40] = bytes(16)  # file ID
        data[at + 48:at + 56] = bytes(8)  # creation time
    simple_index = bytes.fromhex("90080033b1e5cf1189f400a0c90349cb")
    for guid in (data_object, simple_index):
        at = data.find(guid)
        if at >= 0:
            data[at + 24:at + 40] = bytes(16)  # file ID
    return bytes(data)


def run_all(lib_dir: Path, inputs: list[Path], out: Path) -> dict[str, str]:
    results = {}
    for source in inputs:
        for name, setting in OUTPUTS.items():
            target = out / f"{source.name}.{name}.{SUFFIX[setting[0]]}"
            status = convert(lib_dir, source, target, setting)
            results[target.name] = (hashlib.sha256(normalised(target)).hexdigest()
                                    if status == 0 and target.exists() else f"failed {status}")
    return results


def main() -> int:
    if len(sys.argv) == 5 and sys.argv[1] == "--one":
        # One build in a process of its own: LIB_DIR INPUTS_DIR OUT_DIR.
        lib_dir, inputs_dir, out = (Path(a).resolve() for a in sys.argv[2:])
        inputs = sorted(p for p in inputs_dir.iterdir() if p.is_file())
        for name, digest in sorted(run_all(lib_dir, inputs, out).items()):
            print(name, digest)
        return 0
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    before, after = (Path(a).resolve() for a in sys.argv[1:])
    with tempfile.TemporaryDirectory(prefix="same-outputs-") as scratch:
        root = Path(scratch)
        inputs = root / "inputs"
        inputs.mkdir()
        make_inputs(inputs, before)
        digests = []
        for lib_dir, name in ((before, "before"), (after, "after")):
            out = root / name
            out.mkdir()
            env = dict(os.environ, LD_LIBRARY_PATH=str(lib_dir))
            listing = subprocess.run([sys.executable, __file__, "--one", str(lib_dir), str(inputs),
                                      str(out)], check=True, capture_output=True, text=True,
                                     env=env).stdout
            digests.append(dict(line.split(" ", 1) for line in listing.splitlines()))
    differing = [n for n in digests[0] if digests[0][n] != digests[1].get(n)]
    failed = [n for n in digests[0] if digests[0][n].startswith("failed")]
    for name in differing:
        print(f"differs: {name}: {digests[0][name]} / {digests[1].get(name)}")
    print(f"{len(digests[0])} conversions compared, {len(digests[0]) - len(differing)} identical, "
          f"{len(differing)} differ; {len(failed)} fail in both builds alike")
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main())
