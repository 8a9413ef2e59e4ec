"""The package's type names and suffixes are the library's list of formats:
every suffix of it is written as its format, read back, and tagged, and a
name of no format is refused."""

from __future__ import annotations

import ctypes
from pathlib import Path

import pytest

import sxconvert
from sxconvert import _lib

from conftest import run, tone

CODECS = {"wav": "pcm_s16le", "mp3": "mp3", "ogg": "vorbis", "wma": "wmav2", "ape": "ape",
          "flac": "flac", "m4a": "aac", "aiff": "pcm_s16be", "opus": "opus"}


def library_formats() -> list[tuple[str, list[str]]]:
    """(name, suffixes) of each format, read straight from SXGetFormatInfo."""
    found = []
    get = _lib.library().dll.SXGetFormatInfo
    get.argtypes = [ctypes.c_int32, ctypes.POINTER(_lib.SXFormatInfo)]
    index = 0
    while True:
        record = _lib.SXFormatInfo(structSize=ctypes.sizeof(_lib.SXFormatInfo))
        if get(index, ctypes.byref(record)) != 0:
            return found
        name = _lib.from_utf16(ctypes.addressof(record.name))
        found.append((name, _lib.from_utf16(ctypes.addressof(record.suffixes)).split()))
        index += 1


def test_every_suffix_is_written_read_and_tagged_as_its_format(tmp_path: Path) -> None:
    source = tone(tmp_path / "tone.wav", 0.5)
    cases = [(name, s) for name, suffixes in library_formats() for s in suffixes]
    assert {s for _, s in cases} >= {"wav", "mp3", "wma", "asf", "wmv", "ogg", "oga", "ape"}
    for name, suffix in cases:
        out = tmp_path / f"out.{suffix}"
        sxconvert.convert(source, out, overwrite=True)
        codec = run("ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                    "stream=codec_name", "-of", "csv=p=0", str(out)).strip()
        assert codec == CODECS[name], suffix
        assert sxconvert.info(out).type == name, suffix
        sxconvert.convert(out, tmp_path / f"back.{suffix}.wav", overwrite=True)
        sxconvert.set_tags(out, TITLE="one")
        assert sxconvert.tags(out)["TITLE"] == ["one"], suffix


def test_a_name_of_no_format_is_refused(tmp_path: Path) -> None:
    source = tone(tmp_path / "tone.wav", 0.2)
    with pytest.raises(ValueError):
        sxconvert.convert(source, tmp_path / "out.wave")
