"""Conversions and their control through the Python package."""

from __future__ import annotations

import threading
import time
import warnings
from pathlib import Path

import pytest
from conftest import SECONDS, duration, run

import sxconvert

INPUTS = ("wav", "mp3", "ogg", "wma", "ape", "flac", "aiff")
OUTPUTS = ("wav", "mp3", "ogg", "wma", "ape", "flac", "aiff")

# One codec frame, and MP3 encoders' padding, at most.
TOLERANCE = 0.08


@pytest.mark.parametrize("target", OUTPUTS)
@pytest.mark.parametrize("kind", INPUTS)
def test_every_input_to_every_output(kind: str, target: str, sources: dict[str, Path],
                                     tmp_path: Path) -> None:
    seen: list[int] = []
    out = tmp_path / f"out.{target}"
    result = sxconvert.convert(sources[kind], out, progress=lambda at, _total: seen.append(at),
                               interval=0.001)
    assert result.output == out
    assert result.size == out.stat().st_size > 0
    assert abs(duration(out) - SECONDS) < TOLERANCE
    assert seen and seen == sorted(seen) and seen[-1] >= SECONDS * 1000 - 100


def test_progress_rises_during_a_conversion(long_wav: Path, tmp_path: Path) -> None:
    seen: list[tuple[int, int | None]] = []
    sxconvert.convert(long_wav, tmp_path / "long.ogg", progress=lambda *a: seen.append(a),
                      interval=0.005)
    positions = [at for at, _ in seen]
    assert len(set(positions)) >= 3
    assert positions == sorted(positions)
    assert all(total == 120000 for _, total in seen)


def test_pause_stops_the_position_and_resume_goes_on(long_wav: Path, tmp_path: Path) -> None:
    job = sxconvert.Conversion(long_wav, tmp_path / "long.mp3").start()
    while job.running and job.position == 0:
        time.sleep(0.001)
    job.pause()
    assert job.paused
    time.sleep(0.2)  # a paused source sleeps 50 ms between looks at the flag
    held = job.position
    time.sleep(0.3)
    assert job.position == held
    job.resume()
    result = job.wait(timeout=120)
    assert abs(duration(result.output) - 120) < TOLERANCE


def test_cancel_raises_cancelled_and_leaves_no_output(long_wav: Path, tmp_path: Path) -> None:
    out = tmp_path / "long.ogg"
    job = sxconvert.Conversion(long_wav, out).start()
    job.cancel()
    with pytest.raises(sxconvert.Cancelled):
        job.wait(timeout=30)
    assert list(tmp_path.iterdir()) == []


def test_a_second_conversion_while_one_runs_raises_at_once(long_wav: Path,
                                                           tmp_path: Path) -> None:
    first = sxconvert.Conversion(long_wav, tmp_path / "a.ogg").start()
    try:
        with pytest.raises(sxconvert.Busy):
            sxconvert.Conversion(long_wav, tmp_path / "b.ogg").start()
    finally:
        first.cancel()
        with pytest.raises(sxconvert.Cancelled):
            first.wait(timeout=30)
    # Once it ended, the next one runs.
    sxconvert.convert(long_wav, tmp_path / "c.wav", rate=8000, channels=1)


def test_keyboard_interrupt_in_progress_cancels(long_wav: Path, tmp_path: Path) -> None:
    def stop(_at: int, _total: int | None) -> None:
        raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt):
        sxconvert.convert(long_wav, tmp_path / "x.mp3", progress=stop)
    assert list(tmp_path.iterdir()) == []
    assert not any(t.name.startswith("sxconvert ") for t in threading.enumerate())


@pytest.mark.parametrize("content", [b"", b"not audio at all " * 64, b"RIFF\x10\0\0\0WAVEfmt "])
def test_bad_input_raises_conversion_error_with_code_and_text(content: bytes,
                                                              tmp_path: Path) -> None:
    bad = tmp_path / "bad.wav"
    bad.write_bytes(content)
    with pytest.raises(sxconvert.ConversionError) as caught:
        sxconvert.convert(bad, tmp_path / "out.ogg")
    assert caught.value.code < 0
    assert caught.value.text and "bad.wav" in str(caught.value)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["bad.wav"]


def test_options_are_checked_before_anything_runs(sources: dict[str, Path],
                                                  tmp_path: Path) -> None:
    for kwargs in ({"to": "wv"}, {"quality": 12}, {"level": 1500}, {"bits": 12},
                   {"threads": -1}):
        with pytest.raises(ValueError):
            sxconvert.convert(sources["wav"], tmp_path / "x.ogg", **kwargs)
    with pytest.raises(ValueError):
        sxconvert.convert(sources["wav"], tmp_path / "x.wv")


def test_flac_keeps_the_width_and_takes_the_level(tmp_path: Path) -> None:
    wav = tmp_path / "in.wav"
    run("sox", "-R", "-n", "-r", "48000", "-c", "2", "-b", "24", str(wav), "synth", "1",
        "pinknoise", "gain", "-6")
    sizes = []
    for level in (0, 8):
        out = sxconvert.convert(wav, tmp_path / f"l{level}.flac", level=level).output
        run("flac", "--silent", "--test", str(out))
        assert run("metaflac", "--show-bps", str(out)).strip() == "24"
        decoded = tmp_path / f"l{level}.wav"
        run("flac", "--silent", "-d", "-o", str(decoded), str(out))
        run("sox", str(decoded), "-t", "raw", str(tmp_path / "ours.raw"))
        run("sox", str(wav), "-t", "raw", str(tmp_path / "in.raw"))
        assert (tmp_path / "ours.raw").read_bytes() == (tmp_path / "in.raw").read_bytes()
        sizes.append(out.stat().st_size)
    assert sizes[1] < sizes[0]
    with pytest.raises(ValueError):
        sxconvert.convert(wav, tmp_path / "x.flac", level=9)


def test_threads_give_the_same_ape_file_and_the_same_pcm(long_wav: Path,
                                                         tmp_path: Path) -> None:
    one = sxconvert.convert(long_wav, tmp_path / "one.ape", threads=1).output
    many = sxconvert.convert(long_wav, tmp_path / "many.ape", threads=4).output
    assert many.read_bytes() == one.read_bytes()
    back = [sxconvert.convert(one, tmp_path / f"{n}.wav", threads=n).output for n in (1, 0)]
    assert back[0].read_bytes() == back[1].read_bytes()


@pytest.mark.parametrize("ext", ["wav", "aiff"])
def test_rate_channels_and_bits_reach_the_output(sources: dict[str, Path], tmp_path: Path,
                                                 ext: str) -> None:
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        result = sxconvert.convert(sources["mp3"], tmp_path / f"x.{ext}", rate=22050,
                                   channels=1, bits=8)
    found = sxconvert.info(result.output)
    assert (found.sample_rate, found.channels, found.bits) == (22050, 1, 8)
