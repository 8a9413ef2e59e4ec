"""The package as a user meets it: installed with pip, its errors, its
warnings, the settings it passes on, and the pictures it writes, checked
with pip, ffprobe, ogginfo, oggenc and mutagen."""

from __future__ import annotations

import ctypes
import hashlib
import os
import re
import shutil
import subprocess
import sys
import warnings
from pathlib import Path

import mutagen
import pytest
from conftest import run, tone
from mutagen.mp3 import MP3

import sxconvert
from sxconvert import _lib

SOURCE = Path(__file__).resolve().parents[2]


def project_version() -> str:
    found = re.search(r"project\(sxconvert VERSION ([0-9.]+)",
                      (SOURCE / "CMakeLists.txt").read_text(encoding="utf-8"))
    assert found
    return found.group(1)


def test_pip_installs_the_package_and_it_finds_the_build_tree(tmp_path: Path) -> None:
    # A copy of the sources whose build tree is this one, so that pip builds
    # in the copy and not in the checkout.
    tree = tmp_path / "src"
    shutil.copytree(SOURCE / "python", tree / "python",
                    ignore=shutil.ignore_patterns("__pycache__", "build", "*.egg-info"))
    (tree / "build").symlink_to(Path(_lib.library().path).resolve().parent.parent)
    target = tmp_path / "site"
    subprocess.run([sys.executable, "-m", "pip", "install", "--quiet", "--no-build-isolation",
                    "--no-index", "--no-deps", "--target", str(target), str(tree / "python")],
                   check=True, capture_output=True, text=True)
    env = {k: v for k, v in os.environ.items() if not k.startswith("SXCONVERT_")}
    env["PYTHONPATH"] = str(target)
    wav = tone(tmp_path / "in.wav", 0.5)
    shown = subprocess.run(
        [sys.executable, "-c",
         "import sxconvert, sys\n"
         "print(sxconvert.__version__, sxconvert.__file__, sxconvert._lib.library_path())\n"
         "print(sxconvert.convert(sys.argv[1], sys.argv[2]).size > 0)\n",
         str(wav), str(tmp_path / "out.mp3")],
        check=True, capture_output=True, text=True, env=env, cwd=tmp_path).stdout.split()
    assert shown[0] == project_version() == sxconvert.__version__
    assert Path(shown[1]).is_relative_to(target)
    assert shown[2] == str(tree / "build" / "lib" / "libsxconvert.so")
    assert shown[3] == "True"
    assert MP3(tmp_path / "out.mp3").info.length == pytest.approx(0.5, abs=0.08)


@pytest.mark.parametrize("call", [
    lambda src, dst: sxconvert.convert(src, dst),
    lambda src, dst: sxconvert.Conversion(src, dst).start(),
    lambda src, _dst: sxconvert.tags(src),
    lambda src, _dst: sxconvert.set_tags(src, title="x"),
    lambda src, _dst: sxconvert.pictures(src),
    lambda src, _dst: sxconvert.info(src),
], ids=["convert", "Conversion", "tags", "set_tags", "pictures", "info"])
def test_a_missing_input_raises_file_not_found(call, tmp_path: Path) -> None:  # type: ignore
    missing = tmp_path / "missing.ogg"
    with pytest.raises(FileNotFoundError) as caught:
        call(missing, tmp_path / "out.wav")
    assert caught.value.filename == str(missing)
    assert list(tmp_path.iterdir()) == []


def test_an_existing_output_is_kept_unless_overwrite(sources: dict[str, Path],
                                                     tmp_path: Path) -> None:
    out = tmp_path / "out.ogg"
    out.write_bytes(b"the user's own file")
    with pytest.raises(FileExistsError) as caught:
        sxconvert.convert(sources["wav"], out)
    assert caught.value.filename == str(out)
    assert out.read_bytes() == b"the user's own file"
    sxconvert.convert(sources["wav"], out, overwrite=True)
    assert mutagen.File(out).info.length == pytest.approx(1.5, abs=0.08)


