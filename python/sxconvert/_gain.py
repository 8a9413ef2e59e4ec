"""Loudness: measuring files and writing their loudness tags."""

from __future__ import annotations

import ctypes
import os
from dataclasses import dataclass
from pathlib import Path
from typing import Iterable, Optional, Union

from . import _lib
from ._errors import ConversionError

PathLike = Union[str, "os.PathLike[str]"]


@dataclass(frozen=True)
class Loudness:
    """The EBU R128 loudness of a file (or of an album, whose `path` is None):
    integrated loudness in LUFS (-inf for silence), the highest true peak
    (1.0 is full scale) and the gain in dB that its tags give (to -18 LUFS,
    Opus's own tags to -23)."""

    path: Optional[Path]
    integrated: float
    true_peak: float
    gain: float


@dataclass(frozen=True)
class GainReport:
    tracks: list[Loudness]
    album: Optional[Loudness]


def _record() -> _lib.SXLoudness:
    return _lib.SXLoudness(structSize=ctypes.sizeof(_lib.SXLoudness))


def gain(files: Iterable[PathLike], album: bool = False, threads: int = 0,
         write: bool = True) -> GainReport:
    """Measures the files (several at once on `threads`; 0: all cores) and,
    with `write`, writes their ReplayGain 2.0 tags (REPLAYGAIN_TRACK_GAIN and
    _PEAK; with `album` also REPLAYGAIN_ALBUM_GAIN and _PEAK over all of them;
    Opus files their R128 tags), keeping every other tag. A file that cannot
    be measured raises ConversionError (FileNotFoundError when it is missing)
    before any file is changed."""
    paths = [Path(f) for f in files]
    for p in paths:
        if not p.exists():
            raise FileNotFoundError(f"no such file: {p}")
    lib = _lib.library()
    names = [_lib.Utf16(os.fspath(p)) for p in paths]
    array = (_lib.SXCHAR_P * max(1, len(names)))(*[n.pointer for n in names])
    tracks = (_lib.SXLoudness * max(1, len(paths)))(*[_record() for _ in paths])
    whole = _record()
    lib.set_thread_count(int(threads))
    lib.measure_loudness(array, len(paths), tracks, ctypes.byref(whole) if album else None)
    for i, p in enumerate(paths):
        if tracks[i].status != 0:
            raise ConversionError.from_code(tracks[i].status, p)
    if write:
        for i, p in enumerate(paths):
            status = lib.write_loudness_tags(names[i].pointer, ctypes.byref(tracks[i]),
                                             ctypes.byref(whole) if album else None)
            if status != 0:
                raise ConversionError.from_code(status, p)
    report = [Loudness(p, tracks[i].integrated, tracks[i].truePeak, tracks[i].gain)
              for i, p in enumerate(paths)]
    return GainReport(report, Loudness(None, whole.integrated, whole.truePeak, whole.gain)
                      if album else None)
