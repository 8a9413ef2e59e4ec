"""Batches on a local process pool and on a Dask cluster."""

from __future__ import annotations

import os
import signal
import threading
import time
from pathlib import Path

import pytest
from conftest import duration, make_source, tone

import sxconvert

KINDS = ("wav", "mp3", "ogg", "wma", "ape")


def tree(root: Path, count: int, seconds: float = 1.0) -> list[Path]:
    made = []
    for i in range(count):
        folder = root / f"disc{i % 3}" / ("sub" if i % 2 else "")
        folder.mkdir(parents=True, exist_ok=True)
        made.append(make_source(folder, KINDS[i % len(KINDS)], seconds, name=f"track{i:02d}"))
    return made


def check_outputs(report: sxconvert.BatchReport, src_root: Path, out: Path, to: str) -> None:
    for src, dst in report.done:
        assert dst == (out / src.relative_to(src_root)).with_suffix("." + to)
        assert abs(duration(dst) - duration(src)) < 0.08, dst
    leftovers = [p for p in out.rglob("*") if p.name.startswith((".", "__temp__"))]
    assert leftovers == []


def test_local_pool_mirrors_skips_and_reports_a_damaged_file(tmp_path: Path) -> None:
    src = tmp_path / "in"
    files = tree(src, 10)
    damaged = src / "disc0" / "damaged.mp3"
    damaged.write_bytes(b"\0" * 4096)
    out = tmp_path / "out"
    report = sxconvert.batch([src], out, to="ogg", jobs=4)
    assert len(report.done) == 10 and report.skipped == []
    assert report.failed and [f for f, _ in report.failed] == [damaged]
    assert "damaged.mp3" in report.failed[0][1] or report.failed[0][1]
    check_outputs(report, src, out, "ogg")
    assert len(list(out.rglob("*.ogg"))) == len(files)

    again = sxconvert.batch([src], out, to="ogg", jobs=4)
    assert again.done == [] and len(again.skipped) == 10


def test_cluster_batch_survives_a_killed_worker(tmp_path: Path) -> None:
    distributed = pytest.importorskip("distributed")
    src = tmp_path / "in"
    tree(src, 40)
    damaged = src / "disc1" / "damaged.wav"
    damaged.write_bytes(b"RIFF\x24\0\0\0WAVEfmt " + bytes(20))
    long_one = tone(src / "long.wav", 30)
    out = tmp_path / "out"
    with distributed.LocalCluster(n_workers=4, threads_per_worker=1, processes=True,
                                  dashboard_address=None, silence_logs=50) as cluster, \
            distributed.Client(cluster) as client:
        pids = client.run(os.getpid)

        def kill_one() -> None:
            # The worker that converts the long file, once it has begun.
            scratch = out / f".{long_one.with_suffix('.mp3').name}.sxpart"
            deadline = time.monotonic() + 60
            while not scratch.exists() and time.monotonic() < deadline:
                time.sleep(0.005)
            for address, pid in pids.items():
                busy = client.processing(workers=[address])[address]
                if any("long.mp3" in str(key) for key in busy):
                    os.kill(pid, signal.SIGKILL)
                    return
            os.kill(next(iter(pids.values())), signal.SIGKILL)

        killer = threading.Thread(target=kill_one)
        killer.start()
        report = sxconvert.batch([src], out, to="mp3", client=client)
        killer.join()
    assert [f for f, _ in report.failed] == [damaged]
    assert len(report.done) == 41
    check_outputs(report, src, out, "mp3")
