"""ZARF on a Dask cluster: a collection of files cut into partitions of a few thousand paths,
each partition classified on its worker by one scan (for objects of a remote fsspec file system,
one `zarf.identify_file` each, which reads a few KiB), the answers written as JSON Lines, one file
per partition, gathered in a pandas DataFrame, or kept as a Dask bag of `zarf.Result`.

    from distributed import Client, LocalCluster
    import zarf.dask

    if __name__ == "__main__":
        with LocalCluster(n_workers=4, threads_per_worker=1) as cluster, Client(cluster):
            zarf.dask.to_jsonl(paths, "out", lang="de")  # out/00000.jsonl, out/00001.jsonl, ...

A source is a list of local paths (files, or directories that the worker walks as `zarf.scan`
does, `recursive` or not), or a string: a glob or URL on any fsspec file system
("s3://bucket/cd/**", "/srv/cd/*/*.zip"), with `storage_options` for that file system. The
functions run on the current Dask scheduler (a distributed Client once one is made). Dask is
imported only when they run, so `import zarf` never needs it.
"""

from __future__ import annotations

import errno
import os
import uuid
from functools import partial
from typing import TYPE_CHECKING, Any, Callable, Iterable, NamedTuple, Sequence

import zarf
from zarf import _zarf

if TYPE_CHECKING:
    import dask.bag
    import pandas

__all__ = ["BATCH_SIZE", "bag", "to_jsonl", "to_dataframe"]

# Paths per partition: enough that a task's overhead (some milliseconds on a cluster) is small
# beside its files, few enough that the work spreads over many workers.
BATCH_SIZE = 2000
# Objects of a remote file system are read a block at a time; the library reads a few KiB.
_REMOTE_BLOCK_SIZE = 64 * 1024

Source = str | Iterable[str | bytes | os.PathLike]


class _Partitions(NamedTuple):
    """A source cut into batches, and the functions that classify a batch on a worker: `results`
    gives its Results, `lines` its JSON Lines as bytes."""

    batches: list
    results: Callable[..., list]
    lines: Callable[..., bytes]


def _local(paths: Iterable[str | bytes | os.PathLike], batch_size: int) -> _Partitions:
    # A batch travels as one bytes object, its names each ended by NUL: a list of strings would
    # be serialized string by string, at some 30 us each.
    names = [os.fsencode(p) + b"\0" for p in paths]
    batches = [b"".join(names[i : i + batch_size]) for i in range(0, len(names), batch_size)]
    return _Partitions(batches, _local_results, _local_lines)


def _local_results(batch: bytes, lang: str, recursive: bool) -> list[zarf.Result]:
    # Dask runs as many partitions at once as a worker has threads, so one thread each.
    return list(zarf.scan(batch.split(b"\0")[:-1], jobs=1, recursive=recursive, lang=lang))


def _local_lines(batch: bytes, lang: str, recursive: bool) -> bytes:
    return _zarf._scan_jsonl(batch, 1, recursive, lang=lang)


def _remote(fs: Any, names: Sequence[str], batch_size: int) -> _Partitions:
    batches = [list(names[i : i + batch_size]) for i in range(0, len(names), batch_size)]
    return _Partitions(batches, partial(_remote_results, fs), partial(_remote_lines, fs))


def _remote_results(fs: Any, batch: Sequence[str], lang: str, recursive: bool) -> list[zarf.Result]:
    return [_identify_object(fs, name, lang) for name in batch]


def _remote_lines(fs: Any, batch: Sequence[str], lang: str, recursive: bool) -> bytes:
    results = _remote_results(fs, batch, lang, recursive)
    return b"".join(r.to_json().encode() + b"\n" for r in results)


def _identify_object(fs: Any, name: str, lang: str) -> zarf.Result:
    url = fs.unstrip_protocol(name)
    try:
        file = fs.open(name, "rb", block_size=_REMOTE_BLOCK_SIZE)
    except OSError as e:
        # Gone since the listing, or refused: "open-failed", as for a local file.
        return _zarf._unopened(url, e.errno or errno.EIO, lang=lang)
    with file:
        return zarf.identify_file(file, url, lang=lang)


