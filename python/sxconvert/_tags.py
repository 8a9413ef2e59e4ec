"""Tags and pictures of a file, as str and bytes."""

from __future__ import annotations

import ctypes
import errno
import os
from dataclasses import dataclass
from typing import Iterable, Union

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
    # Kept in a Windows Media file's own picture store (ReadWritePicture)
    # rather than with its tags.
    stored: bool = False


def _fail(code: int, path: PathLike) -> ConversionError:
    lib = _lib.library()
    return ConversionError.from_code(lib.last_error() or code, path)


def _existing(path: PathLike) -> str:
    name = os.fspath(path)
    if not os.path.exists(name):
        raise FileNotFoundError(errno.ENOENT, os.strerror(errno.ENOENT), name)
    return name


def tags(path: PathLike) -> dict[str, list[str]]:
    """Every tag of `path` by name, each name with its values in file order."""
    return _lib.library().tag_list(_existing(path))[0]


def set_tags(path: PathLike, **fields: Value) -> None:
    """Sets the tags named (a str, a number or a list of str each); a value of
    None or "" removes the tag. Other tags are kept. Names that are not Python
    identifiers go in with **{"WM/AlbumTitle": "..."}."""
    values = {name: _as_list(value) for name, value in fields.items()}
    _lib.library().write_tags(_existing(path), values)


def pictures(path: PathLike) -> list[Picture]:
    """The pictures embedded in `path`; for a Windows Media file also those
    of the library's own picture store (ReadWritePicture), after the others
    and marked `stored`, as `sxconvert picture FILE list` numbers them."""
    found = _lib.library().tag_list(_existing(path))[1]
    if input_type(path) == "wma":
        found += _wma_pictures(path)
    return found


IMAGE_TYPES = ("image/jpeg", "image/png", "image/gif", "image/bmp")


def set_pictures(path: PathLike, new: Iterable[Picture]) -> None:
    """Makes `new` the pictures of `path` kept with its tags (ID3v2 APIC,
    Ogg METADATA_BLOCK_PICTURE, WM/Picture, APE cover art); its tags stay, and
    so do the pictures of a Windows Media picture store (those marked
    `stored` in `new` are left there). Each picture must hold a JPEG, PNG,
    GIF or BMP image (ValueError otherwise); an empty `mime_type` is taken
    from its bytes. An APE file holds one front cover, one back cover and one
    other picture at most."""
    name = _existing(path)
    kept = []
    for p in new:
        if p.stored:
            continue
        kind = _sniff(p.data)
        if kind not in IMAGE_TYPES:
            raise ValueError(f"a picture for {name} ({p.description or 'no description'}, "
                             f"{len(p.data)} bytes) is not a JPEG, PNG, GIF or BMP image; "
                             f"{name} is unchanged")
        kept.append(Picture(p.description, p.data, p.mime_type or kind, p.picture_type))
    if input_type(name) == "ape":
        kinds = [p.picture_type if p.picture_type in (3, 4) else 0 for p in kept]
        if len(set(kinds)) != len(kinds):
            raise ValueError(f"{name}: an APE tag holds one front cover, one back cover and one "
                             f"other picture at most; {name} is unchanged")
    old = _lib.library().tag_list(name)[1]
    _lib.library().write_pictures(name, {p.picture_type for p in old}, kept)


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
    count = record.pictureCount if status == 0 else 0
    # The descriptions as the library lists them, one text after another.
    descriptions = []
    at = record.pictureDescriptions
    for _ in range(count if at else 0):
        text = _lib.from_utf16(at)
        descriptions.append(text)
        at += 2 * (len(text.encode("utf-16-le")) // 2 + 1)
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
        finally:
            lib.dll.ReleaseMemory(None, ctypes.byref(picture))
        description = descriptions[index] if index < len(descriptions) else ""
        found.append(Picture(description, data, _sniff(data), stored=True))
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

