"""Loading libsxconvert.so and the records of its C interface."""

from __future__ import annotations

import ctypes
import os
import sys
from pathlib import Path
from dataclasses import dataclass
from typing import Optional

LIBRARY_NAME = "libsxconvert.so"
ENCODER_NAME = "lame_enc.so"

SXCHAR_P = ctypes.c_void_p  # UTF-16 text; built with to_utf16, read with from_utf16

# Output type codes.
OUTPUT_WMA = 0
OUTPUT_WAV = 1
OUTPUT_PLAYBACK = 6
OUTPUT_APE = 7
OUTPUT_AAC = 0xFF
OUTPUT_MP3 = 0x50
OUTPUT_OGG = 0x674F
OUTPUT_FLAC = 0xF1AC
OUTPUT_AIFF = 0xA1FF
OUTPUT_OPUS = 0x704F

# ConvertParams.flags
DISCARD_CANCELLED = 1
RECYCLE_INPUT = 2
HIGH_QUALITY_RESAMPLE = 4
COPY_TAGS = 8


class ConvertFormat(ctypes.Structure):
    _fields_ = [
        ("outputType", ctypes.c_uint16),
        ("nChannels", ctypes.c_uint16),
        ("nSamplesPerSec", ctypes.c_uint32),
        ("nAvgBytesPerSec", ctypes.c_uint32),
        ("nBlockAlign", ctypes.c_uint16),
        ("wBitsPerSample", ctypes.c_uint16),
        ("cbSize", ctypes.c_uint16),
    ]


class ConvertParams(ctypes.Structure):
    _fields_ = [
        ("inputName", SXCHAR_P),
        ("outputName", SXCHAR_P),
        ("format", ConvertFormat),
        ("bitrate", ctypes.c_uint32),
        ("mp3Mode", ctypes.c_uint16),
        ("reserved1", ctypes.c_uint8 * 6),
        ("oggMinBitrate", ctypes.c_uint32),
        ("oggMaxBitrate", ctypes.c_uint32),
        ("vbrEnabled", ctypes.c_uint8),
        ("reserved2", ctypes.c_uint8 * 3),
        ("vbrMinBitrate", ctypes.c_uint32),
        ("vbrMaxBitrate", ctypes.c_uint32),
        ("vbrQuality", ctypes.c_uint32),
        ("mp3TrailingBytes", ctypes.c_uint32),
        ("flags", ctypes.c_uint8),
    ]


class WmTagRecord(ctypes.Structure):
    _fields_ = [
        ("operation", ctypes.c_int32),
        ("path", SXCHAR_P),
        ("attributeCount", ctypes.c_uint32),
        ("names", SXCHAR_P),
        ("values", SXCHAR_P),
        ("pictureDescriptions", SXCHAR_P),
        ("duration", ctypes.c_uint64),
        ("bitrate", ctypes.c_uint32),
        ("pictureCount", ctypes.c_uint32),
        ("sampleRate", ctypes.c_uint32),
        ("channels", ctypes.c_uint32),
        ("trackNumber", ctypes.c_int32),
        ("genreId", ctypes.c_int32),
    ]


class WmPictureRecord(ctypes.Structure):
    _fields_ = [
        ("operation", ctypes.c_int32),
        ("pictureIndex", ctypes.c_uint32),
        ("path", SXCHAR_P),
        ("picturePath", SXCHAR_P),
        ("description", ctypes.c_void_p),
        ("dataLength", ctypes.c_uint32),
        ("data", ctypes.c_void_p),
    ]


class SXInputInfo(ctypes.Structure):
    _fields_ = [
        ("structSize", ctypes.c_uint32),
        ("inputType", ctypes.c_int32),
        ("sampleRate", ctypes.c_uint32),
        ("channels", ctypes.c_uint16),
        ("bitsPerSample", ctypes.c_uint16),
        ("durationMs", ctypes.c_uint64),
        ("bitrateKbps", ctypes.c_uint32),
        ("formatTag", ctypes.c_uint16),
        ("reserved", ctypes.c_uint16),
    ]


