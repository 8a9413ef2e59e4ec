"""sxconvert.gain and convert(normalize=): loudness against loudgain and
ffmpeg's ebur128 filter, tags read back by mutagen."""

from __future__ import annotations

import math
import shutil
from pathlib import Path

import mutagen
import pytest

import sxconvert
from conftest import run


def loudgain(*files: Path) -> list[tuple[float, float]]:
    """loudgain's loudness (LUFS) and true peak of each file; the album last."""
    out = run("loudgain", "-q", "-O", "-s", "s", "-a", *map(str, files))
    rows = [line.split("\t") for line in out.splitlines()[1:]]
    return [(float(r[1].split()[0]), float(r[3])) for r in rows]


def ffmpeg_loudness(path: Path) -> float:
    out = run("ffmpeg", "-nostats", "-v", "error", "-i", str(path), "-af",
              "ebur128=metadata=1,ametadata=print:file=-", "-f", "null", "-")
    return [float(line.split("=")[1]) for line in out.splitlines()
            if line.startswith("lavfi.r128.I=")][-1]


def mutagen_value(path: Path, name: str) -> str:
    tags = mutagen.File(path).tags
    for key in (name, name.lower(), "TXXX:" + name):
        if key in tags:
            value = tags[key]
            value = value[0] if isinstance(value, list) else value
            return str(getattr(value, "text", [value])[0]) if hasattr(value, "text") \
                else str(value)
    raise KeyError(name)


@pytest.mark.parametrize("kind", ["wav", "mp3", "ogg", "ape"])
def test_album_gain_matches_loudgain(sources: dict[str, Path], tmp_path: Path, kind: str) -> None:
    first = shutil.copy(sources[kind], tmp_path / f"1.{kind}")
    quiet = tmp_path / "2.wav"
    run("sox", str(sources["wav"]), str(quiet), "gain", "-9")
    expected = loudgain(Path(first), quiet)
    report = sxconvert.gain([first, quiet], album=True)
    for track, (lufs, peak) in zip(report.tracks, expected):
        assert track.integrated == pytest.approx(lufs, abs=0.1)
        assert track.true_peak == pytest.approx(peak, rel=0.012)
        assert float(mutagen_value(track.path, "REPLAYGAIN_TRACK_GAIN").split()[0]) == \
            pytest.approx(-18 - lufs, abs=0.1)
        assert float(mutagen_value(track.path, "REPLAYGAIN_ALBUM_GAIN").split()[0]) == \
            pytest.approx(-18 - expected[-1][0], abs=0.1)
    assert report.album is not None
    assert report.album.integrated == pytest.approx(expected[-1][0], abs=0.1)


def test_unreadable_file_changes_nothing(sources: dict[str, Path], tmp_path: Path) -> None:
    good = Path(shutil.copy(sources["ogg"], tmp_path / "good.ogg"))
    bad = tmp_path / "bad.mp3"
    bad.write_bytes(b"x" * 4096)
    before = good.read_bytes()
    with pytest.raises(sxconvert.ConversionError, match="bad.mp3"):
        sxconvert.gain([good, bad])
    assert good.read_bytes() == before
    assert bad.read_bytes() == b"x" * 4096


@pytest.mark.parametrize("target", [-18.0, -23.0])
def test_normalize_reaches_the_target(sources: dict[str, Path], tmp_path: Path,
                                      target: float) -> None:
    out = tmp_path / "out.ogg"
    sxconvert.convert(sources["wav"], out, normalize=target)
    assert ffmpeg_loudness(out) == pytest.approx(target, abs=0.5)
    plain = tmp_path / "plain.ogg"
    sxconvert.convert(sources["wav"], plain)  # the setting is the call's own
    assert not math.isclose(ffmpeg_loudness(plain), target, abs_tol=1)


def test_normalize_is_checked() -> None:
    with pytest.raises(ValueError, match="normalize"):
        sxconvert.Conversion("a.wav", "b.ogg", normalize=5)
