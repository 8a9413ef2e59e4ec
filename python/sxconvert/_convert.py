"""One conversion: set-up, a thread to run it on, and its control."""

from __future__ import annotations

import ctypes
import os
import threading
import time
from dataclasses import dataclass
from pathlib import Path
from typing import Callable, Optional, Union

from . import _lib
from ._errors import Busy, Cancelled, ConversionError
from ._info import info

PathLike = Union[str, "os.PathLike[str]"]
Progress = Callable[[int, Optional[int]], None]

OUTPUT_TYPES = {
    "wav": _lib.OUTPUT_WAV,
    "mp3": _lib.OUTPUT_MP3,
    "ogg": _lib.OUTPUT_OGG,
    "oga": _lib.OUTPUT_OGG,
    "wma": _lib.OUTPUT_WMA,
    "ape": _lib.OUTPUT_APE,
}

# The library decides the input type by the last three letters of the name.
INPUT_SUFFIXES = ("wav", "mp3", "wma", "ogg", "ape")

# One conversion at a time per process: the library keeps a single job.
_running = threading.Lock()


@dataclass(frozen=True)
class Result:
    """A finished conversion."""

    output: Path
    duration_ms: Optional[int]
    size: int


def output_type(dst: PathLike, to: Optional[str]) -> int:
    """The output type code for `to`, or for the suffix of `dst`."""
    name = to if to is not None else Path(dst).suffix.lstrip(".")
    try:
        return OUTPUT_TYPES[name.lower()]
    except KeyError:
        known = ", ".join(sorted(set(OUTPUT_TYPES) - {"oga"}))
        what = f"to={to!r}" if to is not None else f"the name {str(dst)!r}"
        raise ValueError(f"cannot tell the output type from {what} (one of {known})") from None


def _check(name: str, value: Optional[int], low: int, high: int) -> None:
    if value is not None and not low <= value <= high:
        raise ValueError(f"{name} must be between {low} and {high}, not {value}")


