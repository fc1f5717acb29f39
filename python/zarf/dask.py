"""ZARF on a Dask cluster: a collection of files cut into partitions, each classified on its
worker by one scan (for objects of a remote fsspec file system, one `zarf.identify_file` each,
which reads a few KiB), the answers written as JSON Lines, one file per partition, as a Dask or a
pandas DataFrame with typed columns, or as a Dask bag of `zarf.Result`.

    import zarf.dask
    from distributed import Client

    if __name__ == "__main__":
        with zarf.dask.local_cluster(4) as cluster, Client(cluster):
            zarf.dask.to_jsonl(paths, "out", lang="de")  # out/00000.jsonl, out/00001.jsonl, ...

A source is one of:
- a list (any iterable) of local paths, str, bytes or os.PathLike: files, or directories walked
  as `zarf.scan` walks them (`recursive` or not);
- one path as bytes or os.PathLike, or a str that names an existing file or directory: that
  path alone;
- any other str: a glob or URL on any fsspec file system ("s3://bucket/cd/**",
  "/srv/cd/*/*.zip"), with `storage_options` for that file system. A directory it matches is
  walked; a file both matched and under a matched directory comes once.
Local names are listed on the client, so that the files, not the names given, are spread over
the workers; a relative name is made absolute there (the rows show it so). to_jsonl and
to_dataframe hand their partitions to a distributed cluster in waves, one for each worker thread,
each as soon as the listing has its files (sized as _waves says unless batch_size or BATCH_SIZE
gives a size); dataframe and bag list the whole source first. The functions run on
the current Dask scheduler (a distributed Client once one is made), which first checks that each
of its workers imports this version of zarf. Dask is imported only when they run, so `import zarf`
never needs it.
"""

from __future__ import annotations

import errno
import os
import posixpath
import uuid
import weakref
from functools import partial
from typing import TYPE_CHECKING, Any, Callable, Iterable, Iterator, NamedTuple, Sequence, Union

import zarf
from zarf import _zarf

if TYPE_CHECKING:
    import distributed
    import pandas
    from dask.bag.core import Bag
    from dask.dataframe.core import DataFrame
    from dask.delayed import Delayed

__all__ = ["BATCH_SIZE", "bag", "dataframe", "local_cluster", "to_dataframe", "to_jsonl"]

# Files per partition when a call gives no batch_size; None: as many partitions as fit the
# cluster, at most _MAX_BATCH files each (for dataframe and bag two per worker thread, so that a
# slow one is made up for; for to_jsonl and to_dataframe waves of them, see _waves). Read at each
# call.
BATCH_SIZE: int | None = None
_PARTITIONS_PER_THREAD = 2
_MAX_BATCH = 50_000
# Files per partition of the first wave of to_jsonl and to_dataframe, whose partitions start
# while the listing goes on (see _waves): small, so that every worker starts soon, large enough
# to last until the next wave is out (the client sends to the scheduler every 10 ms at most).
_FIRST_BATCH = 2_500
# The most files of the first wave: a large cluster starts on smaller batches rather than wait
# for the listing of 2,500 files per thread.
_FIRST_WAVE = 20_000
# Objects of a remote file system are read a block at a time; the library reads a few KiB.
_REMOTE_BLOCK_SIZE = 64 * 1024
# How long the check of the workers waits for their answer, and for a first worker.
_WORKER_TIMEOUT = 30

Path = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
Source = Union[Path, Iterable[Path]]


class _Partitions(NamedTuple):
    """A source cut into batches, and the functions that classify a batch on a worker: `rows`
    gives its rows (a zarf._zarf._Rows), `lines` its JSON Lines as bytes, or with `out=` (a
    binary file without a buffer of its own) writes them there."""

    batches: list
    rows: Callable[..., Any]
    lines: Callable[..., bytes]


# The worker side of a local source: a batch is two bytes objects (a list of strings would be
# serialized string by string), its names each ended by NUL and a byte for each, 1 where the
# listing found a regular file, which the scan opens without a look before. Dask runs as many
# partitions at once as a worker has threads, so one thread each.

