"""What an input file holds."""

from __future__ import annotations

import ctypes
import os
import struct
from dataclasses import dataclass
from pathlib import Path
from typing import Optional, Union

from . import _lib

PathLike = Union[str, "os.PathLike[str]"]


@dataclass(frozen=True)
class InputInfo:
    """The format of an input as the library's probes see it; a field the
    probe cannot tell is None."""

    type: str
    sample_rate: Optional[int]
    channels: Optional[int]
    bits: Optional[int]
    duration_ms: Optional[int]


def input_type(path: PathLike) -> Optional[str]:
    """The input type the library gives the name (its last three letters)."""
    last = os.fspath(path)[-3:].lower()
    return last if last in ("wav", "mp3", "wma", "ogg", "ape") else None


def info(path: PathLike, *, missing_ok: bool = False) -> Optional[InputInfo]:
    """The format of `path`. Raises `ConversionError` when the file cannot be
    read as its type (or returns None with `missing_ok`)."""
    from ._errors import ConversionError

    kind = input_type(path)
    found = _probe(path, kind) if kind else None
    if found is None and not missing_ok:
        lib = _lib.library()
        code = lib.last_error() or -1
        raise ConversionError.from_code(code, path) if code != -1 else ConversionError(
            f"{os.fspath(path)}: not a readable WAV, MP3, WMA, Ogg Vorbis or APE file")
    return found


def _probe(path: PathLike, kind: str) -> Optional[InputInfo]:
    lib = _lib.library()
    if lib.get_input_info is not None:
        return lib.input_info(os.fspath(path))
    if kind == "ogg":
        return _ogg_info(path)
    if kind == "wma":
        return _wma_info(path)
    if kind == "wav":
        return _wav_info(path)
    return InputInfo(kind, None, None, None, None) if Path(path).is_file() else None


def _ogg_info(path: PathLike) -> Optional[InputInfo]:
    lib = _lib.library()
    name = _lib.Utf16(os.fspath(path))
    record = _lib.OggTagRecord(operation=0, path=name.pointer)
    buffers = [_lib.text_buffer(4092) for _ in range(6)]
    (record.title, record.artist, record.album, record.year, record.genre,
     record.comment) = [ctypes.addressof(b) for b in buffers]
    if lib.dll.ReadWriteOggTags(ctypes.byref(record)) != 0:
        return None
    return InputInfo("ogg", record.sampleRate, record.channels, 16,
                     record.durationSeconds * 1000)


def _wma_info(path: PathLike) -> Optional[InputInfo]:
    lib = _lib.library()
    name = _lib.Utf16(os.fspath(path))
    record = _lib.WmTagRecord(operation=3, path=name.pointer)
    if lib.dll.ReadWriteTags(ctypes.byref(record)) != 0:
        return None
    lib.dll.ReleaseMemory(ctypes.byref(record), None)
    return InputInfo("wma", record.sampleRate, record.channels, 16, record.duration // 10000)


def _wav_info(path: PathLike) -> Optional[InputInfo]:
    # A RIFF walk for the fmt and data chunks.
    try:
        with open(path, "rb") as f:
            head = f.read(12)
            if len(head) < 12 or head[:4] != b"RIFF" or head[8:12] != b"WAVE":
                return None
            rate = channels = bits = byte_rate = None
            while True:
                chunk = f.read(8)
                if len(chunk) < 8:
                    return None
                tag, size = chunk[:4], struct.unpack("<I", chunk[4:])[0]
                if tag == b"fmt ":
                    fmt = f.read(size + (size & 1))
                    if len(fmt) < 16:
                        return None
                    _, channels, rate, byte_rate, _, bits = struct.unpack("<HHIIHH", fmt[:16])
                elif tag == b"data":
                    if not byte_rate:
                        return None
                    return InputInfo("wav", rate, channels, bits, size * 1000 // byte_rate)
                else:
                    f.seek(size + (size & 1), os.SEEK_CUR)
    except OSError:
        return None
