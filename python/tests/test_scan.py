# zarf.scan against zarf-scan and against itself: the rows and their order, any number of
# threads, one level only, early stops that end the threads, one scan read from many threads,
# in a child of fork() and broken off by Ctrl-C, bad arguments.
import errno
import os
import shutil
import signal
import subprocess
import sys
import threading
import time
from pathlib import Path

import pytest

import zarf
from conftest import SOURCE_DIR, expect_same_as_row, fixture_files, place, run_zarf_scan


@pytest.fixture(scope="module")
def tree(tmp_path_factory):
    """A tree of the fixtures under many names, with the cases a walk meets: nested and empty
    folders, a dangling link, a link to a folder, a FIFO, names that are not UTF-8."""
    root = tmp_path_factory.mktemp("tree")
    fixtures = fixture_files()
    for folder in ("d0", "d0/sub", "d1/sub", "d2", "d3/sub", "d4", "d5/sub/deeper"):
        (root / folder).mkdir(parents=True)
        for path in fixtures:
            place(path, root / folder / Path(path).name)
    (root / "empty").mkdir()
    (root / "d0" / "dangling").symlink_to("nothing")
    (root / "d0" / "link-to-d1").symlink_to(root / "d1")
    os.mkfifo(root / "d0" / "fifo")
    raw = os.fsencode(root / "d0")
    for name in (b"\xff\xfe.zip", b"tab\tnew\nline.arj", "Ä.lzh".encode()):
        shutil.copy(SOURCE_DIR / "tests/samples/zip_stored.zip", os.fsdecode(raw + b"/" + name))
    return root


def walk_order(path, recurse=True):
    """The paths a scan yields for `path`, as its order says: a folder depth first, its entries
    sorted by their name bytes; links to folders inside it are not entered."""
    if not os.path.isdir(path):
        return [path]
    out = []
    for name in sorted(os.listdir(os.fsencode(path))):
        child = os.fsdecode(os.fsencode(path) + b"/" + name)
        if not os.path.isdir(child):
            out.append(child)
        elif recurse and not os.path.islink(child):
            out += walk_order(child)
    return out


@pytest.mark.parametrize("lang", ["en", "de"])
def test_the_rows_of_zarf_scan_in_its_order(tree, lang):
    args = [str(tree), str(SOURCE_DIR / "tests/samples"), str(tree / "missing")]
    lines, _ = run_zarf_scan("--lang", lang, *args)
    results = list(zarf.scan(args, lang=lang))
    assert len(results) == len(lines)
    for result, line in zip(results, lines):
        expect_same_as_row(result, line)


def test_any_number_of_threads_gives_the_rows_of_one_in_the_walk_order(tree):
    one = list(zarf.scan(tree, jobs=1))
    assert [r.path for r in one] == walk_order(str(tree))
    for jobs in (2, 16, None):
        assert list(zarf.scan([tree], jobs=jobs)) == one, jobs
    # Each row is what identify says for its path, apart from the walk's own codes.
    by_name = {r.path: r for r in one}
    fifo = by_name.pop(str(tree / "d0" / "fifo"))
    assert (fifo.error, fifo.errno) == ("not-regular", None)
    for path, result in by_name.items():
        assert zarf.identify(path) == result, path


