"""Opus through the package: the bit rate and quality options reach the
encoder, opusdec reads the output, and a .ogg file that holds Opus is
described and converted as Opus."""

from __future__ import annotations

import shutil
import warnings
from pathlib import Path

import sxconvert

from conftest import run, tone


def test_bitrate_and_quality_set_the_size(tmp_path: Path) -> None:
    source = tmp_path / "noise.wav"
    run("sox", "-R", "-n", "-r", "48000", "-c", "2", "-b", "16", str(source),
        "synth", "3", "pinknoise", "vol", "0.5")
    sizes = {}
    for kbps in (48, 96, 192):
        out = tmp_path / f"b{kbps}.opus"
        sxconvert.convert(source, out, bitrate=kbps)
        sizes[kbps] = out.stat().st_size
        assert abs(sizes[kbps] * 8 / 3 / 1000 - kbps) < kbps * 0.15, (kbps, sizes[kbps])
    low, high = tmp_path / "q1.opus", tmp_path / "q8.opus"
    sxconvert.convert(source, low, quality=1)
    sxconvert.convert(source, high, quality=8)
    assert high.stat().st_size > low.stat().st_size * 2
    run("opusinfo", str(high))


def test_an_ogg_file_that_holds_opus_is_opus(tmp_path: Path) -> None:
    source = tone(tmp_path / "tone.wav", 1.0)
    opus = tmp_path / "made.opus"
    sxconvert.convert(source, opus)
    inside = tmp_path / "inside.ogg"
    shutil.copy(opus, inside)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        described = sxconvert.info(inside)
        back = tmp_path / "back.wav"
        sxconvert.convert(inside, back, rate=44100)
    # Opus in a .ogg is no name that says another type.
    assert [str(w.message) for w in caught] == []
    assert described.type == "opus"
    assert described.sample_rate == 48000
    samples = run("soxi", "-s", str(back)).strip()
    assert samples == run("soxi", "-s", str(source)).strip()
