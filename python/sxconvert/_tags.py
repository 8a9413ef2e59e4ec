"""Tags and pictures of a file, as str and bytes."""

from __future__ import annotations

import ctypes
import os
from dataclasses import dataclass
from typing import Optional, Union

from . import _lib
from ._errors import ConversionError
from ._info import input_type

PathLike = Union[str, "os.PathLike[str]"]
Value = Union[str, int, list, tuple, None]

# The fields of the Ogg comment record, by their comment names.
_OGG_FIELDS = ("TITLE", "ARTIST", "ALBUM", "DATE", "GENRE", "COMMENT")
_OGG_RECORD = ("title", "artist", "album", "year", "genre", "comment")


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
    lib = _lib.library()
    if lib.read_tag_list is not None:
        return lib.tag_list(os.fspath(path))[0]
    kind = input_type(path)
    if kind == "ogg":
        return _ogg_read(path)
    if kind == "wma":
        return _wma_read(path)
    raise ConversionError(f"{os.fspath(path)}: this library reads tags of Ogg Vorbis and "
                          "Windows Media files only")


def set_tags(path: PathLike, **fields: Value) -> None:
    """Sets the tags named (a str, a number or a list of str each); a value of
    None or "" removes the tag. Other tags are kept. Names that are not Python
    identifiers go in with **{"WM/AlbumTitle": "..."}."""
    values = {name: _as_list(value) for name, value in fields.items()}
    lib = _lib.library()
    if lib.write_tag_list is not None:
        lib.write_tags(os.fspath(path), values)
        return
    kind = input_type(path)
    if kind == "ogg":
        _ogg_write(path, values)
    elif kind == "wma":
        _wma_write(path, values)
    else:
        raise ConversionError(f"{os.fspath(path)}: this library writes tags of Ogg Vorbis and "
                              "Windows Media files only")


def pictures(path: PathLike) -> list[Picture]:
    """The pictures embedded in `path`; for a Windows Media file also those
    of the library's own picture store (ReadWritePicture)."""
    lib = _lib.library()
    found = lib.tag_list(os.fspath(path))[1] if lib.read_tag_list is not None else []
    if input_type(path) == "wma":
        found += [p for p in _wma_pictures(path) if all(p.data != q.data for q in found)]
    return found


def _as_list(value: Value) -> list[str]:
    if value is None or value == "":
        return []
    if isinstance(value, (list, tuple)):
        return [str(v) for v in value if v is not None and v != ""]
    return [str(value)]


# ---- Ogg Vorbis, through the comment record ----

def _ogg_record(path: PathLike, operation: int):  # type: ignore[no-untyped-def]
    name = _lib.Utf16(os.fspath(path))
    record = _lib.OggTagRecord(operation=operation, path=name.pointer)
    buffers = [_lib.text_buffer(4092) for _ in _OGG_RECORD]
    for field, buffer in zip(_OGG_RECORD, buffers):
        setattr(record, field, ctypes.addressof(buffer))
    return record, name, buffers


def _ogg_read(path: PathLike) -> dict[str, list[str]]:
    record, _name, buffers = _ogg_record(path, 0)
    status = _lib.library().dll.ReadWriteOggTags(ctypes.byref(record))
    if status != 0:
        raise _fail(status, path)
    found: dict[str, list[str]] = {}
    for field, buffer in zip(_OGG_FIELDS, buffers):
        text = _lib.from_utf16(ctypes.addressof(buffer), 4092)
        if text:
            found[field] = [text]
    if record.trackNumber:
        found["TRACKNUMBER"] = [str(record.trackNumber)]
    return found


def _ogg_write(path: PathLike, values: dict[str, list[str]]) -> None:
    current = _ogg_read(path)
    for name, texts in values.items():
        key = name.upper()
        if key not in _OGG_FIELDS and key != "TRACKNUMBER":
            raise ConversionError(f"{os.fspath(path)}: {name} cannot be written by this "
                                  "library version (title, artist, album, date, genre, "
                                  "comment and tracknumber can)")
        current[key] = texts
    record, _name, _buffers = _ogg_record(path, 1)
    keep = []
    for field, key in zip(_OGG_RECORD, _OGG_FIELDS):
        text = current.get(key, [""])
        keep.append(_lib.Utf16(text[0] if text else ""))
        setattr(record, field, keep[-1].pointer)
    track = current.get("TRACKNUMBER", [])
    record.trackNumber = int(track[0].split("/")[0]) if track and track[0].split("/")[0] \
        .isdigit() else 0
    status = _lib.library().dll.ReadWriteOggTags(ctypes.byref(record))
    if status != 0:
        raise _fail(status, path)


# ---- Windows Media, through the attribute record ----

def _wma_read_record(path: PathLike):  # type: ignore[no-untyped-def]
    name = _lib.Utf16(os.fspath(path))
    record = _lib.WmTagRecord(operation=0, path=name.pointer)
    status = _lib.library().dll.ReadWriteTags(ctypes.byref(record))
    return record, status


def _wma_read(path: PathLike) -> dict[str, list[str]]:
    lib = _lib.library()
    record, status = _wma_read_record(path)
    try:
        if status != 0:
            raise _fail(status, path)
        names = _lib.utf16_list(record.names, record.attributeCount)
        values = _lib.utf16_list(record.values, record.attributeCount)
    finally:
        lib.dll.ReleaseMemory(ctypes.byref(record), None)
    found: dict[str, list[str]] = {}
    for name, value in zip(names, values):
        if name:
            found.setdefault(name, []).append(value)
    return found


def _wma_write(path: PathLike, values: dict[str, list[str]]) -> None:
    names = b""
    texts = b""
    for name, value in values.items():
        names += name.encode("utf-16-le") + b"\0\0"
        texts += (value[0] if value else "").encode("utf-16-le") + b"\0\0"
    name_buffer = ctypes.create_string_buffer(names, len(names) + 2)
    text_buffer = ctypes.create_string_buffer(texts, len(texts) + 2)
    file_name = _lib.Utf16(os.fspath(path))
    record = _lib.WmTagRecord(operation=1, path=file_name.pointer,
                              attributeCount=len(values),
                              names=ctypes.addressof(name_buffer),
                              values=ctypes.addressof(text_buffer), trackNumber=-1)
    status = _lib.library().dll.ReadWriteTags(ctypes.byref(record))
    if status != 0:
        raise _fail(status, path)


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

