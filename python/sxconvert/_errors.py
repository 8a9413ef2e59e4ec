"""The exceptions of the package."""

from __future__ import annotations

import os
from typing import Union


class Error(Exception):
    """Base of the errors this package raises."""


class ConversionError(Error):
    """A conversion or a tag call failed; `code` is the library's status code
    (an HRESULT) and `text` says what it means."""

    def __init__(self, message: str, code: int = -1, text: str = "") -> None:
        super().__init__(message)
        self.code = code
        self.text = text

    @classmethod
    def from_code(cls, code: int, path: Union[str, "os.PathLike[str]"],
                  output: Union[str, "os.PathLike[str]", None] = None) -> "ConversionError":
        from ._lib import library

        text = library().error_text(code) if code not in (0, -1) else "the conversion failed"
        where = f"{os.fspath(path)} into {os.fspath(output)}" if output is not None \
            else os.fspath(path)
        return cls(f"{where}: {text}", code, text)


class Cancelled(Error):
    """The conversion was cancelled; nothing was written."""

    def __init__(self, message: str, code: int = 1) -> None:
        super().__init__(message)
        self.code = code


class Busy(Error):
    """Another conversion runs in this process (one at a time per process)."""