class SXTag(ctypes.Structure):
    _fields_ = [("name", SXCHAR_P), ("value", SXCHAR_P)]


class SXTagPicture(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_uint32),
        ("mimeType", SXCHAR_P),
        ("description", SXCHAR_P),
        ("size", ctypes.c_uint32),
        ("data", ctypes.c_void_p),
    ]


class SXTagList(ctypes.Structure):
    _fields_ = [
        ("count", ctypes.c_uint32),
        ("tags", ctypes.POINTER(SXTag)),
        ("pictureCount", ctypes.c_uint32),
        ("pictures", ctypes.POINTER(SXTagPicture)),
    ]


TAGS_MERGE = 1

FORMAT_TEXT = 32  # UTF-16 units of each text of SXFormatInfo


class SXFormatInfo(ctypes.Structure):
    _fields_ = [
        ("structSize", ctypes.c_uint32),
        ("name", ctypes.c_uint16 * FORMAT_TEXT),
        ("title", ctypes.c_uint16 * FORMAT_TEXT),
        ("suffixes", ctypes.c_uint16 * FORMAT_TEXT),
        ("inputType", ctypes.c_int32),
        ("outputType", ctypes.c_int32),
        ("floatOutputType", ctypes.c_int32),
        ("tagFields", ctypes.c_int32),
        ("minRate", ctypes.c_uint32),
        ("maxRate", ctypes.c_uint32),
        ("maxChannels", ctypes.c_uint32),
        ("bits", ctypes.c_uint32),
        ("minKbps", ctypes.c_uint32),
        ("maxKbps", ctypes.c_uint32),
        ("minQuality", ctypes.c_uint32),
        ("maxQuality", ctypes.c_uint32),
    ]


@dataclass(frozen=True)
class Format:
    """One format of the library's list (SXGetFormatInfo)."""

    name: str               # "ogg"
    title: str              # "Ogg Vorbis"
    suffixes: tuple         # ("ogg", "oga"): the first the usual one
    input_type: int         # 0: not read
    output_type: int        # -1: not written
    float_output_type: int  # -1: none
    tag_fields: int         # 0: holds no tags


class Utf16:
    """A NUL-terminated UTF-16 copy of a str that lives as long as this object.

    A file name's bytes that are not UTF-8 (os.fsdecode's surrogateescape)
    cross as the lone surrogates U+DC80..U+DCFF the library turns back into
    the same bytes."""

    def __init__(self, text: str) -> None:
        data = text.encode("utf-16-le", "surrogatepass") + b"\0\0"
        self._buffer = ctypes.create_string_buffer(data, len(data))

    @property
    def pointer(self) -> int:
        return ctypes.addressof(self._buffer)


def _text(units: ctypes.Array) -> str:
    """The NUL-terminated UTF-16 text of a record's text field."""
    return from_utf16(ctypes.addressof(units), len(units))


def text_buffer(chars: int) -> ctypes.Array:
    """A zeroed buffer of `chars` UTF-16 units for the library to fill."""
    return (ctypes.c_uint16 * chars)()


def from_utf16(address: Optional[int], limit: int = 1 << 20) -> str:
    """The UTF-16 text at `address` up to its terminator."""
    if not address:
        return ""
    units = ctypes.cast(address, ctypes.POINTER(ctypes.c_uint16))
    end = 0
    while end < limit and units[end] != 0:
        end += 1
    return ctypes.string_at(address, end * 2).decode("utf-16-le", errors="replace")


