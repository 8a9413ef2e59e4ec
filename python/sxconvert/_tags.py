"""Tags and pictures of a file, as str and bytes."""

from __future__ import annotations

import ctypes
import os
from dataclasses import dataclass
from typing import Union

from . import _lib
from ._errors import ConversionError
from ._info import input_type

PathLike = Union[str, "os.PathLike[str]"]
Value = Union[str, int, list, tuple, None]

@dataclass(frozen=True)
class Picture:
    """An embedded picture."""

    description: str
    data: bytes
    mime_type: str = ""
    picture_type: int = 3  # front cover


def _fail(code: int, path: PathLike) -> ConversionError:
    lib = _lib.library()
    return ConversionError.from_code(lib.last_error() or code, path)


def tags(path: PathLike) -> dict[str, list[str]]:
    """Every tag of `path` by name, each name with its values in file order."""
    return _lib.library().tag_list(os.fspath(path))[0]


def set_tags(path: PathLike, **fields: Value) -> None:
    """Sets the tags named (a str, a number or a list of str each); a value of
    None or "" removes the tag. Other tags are kept. Names that are not Python
    identifiers go in with **{"WM/AlbumTitle": "..."}."""
    values = {name: _as_list(value) for name, value in fields.items()}
    _lib.library().write_tags(os.fspath(path), values)


def pictures(path: PathLike) -> list[Picture]:
    """The pictures embedded in `path`; for a Windows Media file also those
    of the library's own picture store (ReadWritePicture)."""
    found = _lib.library().tag_list(os.fspath(path))[1]
    if input_type(path) == "wma":
        found += [p for p in _wma_pictures(path) if all(p.data != q.data for q in found)]
    return found


def _as_list(value: Value) -> list[str]:
    if value is None or value == "":
        return []
    if isinstance(value, (list, tuple)):
        return [str(v) for v in value if v is not None and v != ""]
    return [str(value)]


# ---- The Windows Media picture store ----

def _wma_read_record(path: PathLike):  # type: ignore[no-untyped-def]
    name = _lib.Utf16(os.fspath(path))
    record = _lib.WmTagRecord(operation=0, path=name.pointer)
    status = _lib.library().dll.ReadWriteTags(ctypes.byref(record))
    return record, status


def _wma_pictures(path: PathLike) -> list[Picture]:
    lib = _lib.library()
    record, status = _wma_read_record(path)
    count = record.pictureCount
    lib.dll.ReleaseMemory(ctypes.byref(record), None)
    if status != 0:
        raise _fail(status, path)
    found: list[Picture] = []
    file_name = _lib.Utf16(os.fspath(path))
    for index in range(count):
        picture = _lib.WmPictureRecord(operation=0, pictureIndex=index, path=file_name.pointer)
        status = lib.dll.ReadWritePicture(ctypes.byref(picture))
        try:
            if status != 0:
                raise _fail(status, path)
            data = ctypes.string_at(picture.data, picture.dataLength) if picture.data else b""
            description = _lib.from_utf16(picture.description + 16) if picture.description \
                else ""
        finally:
            lib.dll.ReleaseMemory(None, ctypes.byref(picture))
        found.append(Picture(description, data, _sniff(data)))
    return found


def _sniff(data: bytes) -> str:
    if data.startswith(b"\xff\xd8\xff"):
        return "image/jpeg"
    if data.startswith(b"\x89PNG\r\n\x1a\n"):
        return "image/png"
    if data[:6] in (b"GIF87a", b"GIF89a"):
        return "image/gif"
    if data.startswith(b"BM"):
        return "image/bmp"
    if data[:4] == b"RIFF" and data[8:12] == b"WEBP":
        return "image/webp"
    return ""

