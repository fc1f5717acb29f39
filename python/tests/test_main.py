# `python3 -m zarf` against zarf-scan on the fixtures: the same output bytes and exit statuses.
import os
import subprocess
import sys

import pytest

from conftest import SOURCE_DIR, ZARF_SCAN, fixture_files

FIXTURES = [str(SOURCE_DIR / "tests/samples"), str(SOURCE_DIR / "tests/fuzz/corpus")]


def both(args, env=None):
    """(stdout, exit status) of `python3 -m zarf ARGS` and of `zarf-scan --quiet ARGS`."""
    env = {**os.environ, **(env or {})}
    ours = subprocess.run([sys.executable, "-m", "zarf", *args], stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, env=env, check=False)
    theirs = subprocess.run([ZARF_SCAN, "--quiet", *args], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, env=env, check=False)
    return (ours.stdout, ours.returncode), (theirs.stdout, theirs.returncode)


@pytest.mark.parametrize("args", [
    ["--format", "tsv", "--lang", "en", *FIXTURES],
    ["--format", "csv", "--lang", "de", "-j", "1", *FIXTURES],
    ["--format", "jsonl", "--lang", "de", "-j", "3", *FIXTURES],
    ["--format", "jsonl", "--no-recurse", str(SOURCE_DIR / "tests/fuzz")],
    ["--format", "csv", fixture_files()[0], "/nonexistent/gone.zip", "/dev/null"],
    [str(SOURCE_DIR / "tests/samples")],
    ["-j", "0", "x"],
    ["--format", "xml", "x"],
    [],
])
def test_the_same_lines_and_exit_status_as_zarf_scan(args):
    ours, theirs = both(args)
    assert ours == theirs
    assert ours[0] or ours[1] == 2, "an empty run shows nothing"


def test_the_language_follows_the_locale_as_zarf_scans_does():
    for env in ({"LC_ALL": "de_DE.UTF-8"}, {"LC_ALL": "", "LANG": "de_AT"}, {"LC_ALL": "C"}):
        ours, theirs = both(["--format", "tsv", str(SOURCE_DIR / "tests/samples")], env)
        assert ours == theirs, env


def test_a_full_output_is_a_failure():
    with open("/dev/full", "wb") as full:
        run = subprocess.run([sys.executable, "-m", "zarf", str(SOURCE_DIR / "tests/samples")],
                             stdout=full, stderr=subprocess.PIPE, check=False)
    assert run.returncode == 1
    assert b"cannot write the output" in run.stderr


def test_a_reader_that_goes_away_ends_the_run_quietly():
    run = subprocess.run(f"{sys.executable} -m zarf {' '.join(FIXTURES)} | head -c 10 >/dev/null;"
                         " echo ${PIPESTATUS[0]}", shell=True, executable="/bin/bash",
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    assert run.stdout.strip() in (b"0", b"141")  # done before the reader left, or 141
    assert run.stderr == b""


@pytest.mark.parametrize("locale", ["C.UTF-8", "POSIX"])
def test_names_on_a_terminal_are_escaped_as_zarf_scan_escapes_them(tmp_path, locale):
    import pty

    (tmp_path / "a\x1b[2Jb\u202e.zip").write_bytes(b"PK\x03\x04" + b"x" * 40)
    (tmp_path / "c\x9b.arj").write_bytes(b"")
    shown = []
    for command in ([sys.executable, "-m", "zarf"], [ZARF_SCAN, "--quiet"]):
        leader, follower = pty.openpty()
        env = {**os.environ, "LC_ALL": locale}
        run = subprocess.run([*command, "--format", "tsv", str(tmp_path)], stdout=follower,
                             env=env, check=False)
        os.close(follower)
        out = b""
        while True:
            try:
                chunk = os.read(leader, 65536)
            except OSError:  # EIO: the terminal's other end is closed
                break
            if not chunk:
                break
            out += chunk
        os.close(leader)
        shown.append((out, run.returncode))
    assert shown[0] == shown[1]
    assert b"\\x1B[2Jb" in shown[0][0]  # escaped, not acted on
