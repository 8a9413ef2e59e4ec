"""One conversion: set-up, a thread to run it on, and its control."""

from __future__ import annotations

import ctypes
import errno
import math
import os
import threading
import time
from dataclasses import dataclass
from pathlib import Path
from typing import Any, Callable, Optional, Union

from . import _lib
from ._errors import Busy, Cancelled, ConversionError
from ._info import Readable, _warn, describe

PathLike = Union[str, "os.PathLike[str]"]
Progress = Callable[[int, Optional[int]], None]

def output_types() -> dict[str, int]:
    """The output type code of each suffix of the library's formats."""
    return {suffix: f.output_type for f in _lib.library().formats for suffix in f.suffixes}


def _output_title(code: int) -> str:
    found = _lib.library().format_of_output(code)
    return found.title if found is not None else str(code)

# One Conversion started at a time per process, as the library runs one
# SXConvertFile at a time; jobs (`Conversion.run_as_job`) run beside it.
_running = threading.Lock()


class JobSet:
    """The jobs running for a batch, so that a stop reaches every one of them."""

    def __init__(self) -> None:
        self._lock = threading.Lock()
        self._handles: set[int] = set()
        self._stopped = False

    def add(self, handle: int) -> None:
        with self._lock:
            self._handles.add(handle)
            if self._stopped:
                _lib.library().job_cancel(handle, 1)

    def discard(self, handle: int) -> None:
        with self._lock:
            self._handles.discard(handle)

    def cancel_all(self) -> None:
        """Cancels every running job and every one added later."""
        with self._lock:
            self._stopped = True
            for handle in self._handles:
                _lib.library().job_cancel(handle, 1)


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
        return output_types()[name.lower()]
    except KeyError:
        known = ", ".join(sorted(f.suffixes[0] for f in _lib.library().formats if f.suffixes))
        what = f"to={to!r}" if to is not None else f"the name {str(dst)!r}"
        raise ValueError(f"cannot tell the output type from {what} (one of {known})") from None


def _check(name: str, value: Optional[float], low: int, high: int) -> None:
    if value is not None and not low <= value <= high:
        raise ValueError(f"{name} must be between {low} and {high}, not {value}")


MP3_MODES = {"stereo": 0, "joint": 1, "dual": 2, "mono": 3}

# The options each output type reads; another type ignores them with a warning.
_OPTION_USES = {
    "bitrate": (_lib.OUTPUT_MP3, _lib.OUTPUT_OGG, _lib.OUTPUT_WMA, _lib.OUTPUT_AAC,
                _lib.OUTPUT_OPUS),
    "min_bitrate": (_lib.OUTPUT_OGG,),
    "max_bitrate": (_lib.OUTPUT_OGG,),
    "quality": (_lib.OUTPUT_OGG, _lib.OUTPUT_MP3, _lib.OUTPUT_OPUS),
    "vbr": (_lib.OUTPUT_MP3,),
    "vbr_min": (_lib.OUTPUT_MP3,),
    "vbr_max": (_lib.OUTPUT_MP3,),
    "vbr_quality": (_lib.OUTPUT_MP3,),
    "mode": (_lib.OUTPUT_MP3,),
    "level": (_lib.OUTPUT_APE, _lib.OUTPUT_FLAC),
    "bits": (_lib.OUTPUT_WAV, _lib.OUTPUT_OGG, _lib.OUTPUT_APE, _lib.OUTPUT_FLAC, _lib.OUTPUT_AIFF,
             _lib.OUTPUT_OPUS),
}

# The name of each output type for a user.


def ogg_quality_number(quality: float) -> int:
    """The library's quality number for an Ogg quality from 0 to 9 (the
    library scales a number by 0.1 until it is below 1 and adds 0.1: 4 gives
    0.5, 45 gives 0.55, so 4.5 is 45)."""
    if quality == 0:
        return 0
    if quality < 1:
        raise ValueError(f"quality must be 0 or from 1 to 9, not {quality} (the library's "
                         "quality numbers have nothing between 0 and 1)")
    for decimals in range(3):
        scaled = quality * 10 ** decimals
        if math.isclose(scaled, round(scaled), abs_tol=1e-9):
            return int(round(scaled))
    raise ValueError(f"quality takes at most two decimals, not {quality}")