def _candidates() -> list[Path]:
    here = Path(__file__).resolve().parent
    found: list[Path] = []
    # Beside the package: an installed prefix, or the build tree it lies in.
    for folder in [here, *here.parents]:
        found += [folder / LIBRARY_NAME, folder / "lib" / LIBRARY_NAME,
                  folder / "build" / "lib" / LIBRARY_NAME]
    # The prefix of the Python it runs in (a venv, /usr/local).
    for prefix in dict.fromkeys([sys.prefix, sys.base_prefix, "/usr/local"]):
        found.append(Path(prefix) / "lib" / LIBRARY_NAME)
    # The build tree of the sources pip installed it from.
    try:
        from ._origin import SOURCE_TREE  # type: ignore[import]
    except ImportError:
        pass
    else:
        found.append(Path(SOURCE_TREE) / "build" / "lib" / LIBRARY_NAME)
    return found


def library_path() -> str:
    """Where the library is: SXCONVERT_LIBRARY, else beside this package, in
    the Python's prefix, or in the build tree the package was installed from."""
    setting = os.environ.get("SXCONVERT_LIBRARY")
    if setting:
        return setting
    for candidate in _candidates():
        if candidate.is_file():
            return str(candidate)
    return LIBRARY_NAME  # the loader's own search


def encoder_directory(library: str) -> str:
    """The folder of lame_enc.so, with its final separator."""
    setting = os.environ.get("SXCONVERT_ENCODER_DIR")
    if setting:
        return os.path.join(setting, "")
    folder = Path(library).resolve().parent
    for candidate in (folder / "sxconvert", folder):
        if (candidate / ENCODER_NAME).is_file():
            return str(candidate) + os.sep
    return str(folder / "sxconvert") + os.sep


class SXLoudness(ctypes.Structure):
    _fields_ = [
        ("structSize", ctypes.c_uint32),
        ("status", ctypes.c_int32),
        ("integrated", ctypes.c_double),
        ("truePeak", ctypes.c_double),
        ("gain", ctypes.c_double),
    ]


