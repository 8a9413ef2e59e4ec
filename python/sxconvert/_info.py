"""What an input file holds."""

from __future__ import annotations

import errno
import os
import shutil
import sys
import tempfile
import warnings
from dataclasses import dataclass
from pathlib import Path
from typing import Any, Optional, Union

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
    """The input type ("wav", "ogg", ...) the library gives the name: that of
    the format whose suffix ends it."""
    found = _lib.library().format_of_name(os.fspath(path))
    return found.name if found is not None and found.input_type else None


def type_title(name: str) -> str:
    """The name of a type for a user: "Ogg Vorbis"."""
    found = _lib.library().format_named(name)
    return found.title if found is not None else name


def _read_by_name_as(path: PathLike, kind: str) -> bool:
    """Whether the library reads the file by its own name as `kind` (a .ogg
    file that holds Opus: the name is no mistake)."""
    found = _lib.library().input_info(os.fspath(path))
    return found is not None and found.type == kind


def read_type(path: PathLike) -> tuple[Optional[str], Optional[str]]:
    """The input type `path` is read as, what it holds before what its name
    says (None when neither tells), and a warning when the two differ."""
    named = input_type(path)
    held = _lib.library().content_type(os.fspath(path))
    if held and named and held != named and not _read_by_name_as(path, held):
        return held, (f"{os.fspath(path)} holds {type_title(held)}, not {type_title(named)} "
                      f"as its name says; it is read as {type_title(held)}")
    return held or named, None


def _warn(text: str) -> None:
    """warnings.warn, shown at the line of the first caller outside the package."""
    level = 2
    frame = sys._getframe(1)
    here = os.path.dirname(os.path.abspath(__file__))
    while frame.f_back is not None and \
            os.path.dirname(os.path.abspath(frame.f_code.co_filename)) == here:
        frame = frame.f_back
        level += 1
    warnings.warn(text, UserWarning, stacklevel=level)


class Readable:
    """The name the library reads `path` by what it holds: `path`, or a link
    named for its type in a private temporary folder when its name says
    another (the library goes by the name). `open` warns of the difference."""

    def __init__(self, path: PathLike, *, warn: bool = True) -> None:
        self._path = path
        self._warn = warn
        self._scratch: Optional[str] = None

    def open(self) -> Path:
        kind, warning = read_type(self._path)
        if warning and self._warn:
            _warn(warning)
        if kind is None or input_type(self._path) == kind:
            return Path(self._path)
        self._scratch = tempfile.mkdtemp(prefix="sxconvert-")
        link = Path(self._scratch) / f"in.{kind}"
        try:
            os.symlink(os.path.abspath(self._path), link)
        except OSError as error:
            self.close()
            raise OSError(error.errno, f"cannot link it into a temporary folder: "
                          f"{error.strerror}", os.fspath(self._path)) from None
        return link

    def close(self) -> None:
        if self._scratch is not None:
            shutil.rmtree(self._scratch, ignore_errors=True)
            self._scratch = None

    def __enter__(self) -> Path:
        return self.open()

    def __exit__(self, *_exc: Any) -> None:
        self.close()


def info(path: PathLike, *, missing_ok: bool = False) -> Optional[InputInfo]:
    """The format of `path`, by what it holds (with a warning when its name
    says another type). Raises `FileNotFoundError` for a missing file and
    `ConversionError` when the file cannot be read as its type (or returns
    None with `missing_ok`)."""
    return describe(path, missing_ok=missing_ok)


def describe(path: PathLike, *, missing_ok: bool = False,
             warn: bool = True) -> Optional[InputInfo]:
    """`info`, with the warning left out when `warn` is false."""
    from ._errors import ConversionError

    if not missing_ok and not os.path.exists(path):
        raise FileNotFoundError(errno.ENOENT, os.strerror(errno.ENOENT), os.fspath(path))
    lib = _lib.library()
    with Readable(path, warn=warn) as name:
        found = lib.input_info(os.fspath(name)) if input_type(name) else None
        code = (lib.last_error() or -1) if found is None else 0
    if found is None and not missing_ok:
        raise ConversionError.from_code(code, path) if code != -1 else ConversionError(
            f"{os.fspath(path)}: not a readable WAV, MP3, WMA, Ogg Vorbis, APE, M4A or Opus "
            "file")
    return found
