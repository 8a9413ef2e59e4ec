"""Many conversions: on local threads or on a Dask cluster, each a job of the library's."""

from __future__ import annotations

import concurrent.futures
import os
import shutil
import uuid
import warnings
from dataclasses import dataclass, field
from pathlib import Path
from typing import Any, Iterable, Optional, Union

from ._convert import Conversion, JobSet, output_types
from ._errors import ConversionError, Error
from ._info import input_type, read_type

PathLike = Union[str, "os.PathLike[str]"]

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


def convert_one(src: str, dst: str, to: str, options: dict[str, Any],
                jobs: Optional[JobSet] = None) -> tuple[str, str]:
    """Converts one file for a batch: ("done", "") or ("failed", reason).

    The conversion is a job of its own, so that many run at once on the
    threads of one process; `jobs`, when given, holds it while it runs. The
    output is made in a private folder beside `dst` and renamed into place,
    so a worker that dies leaves no partial `dst`; a later attempt clears
    what it left. The batch reports failures: no warning is shown.
    """
    target = Path(dst)
    scratch = _scratch(target)
    made = scratch / target.name
    try:
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.rmtree(scratch, ignore_errors=True)
        scratch.mkdir()
        Conversion(src, made, to=to, **options).run_as_job(jobs)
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

    Without `client`, `jobs` threads of this process (default: the number of
    cores) convert at once, each file a job of the library's; a
    KeyboardInterrupt cancels them all (no partial output is left) and is
    raised again. With a `distributed.Client` each file is a task on the
    cluster, whose workers must see the same paths (a shared folder); a
    worker's threads convert at once the same way. An output newer than its
    source is skipped unless `overwrite`. A file whose cluster worker died is
    tried once more. The other keyword arguments are those of `convert`;
    each conversion runs on one thread unless `threads` says otherwise.
    """
    to = to.lower()
    options.setdefault("threads", 1)
    if to not in output_types():
        raise ValueError(f"unknown output type {to!r} (one of {', '.join(sorted(output_types()))})")
    options.pop("progress", None)
    report = BatchReport()
    work: list[tuple[Path, Path]] = []
    for src, dst in plan(sources, out_dir, to):
        # A worker reads the file by what it holds too, but has no one to warn.
        _kind, warning = read_type(src)
        if warning:
            warnings.warn(warning, UserWarning, stacklevel=2)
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
    running = JobSet()
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, min(jobs, len(work))),
                                               thread_name_prefix="sxconvert batch") as pool:
        futures = [pool.submit(convert_one, str(src), str(dst), to, options, running)
                   for src, dst in work]
        try:
            return [future.result() for future in futures]
        except BaseException:
            # Nothing more starts, and what runs stops.
            for future in futures:
                future.cancel()
            running.cancel_all()
            raise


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