class Library:
    """The loaded library with its functions typed."""

    def __init__(self, path: Optional[str] = None) -> None:
        self.path = path or library_path()
        try:
            self.dll = ctypes.CDLL(self.path)
        except OSError as error:
            raise ImportError(
                f"cannot load {self.path}: {error} (set SXCONVERT_LIBRARY to the library's path)"
            ) from error
        self.encoder_directory = encoder_directory(self.path)
        d = self.dll
        d.SXConvertFile.argtypes = [ctypes.POINTER(ConvertParams), SXCHAR_P]
        d.SXConvertFile.restype = ctypes.c_int32
        d.GetFileStatus.argtypes = []
        d.GetFileStatus.restype = ctypes.c_uint32
        d.Pause.argtypes = []
        d.Pause.restype = ctypes.c_int32
        d.Cancel.argtypes = [ctypes.c_int32]
        d.Cancel.restype = None
        d.ReadWriteTags.argtypes = [ctypes.POINTER(WmTagRecord)]
        d.ReadWriteTags.restype = ctypes.c_int32
        d.ReadWritePicture.argtypes = [ctypes.POINTER(WmPictureRecord)]
        d.ReadWritePicture.restype = ctypes.c_int32
        d.ReleaseMemory.argtypes = [ctypes.POINTER(WmTagRecord), ctypes.POINTER(WmPictureRecord)]
        d.ReleaseMemory.restype = None

        self.get_last_error = self._bind("SXGetLastError", [], ctypes.c_int32)
        self.format_error = self._bind(
            "SXFormatError", [ctypes.c_int32, ctypes.c_void_p, ctypes.c_uint32], ctypes.c_int32)
        self.get_input_info = self._bind(
            "SXGetInputInfo", [SXCHAR_P, ctypes.POINTER(SXInputInfo)], ctypes.c_int32)
        self.detect_input_type = self._bind(
            "SXDetectInputType", [SXCHAR_P, ctypes.POINTER(ctypes.c_int32)], ctypes.c_int32)
        self.read_tag_list = self._bind(
            "SXReadTagList", [SXCHAR_P, ctypes.POINTER(ctypes.POINTER(SXTagList))], ctypes.c_int32)
        self.write_tag_list = self._bind(
            "SXWriteTagList", [SXCHAR_P, ctypes.POINTER(SXTagList), ctypes.c_uint32],
            ctypes.c_int32)
        self.free_tag_list = self._bind("SXFreeTagList", [ctypes.POINTER(SXTagList)], None)
        self.set_thread_count = self._bind("SXSetThreadCount", [ctypes.c_int32], ctypes.c_int32)
        self.set_loudness_target = self._bind(
            "SXSetLoudnessTarget", [ctypes.c_int32, ctypes.c_double, ctypes.c_double],
            ctypes.c_int32)
        self.measure_loudness = self._bind(
            "SXMeasureLoudness", [ctypes.POINTER(SXCHAR_P), ctypes.c_uint32,
                                  ctypes.POINTER(SXLoudness), ctypes.POINTER(SXLoudness)],
            ctypes.c_int32)
        self.write_loudness_tags = self._bind(
            "SXWriteLoudnessTags", [SXCHAR_P, ctypes.POINTER(SXLoudness),
                                    ctypes.POINTER(SXLoudness)], ctypes.c_int32)
        # Conversion jobs, by handle: many at once, each on a thread of its own.
        self.job_create = self._bind(
            "SXJobCreate", [ctypes.POINTER(ConvertParams), SXCHAR_P], ctypes.c_void_p)
        self.job_run = self._bind("SXJobRun", [ctypes.c_void_p], ctypes.c_int32)
        self.job_status = self._bind("SXJobStatus", [ctypes.c_void_p], ctypes.c_uint32)
        self.job_cancel = self._bind("SXJobCancel", [ctypes.c_void_p, ctypes.c_int32],
                                     ctypes.c_int32)
        self.job_last_error = self._bind("SXJobLastError", [ctypes.c_void_p], ctypes.c_int32)
        self.job_free = self._bind("SXJobFree", [ctypes.c_void_p], ctypes.c_int32)
        get_format_info = self._bind(
            "SXGetFormatInfo", [ctypes.c_int32, ctypes.POINTER(SXFormatInfo)], ctypes.c_int32)
        self.formats: list[Format] = []
        while True:
            record = SXFormatInfo(structSize=ctypes.sizeof(SXFormatInfo))
            if get_format_info(len(self.formats), ctypes.byref(record)) != 0:
                break
            self.formats.append(Format(_text(record.name), _text(record.title),
                                       tuple(_text(record.suffixes).split()), record.inputType,
                                       record.outputType, record.floatOutputType,
                                       record.tagFields))

    def format_of_name(self, path: str) -> Optional[Format]:
        """The format whose suffix ends the name, as the library decides it."""
        name = path.lower()
        for found in self.formats:
            if any(name.endswith(suffix) for suffix in found.suffixes):
                return found
        return None

    def format_of_input(self, code: int) -> Optional[Format]:
        return next((f for f in self.formats if code and f.input_type == code), None)

    def format_of_output(self, code: int) -> Optional[Format]:
        return next((f for f in self.formats if code >= 0 and code in
                     (f.output_type, f.float_output_type)), None)

    def format_named(self, name: str) -> Optional[Format]:
        """The format of a name or suffix, in any case."""
        name = name.lower()
        return next((f for f in self.formats if name == f.name or name in f.suffixes), None)

    def _bind(self, name: str, argtypes: list, restype):  # type: ignore[no-untyped-def]
        try:
            function = getattr(self.dll, name)
        except AttributeError:
            raise ImportError(f"{self.path} has no {name}: it is older than this package") \
                from None
        function.argtypes = argtypes
        function.restype = restype
        return function

    def input_info(self, path: str):  # type: ignore[no-untyped-def]
        """The library's own probe of path, or None when it cannot read it."""
        from ._info import InputInfo

        record = SXInputInfo(structSize=ctypes.sizeof(SXInputInfo))
        name = Utf16(path)
        if self.get_input_info(name.pointer, ctypes.byref(record)) != 0:
            return None
        found = self.format_of_input(record.inputType)
        return InputInfo(found.name if found else "unknown",
                         record.sampleRate or None, record.channels or None,
                         record.bitsPerSample or None, record.durationMs or None)

    def content_type(self, path: str) -> Optional[str]:
        """The input type ("wav", "mp3", ...) that path's content shows; None
        when it shows none or cannot be read."""
        found = ctypes.c_int32(0)
        name = Utf16(path)
        if self.detect_input_type(name.pointer, ctypes.byref(found)) != 0:
            return None
        held = self.format_of_input(found.value)
        return held.name if held else None

    def tag_list(self, path: str):  # type: ignore[no-untyped-def]
        """The tags (a dict of lists, in file order) and pictures of path."""
        from ._errors import ConversionError
        from ._tags import Picture

        name = Utf16(path)
        found = ctypes.POINTER(SXTagList)()
        status = self.read_tag_list(name.pointer, ctypes.byref(found))
        if status != 0 or not found:
            raise ConversionError.from_code(status, path)
        try:
            listing = found.contents
            tags: dict[str, list[str]] = {}
            for i in range(listing.count):
                tag = listing.tags[i]
                tags.setdefault(from_utf16(tag.name), []).append(from_utf16(tag.value))
            pictures = []
            for i in range(listing.pictureCount):
                p = listing.pictures[i]
                pictures.append(Picture(from_utf16(p.description),
                                        ctypes.string_at(p.data, p.size) if p.size else b"",
                                        from_utf16(p.mimeType), p.type))
            return tags, pictures
        finally:
            self.free_tag_list(found)

    def write_tags(self, path: str, values: dict[str, list[str]]) -> None:
        """Merges values into the tags of path; an empty list removes a name."""
        from ._errors import ConversionError

        keep = []
        pairs = []
        for tag, texts in values.items():
            for text in texts or [""]:
                keep += [Utf16(tag), Utf16(text)]
                pairs.append(SXTag(keep[-2].pointer, keep[-1].pointer))
        array = (SXTag * max(1, len(pairs)))(*pairs)
        listing = SXTagList(count=len(pairs), tags=array, pictureCount=0, pictures=None)
        name = Utf16(path)
        status = self.write_tag_list(name.pointer, ctypes.byref(listing), TAGS_MERGE)
        if status != 0:
            raise ConversionError.from_code(status, path)

    def write_pictures(self, path: str, old_types: set[int], pictures: list) -> None:
        """Replaces the pictures of path by pictures (of the _tags.Picture
        kind): every type in old_types is named, so that one left with no
        picture loses it."""
        from ._errors import ConversionError

        keep = []
        records = [SXTagPicture(type=t, mimeType=None, description=None, size=0, data=None)
                   for t in sorted(old_types)]
        for p in pictures:
            keep += [Utf16(p.mime_type), Utf16(p.description),
                     ctypes.create_string_buffer(p.data, len(p.data))]
            records.append(SXTagPicture(type=p.picture_type, mimeType=keep[-3].pointer,
                                        description=keep[-2].pointer, size=len(p.data),
                                        data=ctypes.addressof(keep[-1])))
        array = (SXTagPicture * max(1, len(records)))(*records)
        listing = SXTagList(count=0, tags=None, pictureCount=len(records), pictures=array)
        name = Utf16(path)
        status = self.write_tag_list(name.pointer, ctypes.byref(listing), TAGS_MERGE)
        if status != 0:
            raise ConversionError.from_code(status, path)

    def last_error(self) -> int:
        return int(self.get_last_error())

    def error_text(self, code: int) -> str:
        if code == 0:
            return ""
        buffer = text_buffer(512)
        self.format_error(ctypes.c_int32(code).value, ctypes.addressof(buffer), 512)
        return from_utf16(ctypes.addressof(buffer), 512)


_library: Optional[Library] = None


def library() -> Library:
    """The process's one loaded library, loaded on first use."""
    global _library
    if _library is None:
        _library = Library()
    return _library