# MP3 rates by MPEG version (1, 2, 2.5) and Layer III bit rates (MPEG-1, then 2 and 2.5).
_MPEG_RATES = ((32000, 44100, 48000), (16000, 22050, 24000), (8000, 11025, 12000))
_MPEG1_BITRATES = (32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320)
_MPEG2_BITRATES = (8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160)


def _mpeg_version(rate: int) -> int:
    return next((v for v, rates in enumerate(_MPEG_RATES) if rate in rates), -1)


def _bitrates(version: int) -> tuple[int, ...]:
    return _MPEG1_BITRATES if version == 0 else _MPEG2_BITRATES


def fit_mp3(rate: int, rate_given: bool, kbps: int, cbr: bool) -> tuple[int, int, list[str]]:
    """The rate and bit rate an MP3 encoder uses for a request, and a text
    for each change (as the command-line tool makes them)."""
    changes = []
    if _mpeg_version(rate) < 0:
        fitted = max((r for v in _MPEG_RATES for r in v), key=lambda r: (-abs(r - rate), r))
        changes.append(f"{rate} Hz is not an MP3 sample rate; the output has {fitted} Hz")
        rate = fitted
    if not cbr:
        return rate, kbps, changes
    if not rate_given and kbps not in _bitrates(_mpeg_version(rate)):
        others = [r for v, rates in enumerate(_MPEG_RATES) if kbps in _bitrates(v) for r in rates]
        if others:
            fitted = min(others, key=lambda r: abs(r - rate))
            changes.append(f"MP3 has {kbps} kbit/s only at other rates; the output has "
                           f"{fitted} Hz instead of {rate} Hz")
            rate = fitted
    table = _bitrates(_mpeg_version(rate))
    if kbps not in table:
        fitted = min(table, key=lambda b: (abs(b - kbps), b))
        changes.append(f"{kbps} kbit/s is not an MP3 bit rate at {rate} Hz; the encoder uses "
                       f"{fitted} kbit/s")
        kbps = fitted
    return rate, kbps, changes