class Conversion:
    """A conversion run on a thread of its own, with pause, resume and cancel.

    Only one conversion runs at a time in a process; `start` raises `Busy` when
    another one is running. A cancelled conversion leaves no output.
    """

    def __init__(self, src: PathLike, dst: PathLike, *, to: Optional[str] = None,
                 rate: Optional[int] = None, channels: Optional[int] = None,
                 bits: Optional[int] = None, bitrate: Optional[int] = None,
                 quality: Optional[int] = None, vbr: Optional[bool] = None,
                 level: Optional[int] = None, high_quality_resample: bool = True,
                 copy_tags: bool = True) -> None:
        self.src = Path(src)
        self.dst = Path(dst)
        self._type = output_type(dst, to)
        _check("rate", rate, 1000, 384000)
        _check("channels", channels, 1, 2 if self._type == _lib.OUTPUT_MP3 else 8)
        _check("bitrate", bitrate, 8, 1000)
        _check("quality", quality, 0, 9)
        _check("level", level, 1000, 5000)
        if bits is not None and bits not in (8, 16, 24, 32):
            raise ValueError(f"bits must be 8, 16, 24 or 32, not {bits}")
        if level is not None and level % 1000:
            raise ValueError(f"level must be 1000, 2000, 3000, 4000 or 5000, not {level}")
        self._options = dict(rate=rate, channels=channels, bits=bits, bitrate=bitrate,
                             quality=quality, vbr=vbr, level=level)
        self._flags = _lib.DISCARD_CANCELLED
        if high_quality_resample:
            self._flags |= _lib.HIGH_QUALITY_RESAMPLE
        if copy_tags:
            self._flags |= _lib.COPY_TAGS
        self._thread: Optional[threading.Thread] = None
        self._outcome: Optional[int] = None
        self._error = 0
        self._paused = False
        self._position = 0
        self._cancelled = threading.Event()
        self._done = threading.Event()
        self.duration_ms: Optional[int] = None

    # ---- set-up ----

    def _params(self) -> _lib.ConvertParams:
        lib = _lib.library()
        source = info(self.src, missing_ok=True)
        self.duration_ms = source.duration_ms if source else None
        o = self._options
        p = _lib.ConvertParams()
        self._names = (_lib.Utf16(os.fspath(self.src)), _lib.Utf16(os.fspath(self.dst)),
                       _lib.Utf16(lib.encoder_directory))
        p.inputName = self._names[0].pointer
        p.outputName = self._names[1].pointer
        channels = o["channels"] or (source.channels if source and source.channels else 0)
        p.format.outputType = self._type
        p.format.nSamplesPerSec = o["rate"] or (source.sample_rate if source and
                                                source.sample_rate else 44100)
        p.format.wBitsPerSample = o["bits"] or 16
        p.format.nChannels = channels
        if self._type == _lib.OUTPUT_MP3:
            # An MP3 request's channel field is an MPEG mode: 3 is one channel.
            p.format.nChannels = 3 if channels == 1 else 0
            p.mp3Mode = 3 if channels == 1 else 1
            p.bitrate = o["bitrate"] or 128
            p.vbrEnabled = 1 if o["vbr"] else 0
            p.vbrMinBitrate = 32
            p.vbrMaxBitrate = 320
            p.vbrQuality = o["quality"] if o["quality"] is not None else 4
        elif self._type == _lib.OUTPUT_OGG:
            p.format.nAvgBytesPerSec = o["quality"] if o["quality"] is not None else 4
            p.bitrate = (o["bitrate"] or 0) * 1000
        elif self._type == _lib.OUTPUT_WMA:
            p.format.nAvgBytesPerSec = o["bitrate"] or 128
        elif self._type == _lib.OUTPUT_APE:
            p.format.nAvgBytesPerSec = o["level"] or 2000
        p.flags = self._flags
        return p

    # ---- control ----

    def start(self) -> "Conversion":
        """Starts the conversion; raises `Busy` if one is running already."""
        if self._thread is not None:
            raise RuntimeError("this conversion was started already")
        if not _running.acquire(blocking=False):
            raise Busy("another conversion is running in this process; "
                       "the library converts one file at a time per process")
        try:
            params = self._params()
        except BaseException:
            _running.release()
            raise
        self._thread = threading.Thread(target=self._run, args=(params,),
                                        name=f"sxconvert {self.src.name}", daemon=True)
        self._thread.start()
        return self

    def _run(self, params: _lib.ConvertParams) -> None:
        lib = _lib.library()
        try:
            self._outcome = lib.dll.SXConvertFile(ctypes.byref(params),
                                                  self._names[2].pointer)
            if self._outcome == -1:
                self._error = lib.last_error() or -1
        finally:
            self._done.set()
            _running.release()

    @property
    def running(self) -> bool:
        return self._thread is not None and not self._done.is_set()

    @property
    def paused(self) -> bool:
        return self._paused

    @property
    def position(self) -> int:
        """Milliseconds of input read so far."""
        # The library answers 0 once its job is gone: keep the last position.
        if self.running:
            self._position = max(self._position, int(_lib.library().dll.GetFileStatus()))
        return self._position

    def pause(self) -> None:
        """Pauses the conversion (nothing when it is paused or not running)."""
        if not self._paused:
            self._toggle(want=1)

    def resume(self) -> None:
        """Resumes a paused conversion."""
        if self._paused:
            self._toggle(want=0)

    def _toggle(self, want: int) -> None:
        lib = _lib.library()
        # Until the library has its job, Pause answers 0 and changes nothing.
        while self.running:
            if lib.dll.Pause() == want:
                self._paused = bool(want)
                return
            if want == 0:
                return
            time.sleep(0.005)

    def cancel(self) -> None:
        """Stops the conversion; `wait` then raises `Cancelled`."""
        if self._cancelled.is_set() or self._thread is None:
            return
        self._cancelled.set()
        threading.Thread(target=self._keep_cancelling, daemon=True).start()

    def _keep_cancelling(self) -> None:
        # Repeated while the call runs, so a cancel that came before the
        # library's job existed still reaches it.
        lib = _lib.library()
        while not self._done.wait(0.02):
            lib.dll.Cancel(1)

    def wait(self, timeout: Optional[float] = None) -> Result:
        """Waits for the end; returns the result or raises `ConversionError`
        or `Cancelled`. A timeout that passes raises `TimeoutError`."""
        if self._thread is None:
            raise RuntimeError("the conversion was not started")
        if not self._done.wait(timeout):
            raise TimeoutError(f"{self.src} is still converting")
        self._thread.join()
        return self._result()

    def _result(self) -> Result:
        outcome = self._outcome
        if outcome == -1:
            raise ConversionError.from_code(self._error, self.src, self.dst)
        if outcome:
            raise Cancelled(f"converting {self.src} was cancelled; {self.dst} is unchanged",
                            outcome)
        produced = info(self.dst, missing_ok=True)
        duration = produced.duration_ms if produced and produced.duration_ms else self.duration_ms
        return Result(self.dst, duration, self.dst.stat().st_size)


def convert(src: PathLike, dst: PathLike, *, to: Optional[str] = None,
            rate: Optional[int] = None, channels: Optional[int] = None,
            bits: Optional[int] = None, bitrate: Optional[int] = None,
            quality: Optional[int] = None, vbr: Optional[bool] = None,
            level: Optional[int] = None, high_quality_resample: bool = True,
            copy_tags: bool = True, progress: Optional[Progress] = None,
            interval: float = 0.1) -> Result:
    """Converts `src` into `dst` and returns the result.

    The output type is `to` or the suffix of `dst`. `progress(position_ms,
    duration_ms)` is called from this thread every `interval` seconds while the
    conversion runs on a thread of its own. A KeyboardInterrupt cancels the
    conversion (no output is left) and is raised again.
    """
    job = Conversion(src, dst, to=to, rate=rate, channels=channels, bits=bits,
                     bitrate=bitrate, quality=quality, vbr=vbr, level=level,
                     high_quality_resample=high_quality_resample, copy_tags=copy_tags)
    job.start()
    try:
        while not job._done.wait(interval):
            if progress is not None:
                progress(job.position, job.duration_ms)
    except BaseException:
        job.cancel()
        job._done.wait()
        raise
    result = job.wait()
    if progress is not None:
        progress(max(job.position, job.duration_ms or 0), job.duration_ms)
    return result