def _partitions(source: Source, batch_size: int,
                storage_options: dict[str, Any] | None) -> _Partitions:
    if batch_size < 1:
        raise ValueError("batch_size must be at least 1")
    if not isinstance(source, str):
        return _local(source, batch_size)
    from fsspec.core import url_to_fs
    from fsspec.implementations.local import LocalFileSystem

    fs, root = url_to_fs(source, **(storage_options or {}))
    found = fs.glob(root, detail=True)  # a name without wildcards finds itself
    if isinstance(fs, LocalFileSystem):
        return _local(sorted(found), batch_size)
    return _remote(fs, sorted(n for n, info in found.items() if info["type"] == "file"), batch_size)


def bag(
    source: Source,
    *,
    lang: str = "en",
    batch_size: int = BATCH_SIZE,
    recursive: bool = True,
    storage_options: dict[str, Any] | None = None,
) -> dask.bag.Bag:
    """A Dask bag of `zarf.Result` in the order of the source, a partition per `batch_size`
    paths."""
    import dask.bag as db

    parts = _partitions(source, batch_size, storage_options)
    if not parts.batches:
        return db.from_sequence([], npartitions=1)
    return db.from_sequence(parts.batches, npartitions=len(parts.batches)).map_partitions(
        _each, parts.results, lang=lang, recursive=recursive
    )


def _each(batches: Sequence[Any], run: Callable[..., list], **options: Any) -> list:
    return [out for batch in batches for out in run(batch, **options)]


def to_jsonl(
    source: Source,
    directory: str,
    *,
    lang: str = "en",
    batch_size: int = BATCH_SIZE,
    recursive: bool = True,
    storage_options: dict[str, Any] | None = None,
) -> list[str]:
    """Classifies the source and writes the lines `zarf-scan --format jsonl` writes, one file per
    partition named by its number, 00000.jsonl, 00001.jsonl, ..., into `directory` (a local
    folder, made if need be, or a URL on any fsspec file system with the same
    `storage_options`). The workers write the files. Returns their names."""
    import dask.bag as db
    import fsspec

    parts = _partitions(source, batch_size, storage_options)
    folder, _ = fsspec.core.url_to_fs(directory, **(storage_options or {}))
    folder.makedirs(directory, exist_ok=True)
    names = [f"{directory.rstrip('/')}/{i:05d}.jsonl" for i in range(len(parts.batches))]
    if not names:
        return []
    # A bag of (batch, file name) pairs, one a partition: each becomes its file on a worker.
    # Writing is a side effect, so each call gets keys of its own: a second call with the same
    # arguments writes again rather than finding the first one's answer on the scheduler.
    batches = db.from_sequence(zip(parts.batches, names), npartitions=len(names))
    return batches.starmap(_write_lines, lines=parts.lines, lang=lang, recursive=recursive,
                           storage_options=storage_options, call=uuid.uuid4().hex).compute()


def _write_lines(batch: Any, name: str, lines: Callable[..., bytes], lang: str, recursive: bool,
                 storage_options: dict[str, Any] | None, call: str) -> str:
    import fsspec

    with fsspec.open(name, "wb", **(storage_options or {})) as out:
        out.write(lines(batch, lang, recursive))
    return name


def to_dataframe(
    source: Source,
    *,
    lang: str = "en",
    batch_size: int = BATCH_SIZE,
    recursive: bool = True,
    storage_options: dict[str, Any] | None = None,
) -> pandas.DataFrame:
    """The source's results as one pandas DataFrame, a row per file and a column per field of
    `zarf.Result` (errno as a nullable integer); each partition's rows are put together on its
    worker."""
    import dask
    import pandas as pd

    results = bag(source, lang=lang, batch_size=batch_size, recursive=recursive,
                  storage_options=storage_options)
    frames = dask.compute(*[dask.delayed(_frame)(part) for part in results.to_delayed()])
    return pd.concat(frames, ignore_index=True)


_COLUMNS = ["path", "errorlevel", "type", "unpacker", "exe", "packer", "report", "error", "errno"]


def _frame(results: Iterable[zarf.Result]) -> pandas.DataFrame:
    import pandas as pd

    frame = pd.DataFrame.from_records([r.to_dict() for r in results], columns=_COLUMNS)
    frame["errno"] = frame["errno"].astype("Int64")
    return frame