class Conversion:
    """A conversion run on a thread of its own, with pause, resume and cancel.

    Only one conversion runs at a time in a process; `start` raises `Busy` when
    another one is running. A cancelled conversion leaves no output.
    """

    def __init__(self, src: PathLike, dst: PathLike, *, to: Optional[str] = None,
                 rate: Optional[int] = None, channels: Optional[int] = None,
                 bits: Optional[int] = None, bitrate: Optional[int] = None,
                 quality: Optional[float] = None, vbr: Optional[bool] = None,
                 vbr_min: Optional[int] = None, vbr_max: Optional[int] = None,
                 vbr_quality: Optional[int] = None, mode: Optional[str] = None,
                 min_bitrate: Optional[int] = None, max_bitrate: Optional[int] = None,
                 trailing_bytes: Optional[int] = None, level: Optional[int] = None,
                 high_quality_resample: bool = True, copy_tags: bool = True,
                 overwrite: bool = False, threads: int = 0,
                 normalize: Optional[float] = None, peak_limit: float = -1.0) -> None:
        self.src = Path(src)
        self.dst = Path(dst)
        self._type = output_type(dst, to)
        _check("rate", rate, 1000, 384000)
        _check("channels", channels, 1, 2 if self._type == _lib.OUTPUT_MP3 else 8)
        for name, value in (("bitrate", bitrate), ("min_bitrate", min_bitrate),
                            ("max_bitrate", max_bitrate)):
            _check(name, value, 8, 1000)
        _check("vbr_min", vbr_min, 8, 320)
        _check("vbr_max", vbr_max, 8, 320)
        _check("vbr_quality", vbr_quality, 0, 9)
        _check("quality", quality, 0, 9)
        if self._type == _lib.OUTPUT_FLAC:
            _check("level", level, 0, 8)
        else:
            _check("level", level, 1000, 5000)
        _check("trailing_bytes", trailing_bytes, 0, 0x7FFFFFFF)
        _check("threads", threads, 0, 256)
        self._threads = int(threads)
        _check("normalize", normalize, -70, 0)
        _check("peak_limit", peak_limit, -20, 0)
        self._loudness = (0 if normalize is None else 1, float(normalize or 0), float(peak_limit))
        if bits is not None and bits not in (8, 16, 24, 32):
            raise ValueError(f"bits must be 8, 16, 24 or 32, not {bits}")
        if level is not None and level % 1000 and self._type != _lib.OUTPUT_FLAC:
            raise ValueError(f"level must be 1000, 2000, 3000, 4000 or 5000, not {level}")
        if mode is not None and mode not in MP3_MODES:
            raise ValueError(f"mode must be one of {', '.join(MP3_MODES)}, not {mode!r}")
        if self._type in (_lib.OUTPUT_OGG, _lib.OUTPUT_OPUS) and quality is not None:
            ogg_quality_number(quality)  # raises for a quality it cannot give
        elif quality is not None and quality != int(quality):
            raise ValueError(f"quality must be a whole number for {_output_title(self._type)} "
                             f"output, not {quality}")
        self._options = dict(rate=rate, channels=channels, bits=bits, bitrate=bitrate,
                             quality=quality, vbr=vbr, vbr_min=vbr_min, vbr_max=vbr_max,
                             vbr_quality=vbr_quality, mode=mode, min_bitrate=min_bitrate,
                             max_bitrate=max_bitrate, trailing_bytes=trailing_bytes, level=level)
        self._overwrite = overwrite
        self._flags = _lib.DISCARD_CANCELLED
        if high_quality_resample:
            self._flags |= _lib.HIGH_QUALITY_RESAMPLE
        if copy_tags:
            self._flags |= _lib.COPY_TAGS
        self._read_from = self.src
        self._input = Readable(self.src)
        self._thread: Optional[threading.Thread] = None
        self._outcome: Optional[int] = None
        self._error = 0
        self._paused = False
        self._position = 0
        self._cancelled = threading.Event()
        self._done = threading.Event()
        self.duration_ms: Optional[int] = None

    # ---- set-up ----

    def _link_input(self, warn: bool = True) -> None:
        self._input = Readable(self.src, warn=warn)
        self._read_from = self._input.open()

    def _unlink_input(self) -> None:
        self._input.close()
        self._read_from = self.src

    def _ignored(self, source_type: Optional[str]) -> list[str]:
        """Why options given are not used, one text each."""
        o = self._options
        kind = _output_title(self._type)
        out = [f"{name} is ignored for {kind} output" for name, types in _OPTION_USES.items()
               if o[name] is not None and o[name] is not False and self._type not in types]
        if self._type == _lib.OUTPUT_OGG and o["bitrate"] and o["quality"] is not None:
            out.append("quality is ignored with bitrate (managed mode)")
        if self._type == _lib.OUTPUT_OPUS and o["bitrate"] and o["quality"] is not None:
            out.append("quality is ignored with bitrate")
        if self._type == _lib.OUTPUT_MP3 and o["vbr"] and o["bitrate"]:
            out.append("bitrate is ignored with vbr (vbr_min and vbr_max bound it)")
        if self._type == _lib.OUTPUT_MP3 and not o["vbr"] and \
                (o["quality"] is not None or o["vbr_quality"] is not None):
            out.append("the quality of an MP3 output is ignored without vbr=True")
        if o["trailing_bytes"] is not None and source_type != "mp3":
            out.append("trailing_bytes is ignored for input that is not MP3")
        return out

    def _params(self, warn: bool = True) -> _lib.ConvertParams:
        lib = _lib.library()
        source = describe(self._read_from, missing_ok=True, warn=False)
        self.duration_ms = source.duration_ms if source else None
        o = self._options
        changes = self._ignored(source.type if source else None)
        p = _lib.ConvertParams()
        self._names = (_lib.Utf16(os.fspath(self._read_from)), _lib.Utf16(os.fspath(self.dst)),
                       _lib.Utf16(lib.encoder_directory))
        p.inputName = self._names[0].pointer
        p.outputName = self._names[1].pointer
        channels = o["channels"] or (source.channels if source and source.channels else 0)
        rate = o["rate"] or (source.sample_rate if source and source.sample_rate else 44100)
        p.format.outputType = self._type
        p.format.wBitsPerSample = o["bits"] or 16
        if self._type == _lib.OUTPUT_FLAC and not o["bits"] and source and \
                source.bits in (8, 16, 24, 32):
            p.format.wBitsPerSample = source.bits  # lossless: the input's width
        p.format.nChannels = channels
        if self._type == _lib.OUTPUT_MP3:
            kbps = o["bitrate"] or 128
            rate, kbps, fitted = fit_mp3(rate, o["rate"] is not None, kbps, not o["vbr"])
            changes += fitted
            mode = MP3_MODES[o["mode"]] if o["mode"] else (3 if channels == 1 else 1)
            # An MP3 request's channel field is an MPEG mode: 3 is one channel.
            p.format.nChannels = 3 if channels == 1 or (mode == 3 and not o["channels"]) else 0
            p.mp3Mode = mode
            p.bitrate = kbps
            p.vbrEnabled = 1 if o["vbr"] else 0
            p.vbrMinBitrate = o["vbr_min"] or 32
            p.vbrMaxBitrate = o["vbr_max"] or 320
            quality = o["vbr_quality"] if o["vbr_quality"] is not None else o["quality"]
            p.vbrQuality = int(quality) if quality is not None else 4
        elif self._type == _lib.OUTPUT_OGG:
            quality = o["quality"] if o["quality"] is not None else 4
            p.format.nAvgBytesPerSec = ogg_quality_number(quality)
            p.bitrate = (o["bitrate"] or 0) * 1000
            p.oggMinBitrate = (o["min_bitrate"] or 0) * 1000
            p.oggMaxBitrate = (o["max_bitrate"] or 0) * 1000
        elif self._type == _lib.OUTPUT_OPUS:
            quality = o["quality"] if o["quality"] is not None else 4
            p.format.nAvgBytesPerSec = ogg_quality_number(quality)
            p.bitrate = (o["bitrate"] or 0) * 1000
        elif self._type in (_lib.OUTPUT_WMA, _lib.OUTPUT_AAC):
            p.format.nAvgBytesPerSec = o["bitrate"] or 128
        elif self._type == _lib.OUTPUT_APE:
            p.format.nAvgBytesPerSec = o["level"] or 2000
        elif self._type == _lib.OUTPUT_FLAC:
            p.format.nAvgBytesPerSec = o["level"] if o["level"] is not None else 5
        p.format.nSamplesPerSec = rate
        p.mp3TrailingBytes = o["trailing_bytes"] or 0
        p.flags = self._flags
        for text in changes if warn else []:
            _warn(f"{self.src} into {self.dst}: {text}")
        return p

    # ---- control ----

    def _check_start(self) -> None:
        if self._thread is not None or self._done.is_set():
            raise RuntimeError("this conversion was started already")
        if not self.src.exists():
            raise FileNotFoundError(errno.ENOENT, os.strerror(errno.ENOENT), str(self.src))
        if not self._overwrite and (self.dst.exists() or self.dst.is_symlink()):
            raise FileExistsError(errno.EEXIST, "File exists (overwrite=True replaces it)",
                                  str(self.dst))

    def run_as_job(self, jobs: Optional[JobSet] = None) -> Result:
        """Converts on this thread through a job of the library's own, which
        runs beside any other conversion of the process (no `Busy`), and
        returns the result or raises as `wait` does. Shows no warnings. While
        it runs the job is in `jobs`, whose `cancel_all` cancels it."""
        self._check_start()
        lib = _lib.library()
        try:
            self._link_input(warn=False)
            params = self._params(warn=False)
            handle = lib.job_create(ctypes.byref(params), self._names[2].pointer)
            if not handle:
                raise ConversionError.from_code(lib.last_error(), self.src, self.dst)
        except BaseException:
            self._unlink_input()
            raise
        try:
            if jobs is not None:
                jobs.add(handle)
            # Process-wide in the library and read when a job starts: the jobs
            # of one batch all set the same count.
            lib.set_thread_count(self._threads)
            lib.set_loudness_target(*self._loudness)
            self._outcome = lib.job_run(handle)
            self._error = lib.job_last_error(handle) or (-1 if self._outcome == -1 else 0)
        finally:
            if jobs is not None:
                jobs.discard(handle)
            lib.job_free(handle)
            self._unlink_input()
            self._done.set()
        return self._result(warn=False)

    def start(self) -> "Conversion":
        """Starts the conversion; raises `Busy` if one is running already."""
        self._check_start()
        if not _running.acquire(blocking=False):
            raise Busy("another conversion is running in this process; "
                       "the library converts one file at a time per process")
        try:
            self._link_input()
            params = self._params()
        except BaseException:
            self._unlink_input()
            _running.release()
            raise
        self._thread = threading.Thread(target=self._run, args=(params,),
                                        name=f"sxconvert {self.src.name}", daemon=True)
        self._thread.start()
        return self

    def _run(self, params: _lib.ConvertParams) -> None:
        lib = _lib.library()
        try:
            # Process-wide in the library: set for each conversion, which
            # reads it when it starts.
            lib.set_thread_count(self._threads)
            lib.set_loudness_target(*self._loudness)
            self._outcome = lib.dll.SXConvertFile(ctypes.byref(params),
                                                  self._names[2].pointer)
            # A failure's code, or a warning after a success (tags not copied).
            self._error = lib.last_error() or (-1 if self._outcome == -1 else 0)
        finally:
            self._unlink_input()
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

    def _result(self, warn: bool = True) -> Result:
        outcome = self._outcome
        if outcome == -1:
            raise ConversionError.from_code(self._error, self.src, self.dst)
        if outcome:
            raise Cancelled(f"converting {self.src} was cancelled; {self.dst} is unchanged",
                            outcome)
        if self._error > 0 and warn:
            _warn(f"{self.dst}: {_lib.library().error_text(self._error)}")
        produced = describe(self.dst, missing_ok=True, warn=False)
        duration = produced.duration_ms if produced and produced.duration_ms else self.duration_ms
        return Result(self.dst, duration, self.dst.stat().st_size)


