"""Tags and pictures through the Python package, read back with mutagen."""

from __future__ import annotations

import shutil
from pathlib import Path

import mutagen
import mutagen.asf
import pytest

import sxconvert


@pytest.fixture()
def ogg(sources: dict[str, Path], tmp_path: Path) -> Path:
    return Path(shutil.copy(sources["ogg"], tmp_path / "song.ogg"))


@pytest.fixture()
def wma(sources: dict[str, Path], tmp_path: Path) -> Path:
    return Path(shutil.copy(sources["wma"], tmp_path / "song.wma"))


def test_ogg_tags_written_are_read_by_mutagen(ogg: Path) -> None:
    sxconvert.set_tags(ogg, title="Concert A", artist="Tuning fork", date="2026")
    found = mutagen.File(ogg)
    assert found["title"] == ["Concert A"]
    assert found["artist"] == ["Tuning fork"]
    assert found["date"] == ["2026"]
    listed = sxconvert.tags(ogg)
    assert listed["TITLE"] == ["Concert A"] and listed["ARTIST"] == ["Tuning fork"]
    sxconvert.set_tags(ogg, artist=None)
    assert "artist" not in mutagen.File(ogg)
    assert mutagen.File(ogg)["title"] == ["Concert A"]


def test_ogg_tags_written_by_mutagen_are_listed(ogg: Path) -> None:
    f = mutagen.File(ogg)
    f["album"] = ["Tones \u00e9t\u00e9"]
    f["genre"] = ["Test"]
    f.save()
    listed = sxconvert.tags(ogg)
    assert listed["ALBUM"] == ["Tones \u00e9t\u00e9"]
    assert listed["GENRE"] == ["Test"]


def test_wma_attributes_both_ways(wma: Path) -> None:
    sxconvert.set_tags(wma, **{"Title": "Concert A", "WM/AlbumTitle": "Tones"})
    found = mutagen.asf.ASF(wma)
    assert str(found["Title"][0]) == "Concert A"
    assert str(found["WM/AlbumTitle"][0]) == "Tones"
    found["WM/Composer"] = "Someone"
    found.save()
    # Listed under the common names where the library has a tag list.
    listed = sxconvert.tags(wma)
    assert (listed.get("TITLE") or listed.get("Title")) == ["Concert A"]
    assert (listed.get("COMPOSER") or listed.get("WM/Composer")) == ["Someone"]


def test_ogg_pictures_written_by_mutagen_are_read(ogg: Path) -> None:
    import base64

    from mutagen.flac import Picture as FlacPicture

    picture = FlacPicture()
    picture.type = 3
    picture.mime = "image/png"
    picture.desc = "Front"
    picture.data = b"\x89PNG\r\n\x1a\n" + bytes(range(256)) * 40
    f = mutagen.File(ogg)
    f["metadata_block_picture"] = [base64.b64encode(picture.write()).decode("ascii")]
    f.save()
    found = sxconvert.pictures(ogg)
    assert [(p.picture_type, p.mime_type, p.description, p.data) for p in found] == [
        (3, "image/png", "Front", picture.data)]


def test_tags_of_a_file_that_is_not_audio_raise(tmp_path: Path) -> None:
    bad = tmp_path / "bad.ogg"
    bad.write_bytes(b"OggS" + bytes(100))
    with pytest.raises(sxconvert.ConversionError):
        sxconvert.tags(bad)
    with pytest.raises(sxconvert.ConversionError):
        sxconvert.set_tags(bad, title="x")
    assert bad.read_bytes() == b"OggS" + bytes(100)
