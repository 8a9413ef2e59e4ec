"""Audio conversion and tags with libsxconvert.

    import sxconvert
    sxconvert.convert("song.wav", "song.ogg", quality=6)
    sxconvert.tags("song.ogg")            # {"TITLE": ["..."], ...}
    sxconvert.batch(["music/"], "out/", to="mp3")
    sxconvert.gain(["1.ogg", "2.ogg"], album=True)   # ReplayGain tags
    sxconvert.convert("loud.wav", "even.mp3", normalize=-18)
    sxconvert.set_pictures("song.mp3", [sxconvert.Picture("Front", png_bytes)])

Install with `pip install ./python` (or `cmake --install`). The library is
found at the path in SXCONVERT_LIBRARY, beside this package (an installed
prefix or the build tree), in the Python's prefix, or in the build tree of the
sources pip installed from; lame_enc.so, for MP3 output, in the
library's folder or its sxconvert/ subfolder, or in SXCONVERT_ENCODER_DIR.
"""

from ._version import __version__
from ._batch import BatchReport, batch
from ._convert import Conversion, Result, convert
from ._errors import Busy, Cancelled, ConversionError, Error
from ._gain import GainReport, Loudness, gain
from ._info import InputInfo, info
from ._tags import Picture, pictures, set_pictures, set_tags, tags

__all__ = [
    "BatchReport", "Busy", "Cancelled", "Conversion", "ConversionError", "Error", "GainReport",
    "InputInfo", "Loudness", "Picture", "Result", "__version__", "batch", "convert", "gain", "info",
    "pictures", "set_pictures", "set_tags", "tags",
]
