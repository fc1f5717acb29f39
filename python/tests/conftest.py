# Shared by the Python tests: the fixture files, the built binaries (from the environment ctest
# sets) and their runs.
import base64
import json
import os
import shutil
import subprocess
from pathlib import Path

SOURCE_DIR = Path(os.environ["ZARF_SOURCE_DIR"])
BUILD_DIR = Path(os.environ["ZARF_BUILD_DIR"])
ZARF = os.environ["ZARF_BINARY"]
ZARF_SCAN = os.environ["ZARF_SCAN_BINARY"]


def pytest_sessionfinish(session, exitstatus):
    """A run that passed but skipped a test ends with $ZARF_SKIP_STATUS (ctest sets it and shows
    the test as skipped), so that a skip is not counted as a pass."""
    reporter = session.config.pluginmanager.get_plugin("terminalreporter")
    status = os.environ.get("ZARF_SKIP_STATUS")
    if status and exitstatus == 0 and reporter is not None and reporter.stats.get("skipped"):
        session.exitstatus = int(status)


def fixture_files():
    """The files the library is checked over, sorted: the real archives of tests/samples and the
    crafted seeds of the report fuzzer."""
    files = []
    for folder in (SOURCE_DIR / "tests/samples", SOURCE_DIR / "tests/fuzz/corpus/report_fuzzer"):
        files += [str(p) for p in folder.iterdir() if p.is_file() and p.name != "README.md"]
    return sorted(files)


def place(source, target):
    """`target` as a hard link to `source`, or a copy where a link cannot go."""
    try:
        os.link(source, target)
    except OSError:
        shutil.copyfile(source, target)


def run_zarf(path):
    """What `zarf PATH` writes to a pipe, and its exit code."""
    run = subprocess.run([ZARF, os.fsencode(path)], stdout=subprocess.PIPE, check=False)
    return run.stdout, run.returncode


def run_zarf_scan(*args):
    """The lines of `zarf-scan --format jsonl ARGS...` (bytes, no line ends) and its exit code."""
    run = subprocess.run([ZARF_SCAN, "--format", "jsonl", "--quiet", *args],
                         stdout=subprocess.PIPE, check=False)
    return run.stdout.splitlines(), run.returncode


# The fields a Result shares with a row of zarf-scan's JSON Lines.
ROW_FIELDS = ("errorlevel", "type", "unpacker", "exe", "packer", "error", "errno")


def expect_same_as_row(result, line):
    """Every field of `result` equals that of the zarf-scan line `line`, path included, and its
    own JSON line is the same bytes."""
    row = json.loads(line)
    assert result.to_json().encode() == line
    path = os.fsencode(result.path)
    if "path_b64" in row:
        assert path == base64.b64decode(row["path_b64"]), row
    else:
        assert result.path == row["path"], row
    for field in ROW_FIELDS:
        assert getattr(result, field) == row[field], (field, row)
