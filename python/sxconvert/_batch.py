"""Many conversions: on a local pool of worker processes or on a Dask cluster."""

from __future__ import annotations

import concurrent.futures
import multiprocessing
import os
import shutil
import threading
import sys
import uuid
import warnings
from dataclasses import dataclass, field
from pathlib import Path
from typing import Any, Iterable, Optional, Union

from ._convert import OUTPUT_TYPES, convert
from ._errors import ConversionError, Error
from ._info import input_type

PathLike = Union[str, "os.PathLike[str]"]

# A worker converts one file at a time even if it runs tasks on several
# threads: the library keeps one job per process.
_one_at_a_time = threading.Lock()


@dataclass
class BatchReport:
    """What a batch did: (source, output) pairs done and skipped, and
    (source, reason) pairs that failed."""

    done: list[tuple[Path, Path]] = field(default_factory=list)
    skipped: list[tuple[Path, Path]] = field(default_factory=list)
    failed: list[tuple[Path, str]] = field(default_factory=list)

    @property
    def ok(self) -> bool:
        return not self.failed


def plan(sources: Iterable[PathLike], out_dir: PathLike, to: str) -> list[tuple[Path, Path]]:
    """(source, output) pairs: files as given, folders walked recursively with
    their layout mirrored under `out_dir`; each output named after its source
    with the new suffix."""
    out = Path(out_dir)
    pairs: list[tuple[Path, Path]] = []
    for source in map(Path, sources):
        if source.is_dir():
            for folder, _dirs, files in sorted(os.walk(source)):
                for name in sorted(files):
                    if input_type(name):
                        path = Path(folder) / name
                        pairs.append((path, (out / path.relative_to(source)).with_suffix("." + to)))
        else:
            pairs.append((source, (out / source.name).with_suffix("." + to)))
    return pairs


def _scratch(dst: Path) -> Path:
    """The private folder a conversion into `dst` works in."""
    return dst.parent / f".{dst.name}.sxpart"


def convert_one(src: str, dst: str, to: str, options: dict[str, Any]) -> tuple[str, str]:
    """Converts one file for a batch: ("done", "") or ("failed", reason).

    The output is made in a private folder beside `dst` and renamed into place,
    so a worker that dies leaves no partial `dst`; a later attempt clears
    what it left.
    """
    target = Path(dst)
    scratch = _scratch(target)
    made = scratch / target.name
    with _one_at_a_time:
        try:
            target.parent.mkdir(parents=True, exist_ok=True)
            shutil.rmtree(scratch, ignore_errors=True)
            scratch.mkdir()
            with warnings.catch_warnings():
                # The batch reports failures; a worker has no one to warn.
                warnings.simplefilter("ignore")
                convert(src, made, to=to, **options)
            os.replace(made, target)
            return ("done", "")
        except ConversionError as error:
            # The library's words, with the user's files rather than the scratch one.
            return ("failed", f"{src} into {dst}: {error.text}")
        except (Error, OSError, ValueError) as error:
            reason = str(error).replace(str(made), dst).replace(str(scratch), str(target.parent))
            return ("failed", reason)
        finally:
            shutil.rmtree(scratch, ignore_errors=True)


def batch(sources: Iterable[PathLike], out_dir: PathLike, *, to: str,
          client: Any = None, jobs: Optional[int] = None, overwrite: bool = False,
          **options: Any) -> BatchReport:
    """Converts many files into `out_dir` as `to` files.

    Without `client` a local pool of `jobs` worker processes (default: the
    number of cores; forked on Linux, so a script needs no
    ``if __name__ == "__main__"`` guard) does the work; with a `distributed.Client` each file is a
    task on the cluster, whose workers must see the same paths (a shared
    folder) and should run one thread each (``dask worker --nthreads 1``).
    An output newer than its source is skipped unless `overwrite`. A file whose
    worker died is tried once more. The other keyword arguments are those of
    `convert`; each conversion runs on one thread unless `threads` says
    otherwise.
    """
    to = to.lower()
    options.setdefault("threads", 1)
    if to not in OUTPUT_TYPES:
        raise ValueError(f"unknown output type {to!r} (one of {', '.join(sorted(OUTPUT_TYPES))})")
    options.pop("progress", None)
    report = BatchReport()
    work: list[tuple[Path, Path]] = []
    for src, dst in plan(sources, out_dir, to):
        if not overwrite and dst.exists() and src.exists() and \
                dst.stat().st_mtime >= src.stat().st_mtime:
            report.skipped.append((src, dst))
        else:
            work.append((src, dst))
    try:
        if client is None:
            outcomes = _run_local(work, to, options, jobs or os.cpu_count() or 1)
        else:
            outcomes = _run_cluster(client, work, to, options)
    finally:
        for _src, dst in work:
            shutil.rmtree(_scratch(dst), ignore_errors=True)
    for (src, dst), (status, reason) in zip(work, outcomes):
        if status == "done":
            report.done.append((src, dst))
        else:
            report.failed.append((src, reason))
    return report


_WORKER_DIED = "the worker process converting it died twice"


def _run_local(work: list[tuple[Path, Path]], to: str, options: dict[str, Any],
               jobs: int) -> list[tuple[str, str]]:
    outcomes: list[Optional[tuple[str, str]]] = [None] * len(work)
    tries = [0] * len(work)
    pending = list(range(len(work)))
    # Forked workers need no `if __name__ == "__main__"` guard in the caller's
    # script; elsewhere they are spawned, which does.
    context = multiprocessing.get_context("fork" if sys.platform.startswith("linux") else
                                          "spawn")
    while pending:
        broken: list[int] = []
        with concurrent.futures.ProcessPoolExecutor(max_workers=min(jobs, len(pending)),
                                                    mp_context=context) as pool:
            futures = {pool.submit(convert_one, str(work[i][0]), str(work[i][1]), to, options): i
                       for i in pending}
            for future in concurrent.futures.as_completed(futures):
                index = futures[future]
                try:
                    outcomes[index] = future.result()
                except concurrent.futures.process.BrokenProcessPool:
                    tries[index] += 1
                    if tries[index] < 2:
                        broken.append(index)
                    else:
                        outcomes[index] = ("failed", _WORKER_DIED)
        pending = broken
    return [outcome or ("failed", _WORKER_DIED) for outcome in outcomes]


def _run_cluster(client: Any, work: list[tuple[Path, Path]], to: str,
                 options: dict[str, Any]) -> list[tuple[str, str]]:
    from distributed import as_completed

    def submit(index: int) -> Any:
        src, dst = work[index]
        return client.submit(convert_one, str(src), str(dst), to, options, pure=False,
                             key=f"sxconvert-{dst.name}-{uuid.uuid4().hex}")

    outcomes: list[Optional[tuple[str, str]]] = [None] * len(work)
    futures = {submit(i): (i, 0) for i in range(len(work))}
    running = as_completed(list(futures))
    for future in running:
        index, retried = futures.pop(future)
        if future.status == "finished":
            outcomes[index] = tuple(future.result())  # type: ignore[assignment]
            continue
        error = future.exception()
        if not retried:
            again = submit(index)
            futures[again] = (index, 1)
            running.add(again)
        else:
            outcomes[index] = ("failed", f"{_WORKER_DIED}: {error}")
    return [outcome or ("failed", _WORKER_DIED) for outcome in outcomes]
