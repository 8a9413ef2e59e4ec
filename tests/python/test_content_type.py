"""Files whose names say another type than they hold: read by their content,
with a warning, through a link that is gone afterwards."""

from __future__ import annotations

import shutil
import tempfile
import warnings
from pathlib import Path

import pytest
from conftest import SECONDS, duration, run

import sxconvert

# (the lying name, the type it holds, what it holds and what the name says, as a user reads them)
LYING = [
    ("ogg.mp3", "ogg", "Ogg Vorbis", "MP3"),
    ("mp3.wav", "mp3", "MP3", "WAV"),
    ("wav.ogg", "wav", "WAV", "Ogg Vorbis"),
    ("ape.wma", "ape", "APE", "Windows Media Audio"),
    ("wma.ape", "wma", "Windows Media Audio", "APE"),
]


def warning(path: Path, held: str, named: str) -> str:
    return f"{path} holds {held}, not {named} as its name says; it is read as {held}"


@pytest.fixture
def scratch(tmp_path: Path, monkeypatch: pytest.MonkeyPatch) -> Path:
    """The temporary folder the package's links go in, the test's own."""
    folder = tmp_path / "tmp"
    folder.mkdir()
    monkeypatch.setattr(tempfile, "tempdir", str(folder))
    return folder


def lying_files(sources: dict[str, Path], folder: Path) -> dict[str, bytes]:
    made = {}
    for name, kind, _held, _named in LYING:
        shutil.copyfile(sources[kind], folder / name)
        made[name] = (folder / name).read_bytes()
    return made


def is_the_tone(path: Path) -> None:
    codec = run("ffprobe", "-v", "error", "-show_entries", "stream=codec_name", "-of",
                "csv=p=0", str(path)).strip()
    assert codec == "pcm_s16le", path
    assert abs(duration(path) - SECONDS) < 0.08, path


# ffprobe's codec for each type the fixtures hold.
CODECS = {"wav": "pcm_s16le", "mp3": "mp3", "ogg": "vorbis", "ape": "ape", "wma": "wmav2"}


def is_described(path: Path, found: sxconvert.InputInfo) -> None:
    codec, rate, channels = run("ffprobe", "-v", "error", "-select_streams", "a:0",
                                "-show_entries", "stream=codec_name,sample_rate,channels",
                                "-of", "csv=p=0", str(path)).split(",")[:3]
    assert (CODECS[found.type], found.sample_rate, found.channels) == \
        (codec, int(rate), int(channels)), path
    assert abs(found.duration_ms / 1000 - duration(path)) < 0.05, found


@pytest.mark.parametrize("read", ["info", "convert"])
@pytest.mark.parametrize("name, kind, held, named", LYING)
def test_a_file_is_read_by_what_it_holds(read: str, name: str, kind: str, held: str, named: str,
                                         sources: dict[str, Path], tmp_path: Path,
                                         scratch: Path) -> None:
    src = tmp_path / name
    shutil.copyfile(sources[kind], src)
    before = src.read_bytes()
    out = tmp_path / "out.wav"
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        if read == "info":
            is_described(src, sxconvert.info(src))
        else:
            sxconvert.convert(src, out)
            is_the_tone(out)
    assert [str(w.message) for w in caught] == [warning(src, held, named)]
    assert caught[0].filename == __file__
    assert src.read_bytes() == before
    assert list(scratch.iterdir()) == []


def test_local_batch_reads_each_file_by_what_it_holds(sources: dict[str, Path], tmp_path: Path,
                                                      scratch: Path) -> None:
    folder = tmp_path / "in"
    folder.mkdir()
    before = lying_files(sources, folder)
    out = tmp_path / "out"
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        report = sxconvert.batch([folder], out, to="wav", jobs=2)
    assert report.failed == [] and len(report.done) == len(LYING)
    assert sorted(str(w.message) for w in caught) == sorted(
        warning(folder / name, held, named) for name, _kind, held, named in LYING)
    for name, _kind, _held, _named in LYING:
        is_the_tone((out / name).with_suffix(".wav"))
        assert (folder / name).read_bytes() == before[name]
    assert list(scratch.iterdir()) == []


def test_a_failure_names_the_users_file_not_the_link(sources: dict[str, Path], tmp_path: Path,
                                                     scratch: Path) -> None:
    # The first pages of an Ogg Vorbis file, cut short, named as MP3.
    cut = tmp_path / "cut.mp3"
    cut.write_bytes(sources["ogg"].read_bytes()[:200])
    out = tmp_path / "out.wav"
    with pytest.warns(UserWarning, match="holds Ogg Vorbis, not MP3"):
        with pytest.raises(sxconvert.ConversionError) as caught:
            sxconvert.convert(cut, out)
    assert str(caught.value).startswith(f"{cut} into {out}: "), caught.value
    assert str(scratch) not in str(caught.value) and "in.ogg" not in str(caught.value)
    assert list(scratch.iterdir()) == [] and not out.exists()
    # Only the first page: no stream header to describe.
    cut.write_bytes(sources["ogg"].read_bytes()[:40])
    with pytest.warns(UserWarning, match="holds Ogg Vorbis, not MP3"):
        with pytest.raises(sxconvert.ConversionError) as caught:
            sxconvert.info(cut)
    assert str(caught.value).startswith(f"{cut}: "), caught.value
    assert str(scratch) not in str(caught.value) and "in.ogg" not in str(caught.value)
    assert list(scratch.iterdir()) == []
