"""Audio conversion and tags with libsxconvert.

    import sxconvert
    sxconvert.convert("song.wav", "song.ogg", quality=6)
    sxconvert.tags("song.ogg")            # {"TITLE": ["..."], ...}
    sxconvert.batch(["music/"], "out/", to="mp3")

The library is found beside this package (an installed prefix or the build
tree) or at the path in SXCONVERT_LIBRARY; lame_enc.so, for MP3 output, in the
library's folder or its sxconvert/ subfolder, or in SXCONVERT_ENCODER_DIR.
"""

from ._batch import BatchReport, batch
from ._convert import Conversion, Result, convert
from ._errors import Busy, Cancelled, ConversionError, Error
from ._info import InputInfo, info
from ._tags import Picture, pictures, set_tags, tags

__all__ = [
    "BatchReport", "Busy", "Cancelled", "Conversion", "ConversionError", "Error", "InputInfo",
    "Picture", "Result", "batch", "convert", "info", "pictures", "set_tags", "tags",
]
