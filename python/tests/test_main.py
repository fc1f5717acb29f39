# `python3 -m zarf` against zarf-scan on the fixtures: the same output bytes and exit statuses.
import os
import subprocess
import sys

import re

import pytest

import zarf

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


# Every option of zarf-scan, through python3 -m zarf and (those that choose the rows) zarf.scan:
# the same bytes on standard output and error and the same exit status. The Siegfried document's
# scan date is the clock's, so it is left out of the comparison.
DEMO = str(SOURCE_DIR / "samples/demo.zip")
OPTION_CASES = [
    ["--inside", "--hash", "sha256,md5", "--format", "jsonl", DEMO],
    ["-z", "--depth", "1", "--max-member", "1KiB", "--memory", "64MiB", "--max-expansion", "1MiB",
     "--max-ratio", "2", "--max-members", "10", "--max-rows", "5", "--walk-memory", "1GiB",
     "--walk-time", "60", DEMO, *FIXTURES],
    ["-L", "--no-recurse", "--hash", "crc32,sha1,sha512", "--format", "csv", *FIXTURES],
    ["--summary", "--lang", "de", "-j", "2", *FIXTURES, "/nonexistent/gone.zip"],
    ["--format", "siegfried", "--inside", DEMO],
    ["--format", "droid", "--hash", "md5", str(SOURCE_DIR / "tests/samples")],
    ["--list-types", "--format", "csv", "--lang", "de"],
    ["--list-types", "--format", "droid"],
    ["--files-from", "-", "--null"],
    ["--files-from", "-"],
    ["--version"],
    ["--help"],
    ["--brief", "--lang", "de", "--type", "zip,arj,unknown", "-z", DEMO, *FIXTURES],
    ["--known", "--fields", "path,puid,type,sha1", "--hash", "sha1", *FIXTURES],
    ["--failed", "--fields", "error,path", "--format", "jsonl", "--summary", *FIXTURES, "gone"],
    ["--type", "unknown", "--format", "droid", "-z", DEMO],
    ["--depth", "0", DEMO],
    ["--fields", "nope", DEMO],
    ["--hash", "crc64", DEMO],
]
LISTED = (DEMO + "\n\n" + str(SOURCE_DIR / "tests/samples") + "\n").encode()


def runs(args):
    """(stdout, stderr, exit status) of python3 -m zarf ARGS and of zarf-scan --quiet ARGS."""
    listed = LISTED.replace(b"\n", b"\0") if "--null" in args else LISTED
    out = []
    for program in ([sys.executable, "-m", "zarf"], [ZARF_SCAN, "--quiet"]):
        run = subprocess.run([*program, *args], input=listed, capture_output=True, check=False)
        text = re.sub(rb'"scandate" ?: ?"[^"]*"', b"", run.stdout)
        out.append((text.replace(b"python3 -m zarf", b"zarf-scan"),
                    run.stderr.replace(b"python3 -m zarf", b"zarf-scan"), run.returncode))
    return out


def test_the_cases_give_every_option_of_zarf_scan():
    shown = subprocess.run([ZARF_SCAN, "--help"], capture_output=True, text=True, check=True)
    options = set(re.findall(r"^\s+(?:-\w, )?(--[\w-]+)", shown.stdout, re.MULTILINE))
    short = {"-z": "--inside", "-L": "--follow", "-j": "--jobs", "-0": "--null", "-q": "--quiet",
             "-V": "--version", "-h": "--help"}
    used = {short.get(a, a) for case in OPTION_CASES for a in case if a.startswith("-")}
    assert options - used - {"--quiet", "--jobs"} == set()  # --quiet: python3 -m zarf draws none


@pytest.mark.parametrize("args", OPTION_CASES)
def test_every_option_gives_the_bytes_of_zarf_scan(args):
    ours, theirs = runs(args)
    assert ours == theirs
    assert ours[0] or ours[1]


@pytest.mark.parametrize("options,args", [
    ({"inside": True, "hash": "sha256,md5"}, ["--inside", "--hash", "sha256,md5"]),
    ({"inside": True, "depth": 1, "max_member": "1KiB", "max_rows": 1}, ["-z", "--depth", "1",
                                                                     "--max-member", "1KiB",
                                                                     "--max-rows", "1"]),
    ({"follow": True, "hash": ["crc32", "sha1"]}, ["-L", "--hash", "crc32,sha1"]),
    ({"type": "zip,unknown", "inside": True}, ["--type", "zip,unknown", "-z"]),
    ({"known": True, "failed": False}, ["--known"]),
    ({"failed": True}, ["--failed"]),
])
def test_zarf_scan_takes_the_options_that_choose_the_rows(options, args):
    paths = [DEMO, *FIXTURES, "/nonexistent/gone.zip"]
    rows = [r.to_json().encode() for r in zarf.scan(paths, lang="de", **options)]
    run = subprocess.run([ZARF_SCAN, "-q", "--format", "jsonl", "--lang", "de", *args, *paths],
                         capture_output=True, check=False)
    assert rows == run.stdout.splitlines() and rows


def test_zarf_scan_refuses_what_the_scanner_would_refuse():
    for options, message in [({"bogus": 1}, "--bogus"), ({"depth": 0}, "--depth"),
                             ({"summary": True}, "summary: an option of the output")]:
        with pytest.raises(ValueError, match=message):
            zarf.scan(DEMO, **options)
