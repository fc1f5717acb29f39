# zarf.dask on a LocalCluster of two worker processes on the loopback address (and on a scheduler
# and workers started by hand): the JSON Lines, the DataFrames and the bag against zarf-scan, the
# sources (globs, folders, relative names, objects read through fsspec), runs into a used folder,
# workers that cannot run the scan, and the README's examples.
import concurrent.futures
import errno
import json
import os
import pickle
import subprocess
import sys
import time
from pathlib import Path

import pytest

dask = pytest.importorskip("dask", reason="dask is not installed (Debian package python3-dask)")
distributed = pytest.importorskip(
    "distributed", reason="distributed is not installed (Debian package python3-distributed)")
pd = pytest.importorskip("pandas", reason="pandas is not installed (Debian package python3-pandas)")

import zarf  # noqa: E402 (zarf.dask needs dask)
import zarf.dask  # noqa: E402
from conftest import (SOURCE_DIR, ZARF_SCAN, expect_same_as_row, fixture_files, place, run_zarf,
                      run_zarf_scan)

COPIES = 20  # the fixtures in as many folders: a few thousand files


@pytest.fixture(scope="module")
def client():
    # The package's own cluster, every port on the loopback address (the dashboard on a free
    # port of its own, as other runs may hold 8787).
    with zarf.dask.local_cluster(2, dashboard_address="127.0.0.1:0") as cluster:
        with distributed.Client(cluster) as client:
            yield client


@pytest.fixture(scope="module")
def files(tmp_path_factory):
    root = tmp_path_factory.mktemp("collection")
    paths = []
    by_name = {Path(fixture).name: fixture for fixture in fixture_files()}
    for i in range(COPIES):
        (root / f"cd{i:02}").mkdir()
        for name in sorted(by_name):  # the walk's order
            paths.append(str(root / f"cd{i:02}" / name))
            place(by_name[name], paths[-1])
    return root, paths


def scan_lines(tmp_path, paths):
    """The lines of `zarf-scan --lang de --format jsonl` for `paths`, given as a list."""
    listing = tmp_path / "list"
    listing.write_bytes(b"".join(os.fsencode(p) + b"\0" for p in paths))
    lines, _ = run_zarf_scan("--lang", "de", "-0", "--files-from", str(listing))
    assert len(lines) == len(paths)
    return lines


def test_objects_of_a_remote_file_system_read_through_fsspec(tmp_path):
    # The memory file system lives in this process, so the synchronous scheduler runs it (first,
    # before the cluster starts).
    import fsspec
    from fsspec.implementations.memory import MemoryFileSystem

    class Refusing(MemoryFileSystem):
        """Memory objects whose names hold "locked" cannot be opened."""
        protocol = "refusing"
        store = {}
        pseudo_dirs = [""]

        @classmethod
        def _strip_protocol(cls, path):
            return super()._strip_protocol(path.replace("refusing://", "memory://", 1))

        def _open(self, path, mode="rb", *args, **kwargs):
            if "locked" in path and mode == "rb":
                raise PermissionError(errno.EACCES, "refused", path)
            if "gone" in path and mode == "rb":  # listed, then removed
                raise FileNotFoundError(errno.ENOENT, "gone", path)
            return super()._open(path, mode, *args, **kwargs)

    fsspec.register_implementation("refusing", Refusing, clobber=True)
    fs = Refusing()
    contents = {}
    for fixture in fixture_files():
        contents[Path(fixture).name] = Path(fixture).read_bytes()
        fs.pipe(f"/cd/{Path(fixture).name}", contents[Path(fixture).name])
    fs.pipe("/cd/locked.zip", b"PK\x03\x04" + b"x" * 40)
    fs.pipe("/cd/gone.zip", b"PK\x03\x04" + b"x" * 40)
    results = zarf.dask.bag("refusing://cd/*", lang="de", batch_size=50)
    assert results.npartitions == 4
    results = results.compute(scheduler="sync")
    names = sorted([*contents, "locked.zip", "gone.zip"])
    assert [r.path for r in results] == [f"refusing:///cd/{name}" for name in names]
    for result in results:
        name = result.path.rsplit("/", 1)[1]
        if name == "locked.zip":
            assert (result.error, result.errno) == ("open-failed", errno.EACCES)
        elif name == "gone.zip":  # as for a local file that is not there
            missing = zarf.identify(tmp_path / "gone.zip", lang="de")
            assert (result.error, result.errno, result.errorlevel, result.type) == (
                missing.error, missing.errno, missing.errorlevel, missing.type) == (
                "not-found", errno.ENOENT, 210, "Datei nicht gefunden.")
            assert result.report == run_zarf(result.path)[0]
        else:
            assert result == zarf.identify_bytes(contents[name], result.path, lang="de"), name
    with dask.config.set(scheduler="sync"):
        written = zarf.dask.to_jsonl("refusing://cd/*", str(tmp_path), lang="de", batch_size=50)
    lines = [line for name in written for line in Path(name).read_text().splitlines()]
    assert lines == [r.to_json() for r in results]


