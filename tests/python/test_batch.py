"""Batches on a local process pool and on a Dask cluster."""

from __future__ import annotations

import os
import signal
import subprocess
import sys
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
    assert [f for f, _ in report.failed] == [damaged]
    # The reason names the user's files, not the scratch folder of the output.
    reason = report.failed[0][1]
    assert reason.startswith(f"{damaged} into {out / 'disc0' / 'damaged.ogg'}: "), reason
    assert len(reason) > len(f"{damaged} into {out / 'disc0' / 'damaged.ogg'}: ")
    assert ".sxpart" not in reason
    check_outputs(report, src, out, "ogg")
    assert len(list(out.rglob("*.ogg"))) == len(files)

    again = sxconvert.batch([src], out, to="ogg", jobs=4)
    assert again.done == [] and len(again.skipped) == 10


def test_cluster_batch_retries_the_file_of_a_killed_worker(tmp_path: Path) -> None:
    distributed = pytest.importorskip("distributed")
    import dask

    src = tmp_path / "in"
    tree(src, 40)
    damaged = src / "disc1" / "damaged.wav"
    damaged.write_bytes(b"RIFF\x24\0\0\0WAVEfmt " + bytes(20))
    long_one = tone(src / "long.wav", 30)
    out = tmp_path / "out"
    killed: list[int] = []
    # The scheduler gives up on a task at once when its worker dies: only the
    # batch's own retry can then convert the file.
    with dask.config.set({"distributed.scheduler.allowed-failures": 0}), \
            distributed.LocalCluster(n_workers=4, threads_per_worker=1, processes=True,
                                     dashboard_address=None, silence_logs=50) as cluster, \
            distributed.Client(cluster) as client:
        pids = client.run(os.getpid)

        def executing(dask_worker) -> list[str]:  # type: ignore[no-untyped-def]
            return [str(task.key) for task in dask_worker.state.executing]

        def kill_the_long_one() -> None:
            # The worker that is converting the long file, once it has begun.
            scratch = out / f".{long_one.with_suffix('.mp3').name}.sxpart"
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline:
                if scratch.exists():
                    for address, keys in client.run(executing).items():
                        if any("long.mp3" in key for key in keys):
                            os.kill(pids[address], signal.SIGKILL)
                            killed.append(pids[address])
                            return
                time.sleep(0.005)

        killer = threading.Thread(target=kill_the_long_one)
        killer.start()
        report = sxconvert.batch([src], out, to="mp3", client=client)
        killer.join()
    assert len(killed) == 1, "no worker was seen converting long.wav"
    assert [f for f, _ in report.failed] == [damaged]
    assert len(report.done) == 41
    assert (long_one, out / "long.mp3") in report.done
    check_outputs(report, src, out, "mp3")


def test_a_script_without_a_main_guard_runs_a_local_batch(tmp_path: Path) -> None:
    src = tmp_path / "in"
    tree(src, 3, seconds=0.5)
    script = tmp_path / "convert_all.py"
    script.write_text("import sys\nimport sxconvert\n"
                      "report = sxconvert.batch([sys.argv[1]], sys.argv[2], to='ogg', jobs=2)\n"
                      "print(len(report.done), len(report.failed))\n", encoding="utf-8")
    shown = subprocess.run([sys.executable, str(script), str(src), str(tmp_path / "out")],
                           check=True, capture_output=True, text=True, timeout=120)
    assert shown.stdout.split() == ["3", "0"], shown.stderr
    assert len(list((tmp_path / "out").rglob("*.ogg"))) == 3