@pytest.mark.parametrize("target, options, says, check", [
    ("mp3", {"bitrate": 100},
     "100 kbit/s is not an MP3 bit rate at 44100 Hz; the encoder uses 96 kbit/s",
     ("stream=bit_rate", "96000")),
    ("mp3", {"rate": 30000},
     "30000 Hz is not an MP3 sample rate; the output has 32000 Hz",
     ("stream=sample_rate", "32000")),
    ("mp3", {"bitrate": 320, "rate": None, "channels": 1},
     None, ("stream=bit_rate", "320000")),
    ("ogg", {"level": 3000}, "level is ignored for Ogg Vorbis output", None),
    ("wma", {"level": 3000}, "level is ignored for Windows Media Audio output", None),
    ("ogg", {"bitrate": 128, "quality": 2}, "quality is ignored with bitrate (managed mode)",
     None),
    ("wav", {"bitrate": 128}, "bitrate is ignored for WAV output", ("stream=codec_name",
                                                                    "pcm_s16le")),
    ("mp3", {"quality": 2}, "the quality of an MP3 output is ignored without vbr=True", None),
], ids=["mp3-bitrate", "mp3-rate", "no-change", "level-for-ogg", "level-for-wma", "ogg-quality-and-bitrate",
        "bitrate-for-wav", "mp3-quality-without-vbr"])
def test_changed_and_ignored_values_are_warnings(target: str, options: dict, says, check,  # type: ignore
                                                 sources: dict[str, Path],
                                                 tmp_path: Path) -> None:
    out = tmp_path / f"out.{target}"
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        sxconvert.convert(sources["wav"], out, **options)
    texts = [str(w.message) for w in seen]
    if says is None:
        assert texts == []
    else:
        assert texts == [f"{sources['wav']} into {out}: {says}"]
        # Shown at the caller's line, not inside the package.
        assert seen[0].filename == __file__
    if check:
        entries, value = check
        assert run("ffprobe", "-v", "error", "-show_entries", entries, "-of", "csv=p=0",
                   str(out)).strip() == value


def ogg_nominal(path: Path) -> str:
    found = re.search(r"Nominal bitrate: ([0-9.]+)", run("ogginfo", str(path)))
    assert found
    return found.group(1)


def test_every_mp3_and_ogg_setting_reaches_the_output(sources: dict[str, Path],
                                                      tmp_path: Path) -> None:
    wav = sources["wav"]
    for mode, number in (("stereo", 0), ("joint", 1), ("dual", 2), ("mono", 3)):
        out = sxconvert.convert(wav, tmp_path / f"{mode}.mp3", mode=mode).output
        assert MP3(out).info.mode == number, mode
        assert MP3(out).info.channels == (1 if mode == "mono" else 2)
    # VBR: its quality and its bounds.
    rates = {}
    for quality in (0, 9):
        out = sxconvert.convert(wav, tmp_path / f"vbr{quality}.mp3", vbr=True,
                                vbr_quality=quality, vbr_min=32, vbr_max=320).output
        assert MP3(out).info.bitrate_mode == mutagen.mp3.BitrateMode.VBR
        rates[quality] = MP3(out).info.bitrate
    assert rates[0] > rates[9]
    capped = sxconvert.convert(wav, tmp_path / "capped.mp3", vbr=True, vbr_quality=0,
                               vbr_max=64).output
    assert MP3(capped).info.bitrate <= 65000 < rates[0]
    floored = sxconvert.convert(wav, tmp_path / "floored.mp3", vbr=True, vbr_quality=9,
                                vbr_min=160).output
    assert MP3(floored).info.bitrate >= 150000 > rates[9]
    # Ogg: managed mode with its bounds, and a quality between two numbers.
    managed = sxconvert.convert(wav, tmp_path / "managed.ogg", bitrate=128, min_bitrate=96,
                                max_bitrate=160).output
    shown = run("ogginfo", str(managed))
    assert "Upper bitrate: 160.000000 kb/s" in shown and "Lower bitrate: 96.000000 kb/s" in shown
    nominal = {q: ogg_nominal(sxconvert.convert(wav, tmp_path / f"q{q}.ogg", quality=q).output)
               for q in (4, 4.5, 5)}
    # The library's quality number q is oggenc's q + 1.
    run("oggenc", "-Q", "-q", "5.5", "-o", str(tmp_path / "ref.ogg"), str(wav))
    assert nominal[4.5] == ogg_nominal(tmp_path / "ref.ogg")
    assert float(nominal[4]) < float(nominal[4.5]) < float(nominal[5])
    for bad in (0.5, 4.125, 10):
        with pytest.raises(ValueError):
            sxconvert.convert(wav, tmp_path / "bad.ogg", quality=bad)


def png(seed: int) -> bytes:
    return b"\x89PNG\r\n\x1a\n" + bytes((i * seed) & 0xFF for i in range(3000))


