"""ZARF on a Dask cluster: a collection of files as a bag of results, one partition per batch of
paths, each batch classified on its worker by one call of `zarf.scan` (or, for objects of a
remote fsspec file system, read through `zarf.identify_file`, a few KiB per object).

    from distributed import Client, LocalCluster
    import zarf.dask

    if __name__ == "__main__":
        with LocalCluster(n_workers=4, threads_per_worker=1) as cluster, Client(cluster):
            results = zarf.dask.bag(paths, lang="de")
            zarf.dask.to_jsonl(results, "out")      # out/00000.jsonl, out/00001.jsonl, ...

Dask is imported only when these functions run, so `import zarf` never needs it.
"""

from __future__ import annotations

import errno
import os
from typing import TYPE_CHECKING, Any, Iterable, Sequence

import zarf

if TYPE_CHECKING:
    import dask.bag
    import pandas

__all__ = ["bag", "to_jsonl", "to_dataframe"]

# Paths per partition: enough that a task's overhead (some milliseconds on a cluster) is small
# beside its files, few enough that the work spreads over many workers.
BATCH_SIZE = 2000
# Objects of a remote file system are read a block at a time; the library reads a few KiB.
_REMOTE_BLOCK_SIZE = 64 * 1024

_PathArg = str | bytes | os.PathLike


def bag(
    source: str | Iterable[_PathArg],
    *,
    lang: str = "en",
    batch_size: int = BATCH_SIZE,
    recursive: bool = True,
    storage_options: dict[str, Any] | None = None,
) -> dask.bag.Bag:
    """A Dask bag of `zarf.Result`, in the order of the paths, with `batch_size` paths a partition.

    `source` is a list of local paths (files, or directories that the worker walks as `zarf.scan`
    does, `recursive` or not), or a string: a glob or URL on any fsspec file system
    ("s3://bucket/cd/**", "/srv/cd/*/*.zip"), with `storage_options` for that file system. Objects
    of a local file system are scanned by path; others are read through fsspec.
    """
    import dask.bag as db

    if batch_size < 1:
        raise ValueError("batch_size must be at least 1")
    if isinstance(source, str):
        return _bag_of_glob(source, lang, batch_size, recursive, storage_options or {})
    # A batch travels as one bytes object, its names ended by NUL as `find -print0` writes
    # them: a list of strings would be serialized string by string, at some 30 us each.
    paths = [os.fsencode(p) for p in source]
    batches = [b"".join(p + b"\0" for p in paths[i : i + batch_size])
               for i in range(0, len(paths), batch_size)]
    if not batches:
        return db.from_sequence([], npartitions=1)
    return db.from_sequence(batches, npartitions=len(batches)).map_partitions(
        _scan_batches, lang=lang, recursive=recursive
    )


def _bag_of_glob(
    pattern: str, lang: str, batch_size: int, recursive: bool, storage_options: dict[str, Any]
) -> dask.bag.Bag:
    import dask.bag as db
    from fsspec.core import url_to_fs
    from fsspec.implementations.local import LocalFileSystem

    fs, root = url_to_fs(pattern, **storage_options)
    found = fs.glob(root, detail=True)  # a name without wildcards finds itself
    if isinstance(fs, LocalFileSystem):
        return bag(sorted(found), lang=lang, batch_size=batch_size, recursive=recursive)
    objects = sorted(name for name, info in found.items() if info["type"] == "file")
    if not objects:
        return db.from_sequence([], npartitions=1)
    return db.from_sequence(objects, partition_size=batch_size).map_partitions(
        _identify_objects, fs=fs, lang=lang
    )


def _scan_batches(batches: Sequence[bytes], lang: str, recursive: bool) -> list[zarf.Result]:
    # Dask runs as many partitions at once as a worker has threads, so one thread each.
    paths = [p for batch in batches for p in batch.split(b"\0")[:-1]]
    return list(zarf.scan(paths, jobs=1, recursive=recursive, lang=lang))


def _identify_objects(names: Sequence[str], fs: Any, lang: str) -> list[zarf.Result]:
    return [_identify_object(fs, name, lang) for name in names]


def _identify_object(fs: Any, name: str, lang: str) -> zarf.Result:
    url = fs.unstrip_protocol(name)
    try:
        file = fs.open(name, "rb", block_size=_REMOTE_BLOCK_SIZE)
    except OSError as e:
        # Gone since the listing, or refused: "open-failed", as for a local file.
        return zarf._zarf._unopened(url, e.errno or errno.EIO, lang=lang)
    with file:
        return zarf.identify_file(file, url, lang=lang)


def to_jsonl(results: dask.bag.Bag, directory: str, **storage_options: Any) -> list[str]:
    """Writes `results` as JSON Lines, the lines `zarf-scan --format jsonl` writes, one file per
    partition named by its number, 00000.jsonl, 00001.jsonl, ..., into `directory` (local, or any
    fsspec URL), on the workers. Returns the file names."""
    return results.map(_json_line).to_textfiles(
        directory.rstrip("/") + "/*.jsonl",
        name_function="{:05d}".format,
        last_endline=True,
        storage_options=storage_options or None,
    )


def to_dataframe(results: dask.bag.Bag) -> pandas.DataFrame:
    """The results as one pandas DataFrame, a row per file and a column per field of
    `zarf.Result`; each partition's rows are put together on its worker."""
    import dask
    import pandas as pd

    frames = dask.compute(*[dask.delayed(_frame)(part) for part in results.to_delayed()])
    if not frames:
        return _frame([])
    return pd.concat(frames, ignore_index=True)


def _json_line(result: zarf.Result) -> str:
    return result.to_json()  # a function of the module's, as a task must be picklable


def _frame(results: Iterable[zarf.Result]) -> pandas.DataFrame:
    import pandas as pd

    frame = pd.DataFrame.from_records(
        [r.to_dict() for r in results],
        columns=["path", "errorlevel", "type", "unpacker", "exe", "packer", "report", "error",
                 "errno"],
    )
    frame["errno"] = frame["errno"].astype("Int64")
    return frame