# `options`: zarf-scan's options that choose the rows (zarf.scan's keywords as its arguments).

def _local_rows(batch: tuple[bytes, bytes], lang: str, recursive: bool,
                options: Sequence[str] = ()) -> Any:
    names, listed = batch
    return _zarf._scan_rows(names.split(b"\0")[:-1], 1, recursive, lang=lang, listed=listed,
                            options=list(options), helper=zarf._helper())


def _local_lines(batch: tuple[bytes, bytes], lang: str, recursive: bool,
                 options: Sequence[str] = (), out: Any = None) -> bytes | None:
    if options:
        return _written(_local_rows(batch, lang, recursive, options).lines("jsonl"), out)
    names, listed = batch
    # Written as the scan goes, so that the writing overlaps it.
    return _zarf._scan_jsonl(names, 1, recursive, lang=lang, listed=listed,
                             fd=-1 if out is None else out.fileno())


def _written(lines: bytes, out: Any) -> bytes | None:
    """`lines`, or None once they are written to `out` when there is one."""
    if out is None:
        return lines
    with memoryview(lines) as rest:
        while rest:
            rest = rest[out.write(rest):]
    return None


def _remote_rows(fs: Any, batch: Sequence[str], lang: str, recursive: bool,
                 options: Sequence[str] = ()) -> Any:
    return _zarf._Rows.from_results([_identify_object(fs, n, lang) for n in batch], lang=lang)


def _remote_lines(fs: Any, batch: Sequence[str], lang: str, recursive: bool,
                  options: Sequence[str] = (), out: Any = None) -> bytes | None:
    return _written(_remote_rows(fs, batch, lang, recursive).lines("jsonl"), out)


def _identify_object(fs: Any, name: str, lang: str) -> zarf.Result:
    url = fs.unstrip_protocol(name)
    try:
        file = fs.open(name, "rb", block_size=_REMOTE_BLOCK_SIZE)
    except FileNotFoundError:
        return _not_found(url, lang)
    except OSError as e:
        # Refused: "open-failed", as for a local file.
        return _zarf._unopened(url, e.errno or errno.EIO, lang=lang)
    with file:
        return zarf.identify_file(file, url, lang=lang)


def _not_found(url: str, lang: str) -> zarf.Result:
    """The answer for an object gone since the listing, the same as for a local file that is not
    there: the library's own, for the URL taken as a local name where its first part ("s3:")
    names nothing."""
    if not os.path.lexists(url.split("/", 1)[0]):
        return zarf.identify(url, lang=lang)
    return _zarf._unopened(url, errno.ENOENT, lang=lang)


def _files(paths: Iterable[Path], recursive: bool) -> Any:
    """The listing (a zarf._zarf._Listing) of the local names of `paths`, absolute, each
    directory given replaced by its walk (unless it cannot be listed here)."""
    cwd = os.getcwdb()
    names = [os.fsencode(p) for p in paths]
    return _zarf._Listing([n if n[:1] == b"/" else os.path.join(cwd, n) for n in names],
                          recursive)


