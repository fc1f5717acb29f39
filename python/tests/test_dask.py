# zarf.dask on a LocalCluster of two worker processes on the loopback address: the JSON Lines and
# the DataFrame against zarf-scan, globs, and objects read through fsspec.
import errno
import json
import os
from pathlib import Path

import pytest

dask = pytest.importorskip("dask", reason="dask is not installed (Debian package python3-dask)")
distributed = pytest.importorskip(
    "distributed", reason="distributed is not installed (Debian package python3-distributed)")

import zarf  # noqa: E402 (zarf.dask needs dask)
import zarf.dask  # noqa: E402
from conftest import expect_same_as_row, fixture_files, place, run_zarf_scan

COPIES = 20  # the fixtures in as many folders: a few thousand files


@pytest.fixture(scope="module")
def client():
    # host alone leaves the HTTP servers on all addresses: each gets its own loopback address.
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  host="127.0.0.1", dashboard_address="127.0.0.1:0",
                                  worker_dashboard_address="127.0.0.1:0") as cluster:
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
            return super()._open(path, mode, *args, **kwargs)

    fsspec.register_implementation("refusing", Refusing, clobber=True)
    fs = Refusing()
    contents = {}
    for fixture in fixture_files():
        contents[Path(fixture).name] = Path(fixture).read_bytes()
        fs.pipe(f"/cd/{Path(fixture).name}", contents[Path(fixture).name])
    fs.pipe("/cd/locked.zip", b"PK\x03\x04" + b"x" * 40)
    results = zarf.dask.bag("refusing://cd/*", lang="de", batch_size=50)
    assert results.npartitions == 4
    results = results.compute(scheduler="sync")
    names = sorted([*contents, "locked.zip"])
    assert [r.path for r in results] == [f"refusing:///cd/{name}" for name in names]
    for result in results:
        name = result.path.rsplit("/", 1)[1]
        if name == "locked.zip":
            assert (result.error, result.errno) == ("open-failed", errno.EACCES)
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


def test_a_dataframe_with_a_row_per_file(client, files, tmp_path):
    pytest.importorskip("pandas", reason="pandas is not installed (Debian package python3-pandas)")
    root, paths = files
    some = paths[:700]
    frame = zarf.dask.to_dataframe(some, lang="de", batch_size=300)
    assert list(frame.columns) == ["path", "errorlevel", "type", "unpacker", "exe", "packer",
                                   "report", "error", "errno"]
    assert list(frame["path"]) == some
    for record, line in zip(frame.to_dict("records"), scan_lines(tmp_path, some)):
        row = json.loads(line)
        assert record["report"] == zarf.identify(record["path"]).report
        for field in ("errorlevel", "type", "unpacker", "exe", "packer"):
            assert record[field] == row[field], (field, row)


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