def mutagen_pictures(path: Path) -> list[tuple[int, str]]:
    """(type, md5) of each picture mutagen reads, in file order."""
    import base64

    from mutagen.apev2 import APEv2
    from mutagen.asf import ASF
    from mutagen.flac import Picture as FlacPicture
    from mutagen.id3 import ID3

    found = []
    suffix = path.suffix.lstrip(".")
    if suffix in ("mp3", "wav"):
        tags = ID3(path) if suffix == "mp3" else mutagen.File(path).tags
        found = [(f.type, f.data) for f in tags.getall("APIC")]
    elif suffix == "ogg":
        found = [(p.type, p.data) for p in (FlacPicture(base64.b64decode(v)) for v in
                                            mutagen.File(path).get("metadata_block_picture", []))]
    elif suffix == "ape":
        for key, value in APEv2(path).items():
            if key.lower().startswith("cover art"):
                found.append((3 if "front" in key.lower() else 0,
                              bytes(value.value).split(b"\0", 1)[1]))
    elif suffix == "wma":
        for value in ASF(path).get("WM/Picture", []):
            raw = bytes(value.value)
            size = int.from_bytes(raw[1:5], "little")
            found.append((raw[0], raw[-size:]))
    return sorted((kind, hashlib.md5(data).hexdigest()) for kind, data in found)


@pytest.mark.parametrize("kind", ["wav", "mp3", "ogg", "wma", "ape"])
def test_pictures_are_written_to_every_type(kind: str, sources: dict[str, Path],
                                            tmp_path: Path) -> None:
    path = Path(shutil.copy(sources[kind], tmp_path / f"song.{kind}"))
    sxconvert.set_tags(path, title="Kept")
    front = sxconvert.Picture("Front", png(3))
    other = sxconvert.Picture("Other", png(5), picture_type=0)
    sxconvert.set_pictures(path, [front, other])
    assert mutagen_pictures(path) == sorted([(3, hashlib.md5(front.data).hexdigest()),
                                             (0, hashlib.md5(other.data).hexdigest())])
    listed = sxconvert.pictures(path)
    assert sorted((p.picture_type, p.mime_type, p.data) for p in listed) == sorted(
        [(3, "image/png", front.data), (0, "image/png", other.data)])
    assert sxconvert.tags(path)["TITLE"] == ["Kept"]
    sxconvert.set_pictures(path, [p for p in listed if p.picture_type == 0])
    assert mutagen_pictures(path) == [(0, hashlib.md5(other.data).hexdigest())]
    before = path.read_bytes()
    with pytest.raises(ValueError, match=f"not a JPEG, PNG, GIF or BMP image; {path} is unchanged"):
        sxconvert.set_pictures(path, [sxconvert.Picture("Text", b"plain text")])
    assert path.read_bytes() == before


def test_the_wma_picture_store_is_listed_and_kept(sources: dict[str, Path],
                                                  tmp_path: Path) -> None:
    wma = Path(shutil.copy(sources["wma"], tmp_path / "song.wma"))
    cover = tmp_path / "cover.png"
    cover.write_bytes(png(7))
    lib = _lib.library()
    name, picture, text = _lib.Utf16(str(wma)), _lib.Utf16(str(cover)), _lib.Utf16("Stored")
    record = _lib.WmPictureRecord(operation=3, pictureIndex=0xFFFFFFFF, path=name.pointer,
                                  picturePath=picture.pointer, description=text.pointer)
    assert lib.dll.ReadWritePicture(ctypes.byref(record)) == 0
    sxconvert.set_pictures(wma, [sxconvert.Picture("Front", png(3))])
    found = sxconvert.pictures(wma)
    assert [(p.description, p.stored, p.data) for p in found] == [
        ("Front", False, png(3)), ("Stored", True, cover.read_bytes())]
    cli = Path(lib.path).parent.parent / "bin" / "sxconvert"
    listed = run(str(cli), "picture", str(wma), "list").splitlines()
    assert [line.split(": ", 1)[0] for line in listed] == ["0", "1"]
    assert listed[1].endswith("Stored (in the picture store)")
    # The store is the library's: its chunks as mutagen sees them.
    stored = mutagen.asf.ASF(wma)
    chunks = sorted((k for k in stored if k.startswith("qTonalPictureData_0_")),
                    key=lambda k: int(k.rsplit("_", 1)[1]))
    assert b"".join(bytes(stored[k][0].value) for k in chunks) == cover.read_bytes()