def listening_addresses(pids):
    """The local addresses of the TCP sockets in LISTEN state that the processes `pids` hold, as
    /proc/net/tcp and tcp6 write them (hex, the IPv4 loopback address is 0100007F)."""
    inodes = set()
    for pid in pids:
        for fd in os.listdir(f"/proc/{pid}/fd"):
            try:
                target = os.readlink(f"/proc/{pid}/fd/{fd}")
            except OSError:
                continue
            if target.startswith("socket:["):
                inodes.add(target[8:-1])
    found = []
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        for line in Path(table).read_text().splitlines()[1:]:
            fields = line.split()
            if fields[3] == "0A" and fields[9] in inodes:
                found.append(fields[1].split(":")[0])
    return found


def test_the_cluster_listens_on_the_loopback_address_only(client):
    workers = client.run(os.getpid)
    assert len(workers) == 2
    for address in [client.scheduler.address, *workers]:
        assert address.startswith("tcp://127.0.0.1:"), address
    # The scheduler, the nannies and their HTTP servers in this process, the workers and
    # theirs in two others: each listens, and only on 127.0.0.1.
    listening = listening_addresses([os.getpid(), *workers.values()])
    assert len(listening) >= 7
    assert set(listening) == {"0100007F"}


def test_json_lines_per_partition_as_zarf_scan_writes_them(client, files, tmp_path):
    root, paths = files
    written = zarf.dask.to_jsonl(paths, str(tmp_path / "out"), lang="de", batch_size=500)
    assert [Path(name).name for name in written] == [
        f"{i:05d}.jsonl" for i in range(-(-len(paths) // 500))]
    lines = [line for name in written for line in Path(name).read_bytes().splitlines()]
    expected = scan_lines(tmp_path, paths)
    assert len(lines) == len(expected)
    for line, row in zip(lines, expected):
        assert json.loads(line) == json.loads(row)  # field by field, then byte by byte
        assert line == row


FRAME_TYPES = {"path": "object", "errorlevel": "int16", "type": "category",
               "unpacker": "category", "exe": "bool", "packer": "object", "error": "category",
               "errno": "Int32", "size": "Int64", "modified": "datetime64[ns, UTC]",
               "id": "category", "puid": "category", "mime": "category", "offset": "Int64",
               "basis": "object", "warning": "category"}


def test_a_dataframe_with_a_row_per_file(client, files, tmp_path):
    root, paths = files
    some = paths[:700] + [str(root / "gone.zip")]
    frame = zarf.dask.to_dataframe(some, lang="de", batch_size=300)
    assert {c: str(t) for c, t in frame.dtypes.items()} == FRAME_TYPES
    assert list(frame.index) == list(range(len(some)))
    assert list(frame["path"]) == some
    for record, line in zip(frame.to_dict("records"), scan_lines(tmp_path, some)):
        row = json.loads(line)
        for field in ("errorlevel", "type", "unpacker", "exe", "packer"):
            assert record[field] == row[field], (field, row)
        for field in ("error", "errno", "size", "id", "puid", "mime", "offset", "basis"):
            # missing values as pandas has them
            assert (record[field] if pd.notna(record[field]) else None) == row[field], row
        assert record["warning"] == row["warning"]
        if row["modified"] is None:
            assert pd.isna(record["modified"])
        else:
            assert record["modified"].isoformat() == row["modified"].replace("Z", "+00:00")
    with_report = zarf.dask.to_dataframe(some[:5], report=True)
    assert list(with_report.columns) == [*FRAME_TYPES, "report"]
    assert list(with_report["report"]) == [zarf.identify(p).report for p in some[:5]]


def test_a_dask_dataframe_made_on_the_workers(client, files):
    root, paths = files
    frames = zarf.dask.dataframe(str(root), batch_size=1000)
    assert frames.npartitions == -(-len(paths) // 1000)
    assert {c: str(t) for c, t in frames.dtypes.items()} == FRAME_TYPES
    counts = frames.groupby("errorlevel").size().compute()
    expected = {}
    for r in zarf.scan([str(root)]):
        expected[r.errorlevel] = expected.get(r.errorlevel, 0) + 1
    assert counts.to_dict() == expected
    part = frames.get_partition(1).compute()
    assert list(part["path"]) == paths[1000:2000]
    assert {c: str(t) for c, t in part.dtypes.items()} == FRAME_TYPES


def test_a_dask_dataframe_makes_the_columns_read_alone(client, files, monkeypatch):
    root, paths = files
    frames = zarf.dask.dataframe(str(root), batch_size=1000)
    whole = frames.compute()
    asked = []
    made = zarf.dask._frame

    def frame(rows, report, only=None):
        asked.append(only)
        return made(rows, report, only)

    monkeypatch.setattr(zarf.dask, "_frame", frame)
    with dask.config.set(scheduler="sync"):  # in this process, where the frames are seen
        assert frames.errorlevel.sum().compute() == whole.errorlevel.sum()
        assert len(asked) == frames.npartitions
        assert set(map(tuple, asked)) == {("errorlevel",)}
        some = frames[["type", "path", "errno"]].compute()
    assert {c: str(t) for c, t in some.dtypes.items()} == {
        c: FRAME_TYPES[c] for c in ("type", "path", "errno")}
    assert list(some.columns) == ["type", "path", "errno"]
    assert some.astype(object).equals(whole[["type", "path", "errno"]].astype(object))
    monkeypatch.undo()
    assert len(frames) == len(paths)


def test_a_bag_partition_travels_as_one_buffer(client, files):
    root, paths = files
    results = zarf.dask.bag(paths[:300], lang="de", batch_size=100)
    part = results.to_delayed()[1].compute()
    assert type(part).__name__ == "_Rows" and len(part) == 100
    again = pickle.loads(pickle.dumps(part))
    assert list(again) == list(part) == [zarf.identify(p, lang="de") for p in paths[100:200]]
    state = part.__getstate__()
    for broken in (state[:-1], state + b"\1", b""):  # a frame cut short, or one begun
        with pytest.raises(RuntimeError, match="not the state"):
            type(part).__new__(type(part)).__setstate__(broken)
    assert results.compute() == [zarf.identify(p, lang="de") for p in paths[:300]]


def test_a_glob_and_folders_walked_on_the_workers(client, files, tmp_path):
    root, paths = files
    by_glob = zarf.dask.bag(str(root / "cd0[0-2]"), lang="de").compute()
    assert [r.path for r in by_glob] == paths[: 3 * len(paths) // COPIES]
    for result, line in zip(by_glob, scan_lines(tmp_path, [r.path for r in by_glob])):
        expect_same_as_row(result, line)
    files_only = zarf.dask.bag(str(root / "cd01" / "*.zip"), lang="en").compute()
    assert [r.path for r in files_only] == sorted(p for p in paths if "/cd01/" in p
                                                  and p.endswith(".zip"))


def test_writing_again_writes_again(client, files, tmp_path):
    root, paths = files
    out = str(tmp_path / "again")
    first = zarf.dask.to_jsonl(paths[:10], out)
    for name in first:
        os.unlink(name)
    assert zarf.dask.to_jsonl(paths[:10], out) == first
    assert all(Path(name).stat().st_size > 0 for name in first)


def nested_tree(root):
    """Files at three depths below `root`, and their paths in the walk's order."""
    for sub in ("a", "a/b", "a/b/c"):
        (root / sub).mkdir(parents=True)
    fixtures = fixture_files()[:4]
    for i, sub in enumerate(["", "a", "a/b", "a/b/c"]):
        for fixture in fixtures:
            place(fixture, root / sub / f"{i}{Path(fixture).name}")
    return [r.path for r in zarf.scan([str(root)])]


def test_a_recursive_glob_gives_each_file_once(client, tmp_path):
    walked = nested_tree(tmp_path / "tree")
    assert len(walked) == 16
    for pattern in ("tree/**", "tree/*", "tree", "tree/a/**"):
        paths = [r.path for r in zarf.dask.bag(str(tmp_path / pattern)).compute()]
        expected = [p for p in walked if pattern != "tree/a/**" or "/a/" in p]
        assert sorted(paths) == sorted(expected), pattern
    # A folder's own files only: the deeper ones a ** matches are there once too.
    flat = [r.path for r in zarf.dask.bag(str(tmp_path / "tree/**"), recursive=False).compute()]
    assert sorted(flat) == sorted(walked)
    shallow = [r.path for r in zarf.dask.bag(str(tmp_path / "tree"), recursive=False).compute()]
    assert shallow == walked[:4]


def test_the_partitions_take_the_scans_walk(client, tmp_path):
    """The names of a folder's partitions come from the scanner's own walk: its order, a link to
    a folder not entered, links to a file and to nothing and a FIFO named, with the same rows."""
    root = tmp_path / "walked"
    (root / "sub" / "deeper").mkdir(parents=True)
    for i, fixture in enumerate(fixture_files()[:3]):
        place(fixture, root / "sub" / ("deeper" if i else "") / f"{i}{Path(fixture).name}")
    (root / "B").write_bytes(b"PK\x03\x04" + b"x" * 40)
    os.symlink("sub", root / "link_to_sub")
    os.symlink("B", root / "link_to_file")
    os.symlink("nowhere", root / "dangling")
    os.mkfifo(root / "fifo")
    scanned = [r.to_json() for r in zarf.scan([str(root)])]
    assert len(scanned) == 7
    for recursive in (True, False):
        bagged = zarf.dask.bag(str(root), recursive=recursive).compute()
        expected = [r.to_json() for r in zarf.scan([str(root)], recursive=recursive)]
        assert [r.to_json() for r in bagged] == expected, recursive


def test_the_parts_start_while_the_listing_goes_on(client, files, tmp_path, monkeypatch):
    """The listing holds its second wave back until the first part is written: a run that
    lists all before it hands out a part never writes one, and the wait ends at its limit."""
    root, paths = files
    out = tmp_path / "out"
    waves = zarf.dask._waves
    first_part_seen = []

    def held(listing, threads, size):
        given = waves(listing, threads, size)
        yield next(given)
        for _ in range(300):  # 30 s at most
            if (out / "00000.jsonl").exists():
                break
            time.sleep(0.1)
        first_part_seen.append((out / "00000.jsonl").exists())
        yield from given

    monkeypatch.setattr(zarf.dask, "_waves", held)
    monkeypatch.setattr(zarf.dask, "_FIRST_BATCH", 100)
    written = zarf.dask.to_jsonl(str(root), str(out), lang="de")
    assert first_part_seen == [True]
    lines = [line for name in written for line in Path(name).read_bytes().splitlines()]
    assert lines == scan_lines(tmp_path, paths)
    # The frame's partitions go out as they are listed, too, and come back in order.
    frame = zarf.dask.to_dataframe([root / "cd01", root / "cd00"], batch_size=100)
    assert list(frame["path"]) == ([p for p in paths if "/cd01/" in p]
                                   + [p for p in paths if "/cd00/" in p])


@pytest.mark.parametrize("count, sizes", [
    # Two worker threads: waves of two parts, 100 files each, then 200, 400, ...; from the third
    # on a wave waits for the next, and the last one and the rest are cut into four even parts.
    (2000, [100, 100, 200, 200, 350, 350, 350, 350]),
    (900, [100, 100, 200, 200, 75, 75, 75, 75]),
    (600, [100, 100, 200, 200]),  # the listing ends with a whole wave
    (601, [100, 100, 200, 200, 1]),
    (150, [38, 38, 38, 36]),  # less than one wave
    (3, [1, 1, 1]),
])
def test_the_parts_come_in_waves_that_end_together(client, files, tmp_path, monkeypatch, count,
                                                    sizes):
    root, paths = files
    monkeypatch.setattr(zarf.dask, "_FIRST_BATCH", 100)
    some = paths[:count]
    written = zarf.dask.to_jsonl(some, str(tmp_path / "out"))
    assert [Path(name).name for name in written] == [f"{i:05d}.jsonl" for i in range(len(sizes))]
    parts = [Path(name).read_bytes().splitlines() for name in written]
    assert [len(part) for part in parts] == sizes
    assert [json.loads(line)["path"] for part in parts for line in part] == some
    # The frame has the same rows in the same order; a size given is kept.
    assert list(zarf.dask.to_dataframe(some)["path"]) == some
    assert [len(Path(name).read_bytes().splitlines()) for name in zarf.dask.to_jsonl(
        some, str(tmp_path / "fixed"), batch_size=70)] == [70] * (count // 70) + (
            [count % 70] if count % 70 else [])


def test_a_large_cluster_starts_on_smaller_batches(files, monkeypatch):
    root, paths = files
    monkeypatch.setattr(zarf.dask, "_FIRST_WAVE", 300)
    listing = zarf._zarf._Listing([os.fsencode(p) for p in paths[:1000]])
    sizes = [[len(listed) for _, listed in wave] for wave in zarf.dask._waves(listing, 4, None)]
    assert sizes == [[75] * 4, [150] * 4, [13] * 7 + [9]]


def test_a_directory_spreads_over_the_workers(client, files):
    root, paths = files
    results = zarf.dask.bag([root], batch_size=len(paths) // 4)
    assert results.npartitions == 4
    where = client.compute(results.to_delayed())
    distributed.wait(where)
    ran_on = set().union(*map(set, client.who_has(where).values()))
    assert len(ran_on) == 2
    assert [r.path for r in results.compute()] == paths
    # Without batch_size: two partitions per worker thread.
    assert zarf.dask.bag(str(root)).npartitions == 4


def test_relative_paths_are_the_clients(client, files, tmp_path, monkeypatch):
    root, paths = files
    monkeypatch.chdir(root)
    relative = [os.path.relpath(p, root) for p in paths[:50]]
    written = zarf.dask.to_jsonl(relative, "out", batch_size=20)
    assert written == [str(root / "out" / f"{i:05d}.jsonl") for i in range(3)]
    rows = [json.loads(line) for name in written for line in Path(name).read_text().splitlines()]
    assert [row["path"] for row in rows] == paths[:50]
    assert all(row["error"] is None for row in rows)
    frame = zarf.dask.to_dataframe("cd00", batch_size=20)
    assert list(frame["path"]) == [p for p in paths if "/cd00/" in p]


def test_a_second_run_into_the_same_folder(client, files, tmp_path):
    root, paths = files
    out = tmp_path / "out"
    out.mkdir()
    (out / "notes.txt").write_text("kept")
    first = zarf.dask.to_jsonl(paths[:600], str(out), batch_size=100)
    assert len(first) == 6
    second = zarf.dask.to_jsonl(paths[:250], str(out), batch_size=100)
    assert second == first[:3]
    assert sorted(p.name for p in out.iterdir()) == [
        "00000.jsonl", "00001.jsonl", "00002.jsonl", "notes.txt"]
    lines = [line for name in second for line in Path(name).read_text().splitlines()]
    assert [json.loads(line)["path"] for line in lines] == paths[:250]
    # Arguments are checked before anything is written.
    with pytest.raises(ValueError, match="lang"):
        zarf.dask.to_jsonl(paths[:10], str(tmp_path / "bad"), lang="fr")
    assert not (tmp_path / "bad").exists()
    # Lazily: nothing is written until it is computed.
    later = zarf.dask.to_jsonl(paths[:10], str(tmp_path / "later"), batch_size=10,
                              compute=False)
    assert list((tmp_path / "later").iterdir()) == []
    assert later.compute() == [str(tmp_path / "later" / "00000.jsonl")]
    assert len(Path(later.compute()[0]).read_text().splitlines()) == 10


def test_a_part_that_fails_fails_the_run(client, files, tmp_path, monkeypatch):
    root, paths = files
    # Sent by value (its module cannot be imported), so that the workers run it.
    namespace = {"__name__": "zarf_test_refusing"}
    exec("def refuse(batch, *args, **keywords):\n    raise OSError(5, 'refused part')\n", namespace)
    monkeypatch.setattr(zarf.dask, "_local_lines", namespace["refuse"])
    with pytest.raises(OSError, match="refused part"):
        zarf.dask.to_jsonl(paths[:30], str(tmp_path / "out"), batch_size=10)
    assert list((tmp_path / "out").iterdir()) == []


@pytest.mark.parametrize("preload, said", [
    ("import sys\nsys.modules['zarf'] = None\n", "cannot import zarf"),
    ("import zarf._zarf\nzarf._zarf.__version__ = '0.0.1'\n", "0.0.1"),
])
def test_workers_that_cannot_run_the_scan_are_named(files, tmp_path, preload, said):
    root, paths = files
    script = tmp_path / "preload.py"
    script.write_text(preload)
    with zarf.dask.local_cluster(1, dashboard_address="127.0.0.1:0",
                                 preload=[str(script)]) as cluster:
        with distributed.Client(cluster):
            with concurrent.futures.ThreadPoolExecutor(1) as pool:
                run = pool.submit(zarf.dask.to_jsonl, paths[:10], str(tmp_path / "out"))
                with pytest.raises(RuntimeError, match=said):
                    run.result(timeout=60)
    assert not (tmp_path / "out").exists()


def test_sources_and_batch_sizes(client, files, tmp_path, monkeypatch):
    root, paths = files
    odd = tmp_path / "GAME[1].ARC"
    place(paths[0], odd)
    place(paths[1], tmp_path / "GAME1.ARC")
    for source in (str(odd), os.fsencode(odd), odd):
        assert [r.path for r in zarf.dask.bag(source).compute()] == [str(odd)], source
    assert [r.path for r in zarf.dask.bag(str(tmp_path / "GAME[1].ARC[!x]")).compute()] == []
    monkeypatch.setattr(zarf.dask, "BATCH_SIZE", 7)
    assert zarf.dask.bag(paths[:20]).npartitions == 3
    assert zarf.dask.bag(paths[:20], batch_size=10).npartitions == 2
    assert len(zarf.dask.to_jsonl(paths[:20], str(tmp_path / "seven"))) == 3
    monkeypatch.setattr(zarf.dask, "BATCH_SIZE", 0)
    with pytest.raises(ValueError):
        zarf.dask.to_jsonl(paths[:20], str(tmp_path / "none"))
    monkeypatch.setattr(zarf.dask, "BATCH_SIZE", None)
    for wrong, error in ((True, TypeError), (2.0, TypeError), (0, ValueError)):
        with pytest.raises(error):
            zarf.dask.bag(paths[:20], batch_size=wrong)


def readme_examples():
    """The code blocks of the README's Python section that use zarf.dask, unindented."""
    text = (SOURCE_DIR / "README.md").read_text()
    section = text[text.index("\n## Python\n"):]
    section = section[:section.index("\n## ", 1)]
    blocks, block = [], []
    for line in section.splitlines() + [""]:
        if line.startswith("    ") or (block and not line.strip()):
            block.append(line[4:])
        elif block:
            blocks.append("\n".join(block).strip() + "\n")
            block = []
    return [b for b in blocks if "import zarf.dask" in b]


@pytest.mark.parametrize("example", readme_examples(), ids=["cluster", "progress bar"])
def test_the_readmes_examples_run(example, tmp_path):
    (tmp_path / "cd" / "sub").mkdir(parents=True)
    for fixture in fixture_files()[:30]:
        place(fixture, tmp_path / "cd" / "sub" / Path(fixture).name)
    (tmp_path / "example.py").write_text(example)
    run = subprocess.run([sys.executable, "example.py"], cwd=tmp_path, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, text=True, timeout=120, check=False)
    assert run.returncode == 0, run.stderr
    if "to_jsonl" in example:
        lines = [line for part in sorted((tmp_path / "out").iterdir())
                 for line in part.read_text().splitlines()]
        assert len(lines) == 30
        assert "ARJ" in run.stdout  # the frames' types
    else:
        assert "100%" in run.stdout or "100%" in run.stderr


@pytest.fixture
def dask_processes(tmp_path):
    """Starts `dask scheduler` or `dask worker` processes on 127.0.0.1 (`start(kind, *args,
    env=...)`); each ends with the test."""
    started = []

    def start(kind, *args, env=None):
        process = subprocess.Popen(
            [sys.executable, "-m", "distributed.cli.dask_" + kind, "--host", "127.0.0.1",
             "--dashboard-address", "127.0.0.1:0", *args],
            env=env or os.environ, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        started.append(process)
        return process

    yield start
    for process in started:
        process.terminate()
    for process in started:
        try:
            process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def test_a_scheduler_and_workers_started_by_hand(dask_processes, files, tmp_path):
    root, paths = files
    address = tmp_path / "scheduler.json"
    dask_processes("scheduler", "--port", "0", "--scheduler-file", str(address))
    dask_processes("worker", "--scheduler-file", str(address), "--nworkers", "2",
                   "--nthreads", "1")
    with distributed.Client(scheduler_file=str(address), timeout=60) as client:
        client.wait_for_workers(2, timeout=60)
        written = zarf.dask.to_jsonl(paths[:500], str(tmp_path / "out"), lang="de",
                                     batch_size=125)
        assert len(written) == 4
        lines = [line for name in written for line in Path(name).read_bytes().splitlines()]
        assert lines == scan_lines(tmp_path, paths[:500])
        # One more worker, from a Python that does not find the package.
        bare = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
        if subprocess.run([sys.executable, "-c", "import zarf"], env=bare,
                          stderr=subprocess.DEVNULL, check=False).returncode == 0:
            pytest.skip("zarf is installed for this Python: no worker can lack it")
        dask_processes("worker", "--scheduler-file", str(address), "--nthreads", "1", env=bare)
        client.wait_for_workers(3, timeout=60)
        with concurrent.futures.ThreadPoolExecutor(1) as pool:
            run = pool.submit(zarf.dask.dataframe, paths[:500])
            with pytest.raises(RuntimeError, match="cannot import zarf.*ModuleNotFoundError"):
                run.result(timeout=60)


def test_the_frame_of_an_iso_holds_its_members_with_typed_digests(client, tmp_path):
    import hashlib
    import shutil

    if shutil.which("genisoimage") is None:
        pytest.skip("genisoimage is missing (Debian package genisoimage)")
    content = tmp_path / "content"
    content.mkdir()
    demo = (SOURCE_DIR / "samples/demo.zip").read_bytes()
    (content / "DEMO.ZIP").write_bytes(demo)
    (content / "README.TXT").write_bytes(b"read me\n")
    iso = tmp_path / "cd.iso"
    subprocess.run(["genisoimage", "-quiet", "-o", str(iso), str(content)], check=True)
    frame = zarf.dask.to_dataframe([iso], inside=True, hash="sha256,md5")
    assert list(frame.columns[-4:]) == ["container", "member", "md5", "sha256"]
    assert str(frame["sha256"].dtype) == "string" and str(frame["md5"].dtype) == "string"
    members = frame[frame["member"].notna()].set_index("member")
    assert sorted(members.index) == ["DEMO.ZIP", "README.TXT", "liesmich.txt"]
    assert list(members.loc["liesmich.txt", "container"]) == [str(iso), "DEMO.ZIP"]
    assert members.loc["DEMO.ZIP", "sha256"] == hashlib.sha256(demo).hexdigest()
    assert members.loc["README.TXT", "md5"] == hashlib.md5(b"read me\n").hexdigest()
    assert members.loc["DEMO.ZIP", "type"] == "ZIP"
    assert list(members.loc["DEMO.ZIP", "container"]) == [str(iso)]
    assert frame.loc[frame["member"].isna(), "sha256"].tolist() == [
        hashlib.sha256(iso.read_bytes()).hexdigest()]
    # The rows and their order are zarf-scan's.
    run = subprocess.run([ZARF_SCAN, "-q", "-z", "--hash", "sha256,md5", "--format", "jsonl",
                          str(iso)], capture_output=True, check=True)
    lines = [json.loads(line) for line in run.stdout.splitlines()]
    assert frame["path"].tolist() == [line["path"] for line in lines]
    assert frame["sha256"].fillna("").tolist() == [line["sha256"] or "" for line in lines]
    assert pickle.loads(pickle.dumps(zarf.dask.bag([iso], inside=True, hash="md5").compute()))[
        1].hashes["md5"]