def convert(src: PathLike, dst: PathLike, *, progress: Optional[Progress] = None,
            interval: float = 0.1, **options: Any) -> Result:
    """Converts `src` into `dst` and returns the result.

    The output type is `to` or the suffix of `dst`. The options are those of
    `Conversion`: to, rate, channels, bits, bitrate, quality (Ogg: 0 or 1 to 9,
    4.5 as well; MP3: the VBR quality), vbr, vbr_min, vbr_max, vbr_quality,
    mode ("stereo", "joint", "dual", "mono"), min_bitrate, max_bitrate (Ogg,
    kbit/s), trailing_bytes (MP3 input), level (APE 1000 to 5000, FLAC 0 to 8),
    high_quality_resample,
    copy_tags, overwrite (False: an existing `dst` raises FileExistsError),
    threads (0, the default: all cores; 1: one; APE is compressed and
    decoded on them, with the same output), and normalize (a loudness in
    LUFS, such as -18: `src` is measured first and converted with the gain
    that brings it there, lowered so that its true peak stays at or under
    peak_limit, -1 dBTP by default). A missing `src` raises FileNotFoundError; a value the
    output cannot take as given is changed with a warning (warnings.warn).

    `progress(position_ms, duration_ms)` is called from this thread every
    `interval` seconds while the conversion runs on a thread of its own. A
    KeyboardInterrupt cancels the conversion (no output is left) and is
    raised again.
    """
    job = Conversion(src, dst, **options)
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