def test_scans_in_several_python_threads_at_once(tree):
    expected = list(zarf.scan(tree / "d2", jobs=1))
    answers = [None] * 4

    def run(i):
        answers[i] = list(zarf.scan(tree / "d2", jobs=3, lang="en"))

    threads = [threading.Thread(target=run, args=(i,)) for i in range(len(answers))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert answers == [expected] * len(answers)


def read_from_threads(scan, count, before_each=None):
    """What `count` threads get from the one iterator `scan` until it ends: their rows, and the
    exceptions other than StopIteration."""
    rows, faults = [], []
    start = threading.Barrier(count)

    def run():
        start.wait()
        try:
            for result in scan:
                rows.append(result)
                if before_each:
                    before_each(len(rows))
        except Exception as e:  # noqa: BLE001 - the test looks at every one
            faults.append(e)

    threads = [threading.Thread(target=run) for _ in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return rows, faults


def test_one_scan_read_from_many_threads_hands_out_each_row_once(tree):
    expected = sorted(r.path for r in zarf.scan(tree, jobs=1))
    for jobs in (1, 4):
        rows, faults = read_from_threads(zarf.scan(tree, jobs=jobs), 8)
        assert faults == [], jobs
        assert sorted(r.path for r in rows) == expected, jobs
    # Closed by one reader midway, the others see the end; no row comes twice.
    scan = zarf.scan(tree, jobs=2)
    rows, faults = read_from_threads(scan, 8, lambda n: n == 300 and scan.close())
    paths = [r.path for r in rows]
    assert faults == []
    assert 300 <= len(paths) < len(expected)
    assert len(set(paths)) == len(paths)
    with pytest.raises(StopIteration):
        next(scan)


def test_a_scan_read_in_a_child_of_fork_raises_and_the_parent_reads_on(tree):
    scan = zarf.scan(tree, jobs=2)
    first = next(scan)
    pid = os.fork()
    if pid == 0:
        # The child: a clear RuntimeError, and closing lets the scan go without a wait.
        code = 1
        try:
            next(scan)
        except RuntimeError as e:
            code = 0 if "fork" in str(e) else 2
        except BaseException:  # noqa: BLE001 - any other answer fails the test
            code = 3
        scan.close()
        os._exit(code)
    for _ in range(500):
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            break
        time.sleep(0.01)
    else:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        pytest.fail("the child hangs on a scan started before fork()")
    assert os.waitstatus_to_exitcode(status) == 0
    rest = [r.path for r in scan]
    assert [first.path] + rest == walk_order(str(tree))


def test_daemon_threads_still_reading_let_the_interpreter_exit(tree):
    # Python ends them by unwinding them where they take the GIL back.
    if "libasan" in os.environ.get("LD_PRELOAD", ""):
        pytest.skip("pybind11 catches that unwinding by a reference UBSan takes for a null one")
    script = (
        "import sys, threading, zarf\n"
        "shared, own = zarf.scan(sys.argv[1], jobs=2), zarf.scan(sys.argv[1], jobs=2)\n"
        "for scan in (shared, shared, own):\n"
        "    threading.Thread(target=lambda s: [r for r in s], args=(scan,), daemon=True).start()\n"
        "print('done')\n")
    env = dict(os.environ)
    if "TSAN_OPTIONS" in env:
        # The scans that the daemon threads hold are never ended: their threads are not joined.
        env["TSAN_OPTIONS"] += ":report_thread_leaks=0"
    run = subprocess.run([sys.executable, "-c", script, str(tree)], stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, env=env, timeout=60, check=False)
    assert (run.returncode, run.stdout, run.stderr) == (0, b"done\n", b"")


def test_ctrl_c_during_a_wait_for_the_scan_raises_at_once(tmp_path):
    # A chain of Arc block headers is read to its end: 64 of them make a long first batch.
    chain = tmp_path / "chain.arc"
    chain.write_bytes((b"\x1a\x05" + bytes(27)) * (64 * 1024 * 1024 // 29))
    paths = [chain] * 64
    started = time.monotonic()
    next(zarf.scan(paths, jobs=1))
    first_row = time.monotonic() - started

    scan = zarf.scan(paths, jobs=1)
    timer = threading.Timer(first_row / 10, os.kill, (os.getpid(), signal.SIGINT))
    started = time.monotonic()
    timer.start()
    with pytest.raises(KeyboardInterrupt):
        next(scan)
    interrupted = time.monotonic() - started
    timer.join()
    assert interrupted < first_row / 2, (interrupted, first_row)
    # The scan goes on from where it was.
    assert [r.path for r in scan] == [str(chain)] * 64


def test_without_recursion_a_folders_own_entries_only(tree):
    assert [r.path for r in zarf.scan(tree / "d3", recursive=False)] == []
    assert [r.path for r in zarf.scan(tree, recursive=False)] == []
    flat = [r.path for r in zarf.scan([tree / "d0", tree / "d0" / "sub"], recursive=False)]
    assert flat == walk_order(str(tree / "d0"), recurse=False) + walk_order(str(tree / "d0/sub"))
    assert len(flat) > 150


def live_threads():
    return len(os.listdir("/proc/self/task"))


def threads_back_to(count):
    """True once the process has `count` threads again; a joined thread may stay listed in
    /proc for a moment while the kernel finishes its exit."""
    for _ in range(200):
        if live_threads() == count:
            return True
        time.sleep(0.01)
    return False


@pytest.fixture(scope="module")
def wide_tree(tmp_path_factory):
    """More files than two threads hold ahead of a reader: eight batches of up to 256 files."""
    root = tmp_path_factory.mktemp("wide")
    fixtures = fixture_files()
    for n in range(40):
        folder = root / f"d{n:02}"
        folder.mkdir()
        for path in fixtures:
            place(path, folder / Path(path).name)
    return root


def test_stopping_early_ends_the_threads(wide_tree):
    # Two threads hold at most a few thousand rows ahead of the reader, fewer than the tree
    # has, so they are still at work after the first row.
    tree = wide_tree
    before = live_threads()
    scan = zarf.scan(tree, jobs=2)
    first = next(scan)
    assert first.path == walk_order(str(tree))[0]
    assert live_threads() > before
    scan.close()
    assert threads_back_to(before)
    with pytest.raises(StopIteration):
        next(scan)

    for result in zarf.scan(tree, jobs=2):
        assert live_threads() > before
        break
    assert threads_back_to(before)  # the iterator went with the loop

    with zarf.scan(tree, jobs=2) as scan:
        next(scan)
        assert live_threads() > before
    assert threads_back_to(before)


def test_json_lines_written_to_a_descriptor(tree, tmp_path):
    names = b"".join(os.fsencode(r.path) + b"\0" for r in zarf.scan(tree))
    with open(tmp_path / "lines", "wb", buffering=0) as out:
        assert zarf._zarf._scan_jsonl(names, fd=out.fileno()) is None
    assert (tmp_path / "lines").read_bytes() == zarf._zarf._scan_jsonl(names)
    with open("/dev/full", "wb", buffering=0) as full:
        with pytest.raises(OSError) as raised:
            zarf._zarf._scan_jsonl(names, fd=full.fileno())
    assert raised.value.errno == errno.ENOSPC


def test_paths_that_are_not_files_are_rows_and_bad_arguments_raise(tree):
    missing = list(zarf.scan(str(tree / "missing")))
    assert [(r.path, r.error, r.errno) for r in missing] == [
        (str(tree / "missing"), "not-found", errno.ENOENT)]
    assert [r.path for r in zarf.scan([])] == []
    assert [r.path for r in zarf.scan(os.fsencode(tree / "d0" / "\udcff\udcfe.zip"))] == [
        str(tree / "d0" / "\udcff\udcfe.zip")]
    for jobs in (0, -1, 4097, 2**32, 2**64 + 1):
        with pytest.raises(ValueError):
            zarf.scan(tree, jobs=jobs)
    for jobs in (1.0, "2", True):
        with pytest.raises(TypeError):
            zarf.scan(tree, jobs=jobs)
    for jobs in (0, 2**32):
        with pytest.raises(ValueError):
            zarf._zarf._scan_jsonl(b"", jobs)
    with pytest.raises(TypeError):
        zarf.scan([tree, 3])
    with pytest.raises(TypeError):
        zarf.scan(3)
    with pytest.raises(ValueError):
        zarf.scan(["a\0b"])
    with pytest.raises(ValueError):
        zarf.scan(tree, lang="fr")