def _waves(listing: Any, threads: int, size: int | None) -> Iterator[list[tuple[bytes, bytes]]]:
    """The batches of `listing` in waves, each as soon as the walk has listed its files: with a
    `size`, `threads` batches of `size` names each (the last one shorter). With None, waves of
    one batch for each worker thread, the first wave's of _FIRST_BATCH names (fewer where the
    wave would pass _FIRST_WAVE), each later wave's twice as large up to _MAX_BATCH; a wave
    after the second is held back until the next one is listed too, and at the end of the
    listing the one held and the rest are cut evenly into two batches for each thread. So every
    worker starts at once and has its next batch in time, a task's hand-over (about a
    millisecond on its worker) is paid seldom, and the workers end together: the files of the
    last batches are more than those of a large batch that a worker may have taken ahead of
    the others (a worker holds its next task while it runs one)."""
    if size is not None:
        while True:
            names, listed = listing.take(threads * size)
            if not listed:
                return
            yield _zarf._cut(names, listed, size)
    each = max(1, min(_FIRST_BATCH, _FIRST_WAVE // threads))
    held: tuple[bytes, bytes, int] | None = None
    sent = 0  # the waves sent as soon as listed
    while True:
        names, listed = listing.take(threads * each)
        if len(listed) < threads * each:
            break
        if sent < 2:
            yield _zarf._cut(names, listed, each)
            sent += 1
        else:
            if held:
                yield _zarf._cut(*held)
            held = (names, listed, each)
        each = min(_MAX_BATCH, 2 * each)
    if held:
        names, listed = held[0] + names, held[1] + listed
    if listed:
        yield _zarf._cut(names, listed, -(-len(listed) // (2 * threads)))


def _uncovered(found: dict[str, Any], recursive: bool) -> list[str]:
    """The glob's matches less those a matched directory's walk gives anyway."""
    directories = {name for name, info in found.items() if info["type"] == "directory"}

    def covered(name: str) -> bool:
        parent = posixpath.dirname(name)
        if not recursive:
            return parent in directories and name not in directories
        while parent and parent != name:
            if parent in directories:
                return True
            name, parent = parent, posixpath.dirname(parent)
        return False

    return sorted(name for name in found if not covered(name))


def _asked_batch_size(batch_size: int | None) -> int | None:
    """The call's batch_size, else BATCH_SIZE, checked; None when neither gives one."""
    if batch_size is None:
        batch_size = BATCH_SIZE
    _check_batch_size(batch_size)
    return batch_size


def _batch_size(count: int, batch_size: int | None) -> int:
    batch_size = _asked_batch_size(batch_size)
    if batch_size is None:
        slots = _threads() * _PARTITIONS_PER_THREAD
        return max(1, min(_MAX_BATCH, -(-count // slots)))
    return batch_size


def _check_batch_size(batch_size: int | None) -> None:
    if batch_size is None:
        return
    if isinstance(batch_size, bool) or not isinstance(batch_size, int):
        raise TypeError(f"batch_size must be an int or None, not {type(batch_size).__name__}")
    if batch_size < 1:
        raise ValueError("batch_size must be at least 1")


def _chunks(items: Sequence[Any], size: int) -> list:
    return [items[i : i + size] for i in range(0, len(items), size)]


def _partitions(source: Source, batch_size: int | None, recursive: bool,
                storage_options: dict[str, Any] | None, streamed: bool = False) -> _Partitions:
    """The source's partitions. `streamed`: `batches` is an iterator of waves, lists of batches,
    as _waves gives them from a local listing (of batch_size, else BATCH_SIZE, else sized by
    _waves), each as soon as it is listed; else a list, cut as _batch_size says once the listing
    is whole."""
    if streamed:
        batch_size = _asked_batch_size(batch_size)
    if isinstance(source, (bytes, os.PathLike)) or (isinstance(source, str)
                                                   and os.path.lexists(source)):
        source = [source]
    if not isinstance(source, str):
        return _local_partitions(_files(source, recursive), batch_size, streamed)
    from fsspec.core import url_to_fs
    from fsspec.implementations.local import LocalFileSystem

    fs, root = url_to_fs(source, **(storage_options or {}))
    found = fs.glob(root, detail=True)
    matches = _uncovered(found, recursive)
    if isinstance(fs, LocalFileSystem):
        return _local_partitions(_files(matches, recursive), batch_size, streamed)
    objects: set[str] = set()
    for name in matches:
        if found[name]["type"] == "directory":
            objects.update(fs.find(name, maxdepth=None if recursive else 1))
        else:
            objects.add(name)
    names = sorted(objects)
    batches = _chunks(names, _batch_size(len(names), batch_size))
    return _Partitions(iter([batches] if batches else []) if streamed else batches,
                       partial(_remote_rows, fs), partial(_remote_lines, fs))


def _local_partitions(listing: Any, batch_size: int | None, streamed: bool) -> _Partitions:
    """The names of `listing` in batches (see _local_rows)."""
    if streamed:
        return _Partitions(_waves(listing, _threads(), batch_size), _local_rows, _local_lines)
    names, listed = listing.take()
    batches = _zarf._cut(names, listed, _batch_size(len(listed), batch_size)) if listed else []
    return _Partitions(batches, _local_rows, _local_lines)


def _check_lang(lang: str) -> None:
    if lang not in ("en", "de"):
        raise ValueError(f'lang must be "en" or "de", not "{lang}"')


# The cluster's workers: those found able to run the scan, per client.
_checked: weakref.WeakKeyDictionary = weakref.WeakKeyDictionary()


def _client() -> distributed.Client | None:
    """The distributed Client that dask computes on now, if any."""
    try:
        from distributed import default_client
    except ImportError:
        return None
    try:
        client = default_client()
    except ValueError:
        return None
    import dask.base

    return client if dask.base.get_scheduler() == client.get else None


def _threads() -> int:
    client = _client()
    if client is None:
        return os.cpu_count() or 1
    return max(1, sum(client.nthreads().values()))


# Run on each worker by value (cloudpickle sends a function of a module it cannot import so), so
# that a worker without zarf answers rather than failing to load the call.
_PROBE = '''
def probe():
    try:
        import zarf._zarf
    except Exception as e:
        return "cannot import zarf (%s: %s)" % (type(e).__name__, e)
    return zarf._zarf.__version__
'''


def _check_workers() -> None:
    """Raises RuntimeError, within a bounded time, unless every worker of the current distributed
    client imports zarf at this version."""
    client = _client()
    if client is None:
        return
    checked = _checked.setdefault(client, set())
    workers = set(client.nthreads())
    if not workers:
        try:
            client.wait_for_workers(1, timeout=_WORKER_TIMEOUT)
        except TimeoutError:
            raise RuntimeError(
                f"the Dask cluster has no workers (waited {_WORKER_TIMEOUT} s)") from None
        workers = set(client.nthreads())
    if workers <= checked:
        return
    namespace = {"__name__": "zarf_worker_probe"}
    exec(_PROBE, namespace)
    try:
        # Client.run has no timeout of its own; the call it makes takes one.
        answers = client.sync(client._run, namespace["probe"], workers=sorted(workers - checked),
                              on_error="return", callback_timeout=_WORKER_TIMEOUT)
    except TimeoutError:
        raise RuntimeError(
            f"the Dask workers did not answer the check for zarf within {_WORKER_TIMEOUT} s"
        ) from None
    wrong = {w: a for w, a in answers.items() if a != zarf.__version__}
    if wrong:
        said = "; ".join(f"{w}: {a if isinstance(a, str) else repr(a)}"
                         for w, a in sorted(wrong.items()))
        raise RuntimeError(f"Dask workers cannot run zarf {zarf.__version__}: {said} (install "
                           "the same version of the package zarf on every worker)")
    checked.update(answers)


def _scanner_options(options: dict[str, Any]) -> tuple[str, ...]:
    """zarf.scan's keywords as zarf-scan's arguments, checked by its parser here, on the client."""
    output = zarf._OUTPUT_OPTIONS.intersection(options)
    if output:
        raise ValueError(f"{', '.join(sorted(output))}: an option of the output, not of a scan")
    args = tuple(zarf._arguments(options))
    if args:
        zarf._command(list(args))
    return args


def _prepare(source: Source, lang: str, batch_size: int | None, recursive: bool,
             storage_options: dict[str, Any] | None, options: tuple[str, ...] = (),
             streamed: bool = False) -> _Partitions:
    _check_lang(lang)
    _check_batch_size(batch_size)
    _check_workers()
    parts = _partitions(source, batch_size, recursive, storage_options, streamed)
    if options and parts.rows is not _local_rows:
        raise ValueError("the scanner's options (inside, hash, ...) take local files only")
    return parts


def local_cluster(n_workers: int | None = None, **options: Any) -> distributed.LocalCluster:
    """A distributed.LocalCluster for scans: `n_workers` processes (None: one per core) of one
    thread each, and every port on 127.0.0.1 (the scheduler, its dashboard on 8787, the workers
    and their HTTP servers). `options` go to LocalCluster and win."""
    from distributed import LocalCluster

    settings: dict[str, Any] = {
        "n_workers": n_workers, "threads_per_worker": 1, "processes": True, "host": "127.0.0.1",
        "dashboard_address": "127.0.0.1:8787", "worker_dashboard_address": "127.0.0.1:0"}
    settings.update(options)
    return LocalCluster(**settings)


def bag(
    source: Source,
    *,
    lang: str = "en",
    batch_size: int | None = None,
    recursive: bool = True,
    storage_options: dict[str, Any] | None = None,
    **options: Any,
) -> Bag:
    """A Dask bag of `zarf.Result` in the order of the source, a partition per `batch_size`
    files (None: see BATCH_SIZE). A partition travels as one buffer, not an object per file.
    `options` are zarf.scan's (inside, hash, follow, ...), for local files."""
    import dask.bag as db

    args = _scanner_options(options)
    parts = _prepare(source, lang, batch_size, recursive, storage_options, args)
    if not parts.batches:
        return db.from_sequence([], npartitions=1)
    name = f"zarf-scan-{uuid.uuid4().hex}"
    run = partial(parts.rows, lang=lang, recursive=recursive, options=args)
    graph = {(name, i): (run, batch) for i, batch in enumerate(parts.batches)}
    return db.Bag(graph, name, len(parts.batches))


def to_jsonl(
    source: Source,
    directory: str,
    *,
    lang: str = "en",
    batch_size: int | None = None,
    recursive: bool = True,
    storage_options: dict[str, Any] | None = None,
    compute: bool = True,
    **options: Any,
) -> list[str] | Delayed:
    """Classifies the source and writes the lines `zarf-scan --format jsonl` writes, one file per
    partition named by its number, 00000.jsonl, 00001.jsonl, ..., the files read in that order
    giving the rows in the order of zarf-scan's, into `directory` (a local
    folder, made if need be, or a URL on any fsspec file system with the same
    `storage_options`). The workers write each file under a temporary name and rename it when
    it is whole; once all are written, the folder's parts of an earlier run that this one did
    not replace are removed. Returns the names of the run's files, or with `compute=False` a
    dask Delayed that does all this when computed (for distributed.progress or
    dask.diagnostics.ProgressBar) and gives them. `options` are zarf.scan's, for local files.

    A partition holds `batch_size` files (the last one fewer); with None (and no BATCH_SIZE)
    the partitions come in waves of one for each worker thread, each as soon as the listing
    has its files: 2,500 files each in the first wave (fewer beyond eight threads, 20,000 in
    all), twice as many in each later one up to 50,000; from the third on, a wave waits until
    the next is listed, and the last one with the rest of the listing is cut evenly into two
    for each thread. On a distributed cluster each wave goes out at once."""
    import dask
    from fsspec.core import url_to_fs
    from fsspec.implementations.local import LocalFileSystem

    args = _scanner_options(options)
    parts = _prepare(source, lang, batch_size, recursive, storage_options, args, streamed=True)
    fs, root = url_to_fs(directory, **(storage_options or {}))
    fs.makedirs(root, exist_ok=True)
    # A local folder by its absolute name, so that workers elsewhere find the client's folder.
    base = root if isinstance(fs, LocalFileSystem) else directory.rstrip("/")
    # Writing is a side effect, so each call gets keys of its own: a second call writes again
    # rather than finding the first one's answer on the scheduler.
    run = uuid.uuid4().hex
    client = _client()
    if compute and client is not None:
        # Each wave of parts goes to the cluster as soon as the listing has its files, in one
        # message; the client waits for them and clears the folder itself, which spares the
        # cluster a task that would start only once the last part is written.
        names: list[str] = []
        written = []
        for wave in parts.batches:
            numbers = range(len(names), len(names) + len(wave))
            wave_names = [f"{base}/{i:05d}.jsonl" for i in numbers]
            written += client.map(_write_part, wave, wave_names, lines=parts.lines, lang=lang,
                                  recursive=recursive, fs=fs, run=run, options=args,
                                  key=[f"zarf-jsonl-{i:05d}-{run}" for i in numbers])
            names += wave_names
        _raise_failed(written)
        return _finish_run(names, fs, root)
    write = dask.delayed(_write_part, pure=False)
    written = [write(batch, f"{base}/{i:05d}.jsonl", parts.lines, lang, recursive, fs, run, args)
               for i, batch in enumerate(batch for wave in parts.batches for batch in wave)]
    done = dask.delayed(_finish_run, pure=False)(written, fs, root)
    return done.compute() if compute else done


def _raise_failed(futures: list) -> None:
    """Waits for `futures` and raises the error of the first that failed, if any."""
    from distributed import wait

    wait(futures)
    for future in futures:
        if future.status != "finished":
            future.result()


def _write_part(batch: Any, name: str, lines: Callable[..., Any], lang: str, recursive: bool,
                fs: Any, run: str, options: Sequence[str] = ()) -> str:
    from fsspec.implementations.local import LocalFileSystem

    folder, file = posixpath.split(name)
    temporary = f"{folder}/.{file}.{run}"
    if isinstance(fs, LocalFileSystem):
        # A local part is written straight from the scan, in the file system's own calls.
        try:
            with open(temporary, "wb", buffering=0) as out:
                lines(batch, lang, recursive, options, out=out)
            os.replace(temporary, name)
        except BaseException:
            if os.path.lexists(temporary):
                os.unlink(temporary)
            raise
        return name
    try:
        with fs.open(temporary, "wb") as out:
            out.write(lines(batch, lang, recursive, options))
        fs.mv(temporary, name)
    except BaseException:
        if fs.exists(temporary):
            fs.rm(temporary)
        raise
    return name


def _finish_run(names: list[str], fs: Any, root: str) -> list[str]:
    import re

    own = {posixpath.basename(name) for name in names}
    for earlier in fs.ls(root, detail=False):
        file = posixpath.basename(earlier.rstrip("/"))
        if re.fullmatch(r"\d{5}\.jsonl", file) and file not in own:
            fs.rm(earlier)
    return names


def dataframe(
    source: Source,
    *,
    lang: str = "en",
    batch_size: int | None = None,
    recursive: bool = True,
    report: bool = False,
    storage_options: dict[str, Any] | None = None,
    **options: Any,
) -> DataFrame:
    """The source's results as a Dask DataFrame, a partition per `batch_size` files, each made on
    its worker: a row per file, the columns of zarf-scan's JSON Lines, typed (path and packer
    objects, errorlevel int16, exe bool, errno a nullable Int32; type, unpacker and error
    categories, which differ from partition to partition: `.cat.as_known()` gathers them);
    with `report=True` also `report`, the bytes `zarf` writes. `options` are zarf.scan's, for
    local files: with `inside=True` the members are rows too, with the columns `container` (the
    list of containers, outermost first; None for a file) and `member`; with `hash="sha256,md5"`
    a column of each digest, named so, of the pandas string dtype (missing where a member was
    read as a stream). A computation that reads some columns has the workers make those alone
    (Dask's column projection)."""
    import dask.dataframe as dd

    args = _scanner_options(options)
    parts = _prepare(source, lang, batch_size, recursive, storage_options, args)
    meta = _meta(lang, report, args)
    if not parts.batches:
        return dd.from_pandas(meta, npartitions=1)
    run = _BatchFrame(parts.rows, lang, recursive, report, args, list(meta.columns))
    return dd.from_map(run, parts.batches, meta=meta, enforce_metadata=False, label="zarf-scan",
                       token=uuid.uuid4().hex)


def to_dataframe(
    source: Source,
    *,
    lang: str = "en",
    batch_size: int | None = None,
    recursive: bool = True,
    report: bool = False,
    storage_options: dict[str, Any] | None = None,
    **options: Any,
) -> pandas.DataFrame:
    """The source's results as one pandas DataFrame, with the columns of `dataframe` (their
    categories gathered) and an index 0, 1, ...; each partition's columns are made on its
    worker. On a distributed cluster the partitions (of `batch_size` files; None: BATCH_SIZE,
    else as to_jsonl's) go out in waves as soon as the listing has their files."""
    client = _client()
    if client is None:
        frames = dataframe(source, lang=lang, batch_size=batch_size, recursive=recursive,
                           report=report, storage_options=storage_options, **options)
        return frames.compute().reset_index(drop=True)
    import dask.dataframe as dd

    # Each partition goes to the cluster as soon as the listing has its files.
    args = _scanner_options(options)
    parts = _prepare(source, lang, batch_size, recursive, storage_options, args, streamed=True)
    run = _BatchFrame(parts.rows, lang, recursive, report, args)
    made = [frame for wave in parts.batches for frame in client.map(run, wave, pure=False)]
    meta = _meta(lang, report, args)
    frames = dd.from_delayed(made, meta=meta, verify_meta=False) if made else dd.from_pandas(
        meta, npartitions=1)
    return frames.compute().reset_index(drop=True)


def _meta(lang: str, report: bool, options: Sequence[str] = ()) -> pandas.DataFrame:
    """The frame of no rows with a partition's columns (those `options` add too), their
    categories not known."""
    from dask.dataframe.utils import clear_known_categories

    empty = _zarf._scan_rows([], 1, True, lang=lang, options=list(options))
    return clear_known_categories(_frame(empty, report))


class _BatchFrame:
    """Makes a batch's frame on its worker: of the columns `columns` alone when given. Dask's
    column projection (dask.dataframe.io.utils.DataFrameIOFunction) asks for those a
    computation reads, so that `.errorlevel.sum()` makes no column of paths."""

    def __init__(self, rows: Callable[..., Any], lang: str, recursive: bool, report: bool,
                 options: Sequence[str], columns: list[str] | None = None):
        self.rows, self.lang, self.recursive, self.report = rows, lang, recursive, report
        self.options, self._columns = options, columns

    @property
    def columns(self) -> list[str] | None:
        return self._columns

    def project_columns(self, columns: Iterable[str]) -> _BatchFrame:
        return _BatchFrame(self.rows, self.lang, self.recursive, self.report, self.options,
                           list(columns))

    def __call__(self, batch: Any) -> pandas.DataFrame:
        rows = self.rows(batch, self.lang, self.recursive, self.options)
        return _frame(rows, self.report, self._columns)


# The columns as the extension makes them: (name, dtype, only when asked for), in their order.
_COLUMNS = _zarf._columns()


def _array(dtype: str, data: Any) -> Any:
    import numpy as np
    import pandas as pd

    if dtype == "object":
        return pd.Series(data, dtype=object)
    if dtype == "category":
        codes, categories = data
        return pd.Categorical.from_codes(np.frombuffer(codes, np.int32), categories)
    if dtype in ("Int32", "Int64"):
        values, missing = data
        return pd.arrays.IntegerArray(np.frombuffer(values, dtype.lower()),
                                      np.frombuffer(missing, np.bool_))
    if dtype == "string":
        return pd.array(data, dtype="string")
    if dtype == "datetime64[ns, UTC]":
        seconds, missing = data
        times = pd.to_datetime(np.frombuffer(seconds, np.int64), unit="s", utc=True)
        return times.where(~np.frombuffer(missing, np.bool_))
    return np.frombuffer(data, dtype)


def _frame(rows: Any, report: bool, only: list[str] | None = None) -> pandas.DataFrame:
    """The frame of `rows`: every column (the report's with `report`), or those named `only`,
    in that order."""
    import pandas as pd

    columns = rows.columns(report, only)
    dtypes = dict((name, dtype) for name, dtype, _ in _COLUMNS)
    dtypes.update(rows.extra_columns())
    names = [name for name in (dtypes if only is None else only) if name in columns]
    # The index says how many rows there are where no column is asked for.
    return pd.DataFrame({name: _array(dtypes[name], columns[name]) for name in names},
                        index=pd.RangeIndex(len(rows)))
