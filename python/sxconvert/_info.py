"""What an input file holds."""

from __future__ import annotations

import errno
import os
from dataclasses import dataclass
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


# The names of the input types for a user, as the command-line tool gives them.
TYPE_TITLES = {"wav": "WAV", "mp3": "MP3", "ogg": "Ogg Vorbis", "wma": "Windows Media Audio",
               "ape": "APE"}


def read_type(path: PathLike) -> tuple[Optional[str], Optional[str]]:
    """The input type `path` is read as, what it holds before what its name
    says (None when neither tells), and a warning when the two differ."""
    named = input_type(path)
    held = _lib.library().content_type(os.fspath(path))
    if held and named and held != named:
        return held, (f"{os.fspath(path)} holds {TYPE_TITLES[held]}, not {TYPE_TITLES[named]} "
                      f"as its name says; it is read as {TYPE_TITLES[held]}")
    return held or named, None


def info(path: PathLike, *, missing_ok: bool = False) -> Optional[InputInfo]:
    """The format of `path`. Raises `FileNotFoundError` for a missing file and
    `ConversionError` when the file cannot be read as its type (or returns
    None with `missing_ok`)."""
    from ._errors import ConversionError

    if not missing_ok and not os.path.exists(path):
        raise FileNotFoundError(errno.ENOENT, os.strerror(errno.ENOENT), os.fspath(path))
    kind = input_type(path)
    found = _probe(path, kind) if kind else None
    if found is None and not missing_ok:
        lib = _lib.library()
        code = lib.last_error() or -1
        raise ConversionError.from_code(code, path) if code != -1 else ConversionError(
            f"{os.fspath(path)}: not a readable WAV, MP3, WMA, Ogg Vorbis or APE file")
    return found


def _probe(path: PathLike, kind: str) -> Optional[InputInfo]:
    del kind  # the library decides the type by the name as well
    return _lib.library().input_info(os.fspath(path))
