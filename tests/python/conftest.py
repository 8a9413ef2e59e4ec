"""Fixtures for the Python package's tests: short files of every input type,
made once per run with independent encoders (sox, lame, oggenc, ffmpeg) and
the library's own APE encoder."""

from __future__ import annotations

import os
import subprocess
from pathlib import Path

import pytest

import sxconvert

SECONDS = 1.5


def run(*command: str) -> str:
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def duration(path: Path) -> float:
    return float(run("ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                     "csv=p=0", str(path)))


def tone(path: Path, seconds: float = SECONDS, rate: int = 44100, channels: int = 2) -> Path:
    run("sox", "-n", "-r", str(rate), "-c", str(channels), "-b", "16", str(path), "synth",
        str(seconds), "sine", "440", "gain", "-6")
    return path


def make_source(folder: Path, kind: str, seconds: float = SECONDS, name: str = "tone") -> Path:
    wav = tone(folder / f"{name}.src.wav", seconds)
    target = folder / f"{name}.{kind}"
    if kind == "wav":
        os.replace(wav, target)
        return target
    if kind == "mp3":
        run("lame", "--quiet", "-b", "128", str(wav), str(target))
    elif kind == "ogg":
        run("oggenc", "--quiet", "-q", "4", "-o", str(target), str(wav))
    elif kind == "wma":
        run("ffmpeg", "-v", "error", "-y", "-i", str(wav), "-c:a", "wmav2", "-b:a", "128k",
            str(target))
    elif kind == "ape":
        sxconvert.convert(wav, target)
    elif kind == "flac":
        run("flac", "--silent", "-5", "-o", str(target), str(wav))
    elif kind == "aiff":
        run("sox", str(wav), str(target))
    wav.unlink()
    return target


@pytest.fixture(scope="session")
def sources(tmp_path_factory: pytest.TempPathFactory) -> dict[str, Path]:
    folder = tmp_path_factory.mktemp("sources")
    return {kind: make_source(folder, kind)
            for kind in ("wav", "mp3", "ogg", "wma", "ape", "flac", "aiff")}


@pytest.fixture(scope="session")
def long_wav(tmp_path_factory: pytest.TempPathFactory) -> Path:
    return tone(tmp_path_factory.mktemp("long") / "long.wav", 120)
