# The module against the programs: every fixture as `zarf` and `zarf-scan` say, through each way
# in; the texts of both languages; bad input; the Result as a frozen, picklable value; the stub.
import ast
import datetime
import errno
import io
import os
import pickle
import re
import shutil
import subprocess
import tempfile
from pathlib import Path

import pytest

import zarf
from conftest import (SOURCE_DIR, ROW_FIELDS, expect_same_as_row, fixture_files, run_zarf,
                      run_zarf_scan)

FIXTURES = fixture_files()


def test_every_fixture_as_the_program_says_through_each_way_in():
    assert len(FIXTURES) > 100
    for path in FIXTURES:
        out, code = run_zarf(path)
        result = zarf.identify(path)
        assert (result.report, result.errorlevel) == (out, code), path
        assert (result.error, result.errno) == (None, None), path
        data = Path(path).read_bytes()
        assert zarf.identify_bytes(data, path) == result, path
        with open(path, "rb") as file:
            assert zarf.identify_file(file, path) == result, path


@pytest.mark.parametrize("lang", ["en", "de"])
def test_every_fixture_gives_the_fields_of_zarf_scan(lang):
    lines, code = run_zarf_scan("--lang", lang, *FIXTURES)
    assert code == 0
    assert len(lines) == len(FIXTURES)
    for path, line in zip(FIXTURES, lines):
        expect_same_as_row(zarf.identify(path, lang=lang), line)


def test_texts_in_english_by_default_and_in_german_as_the_report_has_them():
    seeds = SOURCE_DIR / "tests/fuzz/corpus/report_fuzzer"
    cases = [
        # file, (type, unpacker, packer) in English, the same in German
        (SOURCE_DIR / "tests/samples/zip_stored.zip",
         ("ZIP", "PKUNZIP.EXE", []), ("ZIP", "PKUNZIP.EXE", [])),
        (SOURCE_DIR / "tests/samples/make_samples.sh",
         ("unknown", "none or unknown", []), ("unbekannt", "Keiner oder Unbekannt", [])),
        (seeds / "seed-protect-0237",
         ("unknown", "none or unknown", ["Protected with Protect version 4.0"]),
         ("unbekannt", "Keiner oder Unbekannt", ["Geschützt mit Protect Version 4.0"])),
        (seeds / "seed-pklite-115-removed",
         ("unknown", "none or unknown", ["Packed with PKLITE 1.15", "mark removed"]),
         ("unbekannt", "Keiner oder Unbekannt",
          ["Komprimiert mit PKLITE 1.15", "Markierung Entfernt"])),
        (seeds / "seed-wwpack-short-32",
         ("unknown", "none or unknown", ["Packed with WWPACK version unknown"]),
         ("unbekannt", "Keiner oder Unbekannt", ["Komprimiert mit WWPACK Version Unbekannt"])),
        (SOURCE_DIR / "no such file",
         ("file not found", "none or unknown", []),
         ("Datei nicht gefunden.", "Keiner oder Unbekannt", [])),
    ]
    for path, english, german in cases:
        default, de = zarf.identify(path), zarf.identify(path, lang="de")
        assert (default.type, default.unpacker, default.packer) == english, path
        assert zarf.identify(path, lang="en") == default, path
        assert (de.type, de.unpacker, de.packer) == german, path
        # The report and the verdict never change with the language.
        assert (de.report, de.errorlevel) == (default.report, default.errorlevel), path


def test_files_at_the_edges_give_a_clean_result_as_the_program_says(tmp_path):
    zip_bytes = b"PK\x03\x04" + b"x" * 40
    (tmp_path / "empty").write_bytes(b"")
    bad_name = os.fsencode(tmp_path) + b"/bad \xff\x9b name.zip"
    Path(os.fsdecode(bad_name)).write_bytes(zip_bytes)
    (tmp_path / "a.zip").write_bytes(zip_bytes)
    (tmp_path / "dangling").symlink_to("nothing")
    too_long = str(tmp_path) + "/" + "./" * 2500 + "a.zip"
    cases = [
        # path as passed, error, errno
        (str(tmp_path / "missing"), "not-found", errno.ENOENT),
        (str(tmp_path / "dangling"), "not-found", errno.ENOENT),
        (too_long, "too-long", errno.ENAMETOOLONG),
        (str(tmp_path), "not-regular", None),
        ("/dev/null", "not-regular", None),
        ("", "not-found", errno.ENOENT),
        (str(tmp_path / "empty"), None, None),
        (bad_name, None, None),  # bytes that are not UTF-8
        (os.fsdecode(bad_name), None, None),  # the same name as os.fsdecode gives it
        (tmp_path / "a.zip", None, None),  # a path object
    ]
    for path, error, number in cases:
        result = zarf.identify(path)
        out, code = run_zarf(path)
        assert (result.report, result.errorlevel) == (out, code), path
        assert (result.error, result.errno) == (error, number), path
        assert result.path == os.fsdecode(path), path
    assert zarf.identify(bad_name).type == "ZIP"


def test_bytes_and_readers_at_the_edges():
    zip_bytes = b"PK\x03\x04" + b"x" * 40
    on_disk = zarf.identify(SOURCE_DIR / "tests/samples/zip_stored.zip")
    data = (SOURCE_DIR / "tests/samples/zip_stored.zip").read_bytes()
    # Any bytes-like object, and a name as bytes that is not UTF-8.
    for view in (bytearray(data), memoryview(data), memoryview(b"..." + data)[3:]):
        assert zarf.identify_bytes(view, on_disk.path).report == on_disk.report
    named = zarf.identify_bytes(zip_bytes, b"\xff.zip")
    assert (named.path, named.type) == ("\udcff.zip", "ZIP")
    empty = zarf.identify_bytes(b"", "empty")
    assert (empty.errorlevel, empty.type, empty.error) == (200, "unknown", None)
    # The name decides the rows that look at the extension (CPZ: only ".CPZ", case and all).
    cpz = (SOURCE_DIR / "tests/fuzz/corpus/report_fuzzer/seed-cpz-sample").read_bytes()
    for name, errorlevel in (("x.CPZ", 41), (b"\xff.CPZ", 41), ("x.cpz", 200), ("x.CPZ/y", 200)):
        assert zarf.identify_bytes(cpz, name).errorlevel == errorlevel, name
    reads = io.BytesIO(zip_bytes)
    assert zarf.identify_file(reads, "a.zip") == zarf.identify_bytes(zip_bytes, "a.zip")


class DamagedFile(io.BytesIO):
    """A file object whose reads fail with EIO from byte `failing_at` on."""

    def __init__(self, data, failing_at):
        super().__init__(data)
        self.failing_at = failing_at

    def read(self, count=-1):
        if self.tell() >= self.failing_at:
            raise OSError(errno.EIO, "damaged")
        left = self.failing_at - self.tell()
        return super().read(left if count < 0 else min(count, left))


def test_a_read_that_fails_where_the_program_stops_and_other_faults_propagate():
    # A plain LZEXE file of 8 KiB whose reads fail past 4 KiB: the packer's look at the end stops.
    exe = bytearray(8192)
    exe[:26] = bytes([0x4D, 0x5A, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                      0, 0, 0, 0, 0, 0, 0x12, 0, 0, 0, 0x1C, 0])

    def failing(raised):
        def read_at(offset, count):
            if offset >= 4096:
                raise raised
            return exe[offset:offset + min(count, 4096 - offset)]
        return read_at

    for raised, number in ((OSError(errno.EIO, "gone"), errno.EIO),
                           (TimeoutError(errno.ETIMEDOUT, "slow"), errno.ETIMEDOUT),
                           (OSError("no number"), errno.EIO)):
        failed = zarf.identify_reader(len(exe), failing(raised), "PACKED.EXE", lang="de")
        assert (failed.error, failed.errno) == ("read-failed", number), raised
        assert (failed.errorlevel, failed.packer) == (200, ["Komprimiert mit LZEXE V0.90"])
    whole = zarf.identify_bytes(bytes(exe), "PACKED.EXE", lang="de")
    assert (whole.error, whole.packer) == (None, ["Komprimiert mit LZEXE V0.90"])

    # Failures the report never stops at are failures too: a ZIP whose reads fail from byte 64
    # on is the ZIP `zarf` names, read-failed; one that fails from the start is unknown so.
    zip_bytes = (SOURCE_DIR / "tests/samples/zip_stored.zip").read_bytes()
    for failing_at, errorlevel in ((64, 3), (0, 200)):
        def damaged(offset, count, failing_at=failing_at):
            if offset >= failing_at:
                raise OSError(errno.EIO, "damaged")
            return zip_bytes[offset:min(offset + count, failing_at)]
        for failed in (zarf.identify_reader(len(zip_bytes), damaged, "a.zip"),
                       zarf.identify_file(DamagedFile(zip_bytes, failing_at), "a.zip")):
            assert (failed.errorlevel, failed.error, failed.errno) == (
                errorlevel, "read-failed", errno.EIO), failing_at

    with pytest.raises(KeyError):
        zarf.identify_reader(len(exe), failing(KeyError("bug")), "PACKED.EXE")
    with pytest.raises(TypeError):
        zarf.identify_reader(100, lambda offset, count: "text", "x.zip")


def test_a_file_that_cannot_be_opened_as_an_object_that_cannot_be_opened():
    # Root opens every file, so an unprivileged child tries, in a folder it may look into;
    # zarf.dask answers a remote object that cannot be opened with _unopened, which must agree.
    folder = Path(tempfile.mkdtemp())
    folder.chmod(0o755)
    locked = folder / "locked.zip"
    locked.write_bytes(b"PK\x03\x04" + b"x" * 40)
    locked.chmod(0)
    reader, writer = os.pipe()
    child = os.fork()
    if child == 0:
        try:
            os.close(reader)
            if os.getuid() == 0:
                os.setgid(65534)
                os.setuid(65534)
            os.write(writer, pickle.dumps(zarf.identify(locked, lang="de")))
        finally:
            os._exit(0)
    os.close(writer)
    with os.fdopen(reader, "rb") as answer:
        result = pickle.loads(answer.read())
    os.waitpid(child, 0)
    shutil.rmtree(folder)
    assert (result.error, result.errno) == ("open-failed", errno.EACCES)
    assert zarf._zarf._unopened(locked, errno.EACCES, lang="de") == result


@pytest.mark.parametrize(
    "call, exception",
    [
        (lambda: zarf.identify(42), TypeError),
        (lambda: zarf.identify(None), TypeError),
        (lambda: zarf.identify("a\0b"), ValueError),
        (lambda: zarf.identify(b"a\0b"), ValueError),
        (lambda: zarf.identify("a.zip", lang="fr"), ValueError),
        (lambda: zarf.identify("a.zip", lang="EN"), ValueError),
        (lambda: zarf.identify("a.zip", "de"), TypeError),  # lang is keyword-only
        (lambda: zarf.identify_bytes("text", "a.zip"), TypeError),
        (lambda: zarf.identify_bytes(None, "a.zip"), TypeError),
        (lambda: zarf.identify_bytes(b"", 3), TypeError),
        (lambda: zarf.identify_bytes(b"", "a\0b"), ValueError),
    ],
)
def test_bad_arguments_raise_the_documented_exception(call, exception):
    with pytest.raises(exception):
        call()


def test_a_result_is_a_frozen_picklable_value_with_a_readable_repr():
    seeds = SOURCE_DIR / "tests/fuzz/corpus/report_fuzzer"
    packed = zarf.identify(seeds / "seed-pklite-112-removed", lang="de")
    missing = zarf.identify(b"/nonexistent/\xff.zip")
    for result in (packed, missing):
        copy = pickle.loads(pickle.dumps(result))
        assert copy == result and hash(copy) == hash(result)
        assert copy.to_dict() == result.to_dict()
        for field in ("path", "report") + ROW_FIELDS:
            with pytest.raises(AttributeError):
                setattr(result, field, None)
        with pytest.raises(AttributeError):
            result.extra = 1
    assert packed != zarf.identify(seeds / "seed-pklite-112-removed", lang="en")
    # The packer list handed out is a copy.
    packed.packer.append("x")
    assert packed.packer == ["Komprimiert mit PKLITE 1.12", "Markierung entfernt"]
    assert repr(missing) == (
        "Result(path='/nonexistent/\\udcff.zip', errorlevel=210, type='file not found', "
        "unpacker='none or unknown', exe=False, packer=[], error='not-found', errno=2)")
    assert packed.to_dict()["report"] == packed.report
    assert list(packed.to_dict()) == ["path", "errorlevel", "type", "unpacker", "exe", "packer",
                                      "report", "error", "errno", "size", "modified", "id",
                                      "puid", "mime", "offset", "basis", "warning", "hashes"]


def test_the_preservation_vocabulary_of_a_result(tmp_path):
    sfx_like = tmp_path / "a.arj"
    sfx_like.write_bytes(b"PK\x03\x04" + b"x" * 40)
    os.utime(sfx_like, (1700000000, 1700000000))
    result = zarf.identify(sfx_like)
    assert result.size == 44
    assert result.modified == datetime.datetime(2023, 11, 14, 22, 13, 20,
                                                tzinfo=datetime.timezone.utc)
    assert (result.id, result.puid, result.mime) == ("zarf-type/3", "x-fmt/263", "application/zip")
    assert (result.offset, result.basis) == (0, "byte match at 0, 4")
    assert result.warning == "extension mismatch"
    copy = pickle.loads(pickle.dumps(result))
    assert (copy.size, copy.modified) == (result.size, result.modified)
    assert copy.to_dict() == result.to_dict()
    # Bytes have a size and no time; nothing found names nothing.
    from_bytes = zarf.identify_bytes(b"plain text", "notes.txt")
    assert (from_bytes.size, from_bytes.modified) == (10, None)
    assert (from_bytes.id, from_bytes.puid, from_bytes.mime) == (None, None, None)
    assert (from_bytes.offset, from_bytes.basis, from_bytes.warning) == (None, None, "")
    missing = zarf.identify(tmp_path / "gone.zip")
    assert (missing.size, missing.modified, missing.id) == (None, None, None)


def test_the_stub_names_what_the_extension_has():
    stub = ast.parse((Path(zarf.__file__).parent / "_zarf.pyi").read_text())
    declared = {}
    for node in stub.body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            declared[node.name] = node
        elif isinstance(node, ast.AnnAssign):
            declared[node.target.id] = node
    public = {name for name in dir(zarf._zarf) if not name.startswith("_")} | {"__version__"}
    assert set(declared) - {"_Path"} == public
    for cls in ("Result", "Scan"):
        members = {n.name for n in declared[cls].body if isinstance(n, ast.FunctionDef)}
        actual = {n for n in dir(getattr(zarf, cls)) if not n.startswith("_")}
        assert {m for m in members if not m.startswith("_")} == actual, cls
    assert (Path(zarf.__file__).parent / "py.typed").exists()


def test_help_shows_the_types_of_the_stub():
    # Each function's signature line, as help() shows it, against the stub's declaration; the
    # stub names a bytes-like object as typeshed does and spells paths through an alias.
    stub = ast.parse((Path(zarf.__file__).parent / "_zarf.pyi").read_text())
    aliases = {"_Path": "str | bytes | os.PathLike[str] | os.PathLike[bytes]",
               "ReadableBuffer": "collections.abc.Buffer"}

    def spelled(node):
        text = ast.unparse(node)
        for alias, meaning in aliases.items():
            text = re.sub(rf"\b{alias}\b", meaning, text)
        return text

    functions = [n for n in stub.body if isinstance(n, ast.FunctionDef)]
    assert len(functions) == 3
    for declared in functions:
        line = getattr(zarf._zarf, declared.name).__doc__.splitlines()[0]
        shown = ast.parse(f"def {line.replace('zarf._zarf.', '')}: ...").body[0]
        assert ast.unparse(shown.args) == spelled(declared.args), line
        assert ast.unparse(shown.returns) == spelled(declared.returns), line


def test_mypy_strict_takes_a_script_that_uses_the_module(tmp_path):
    if shutil.which("mypy") is None:
        pytest.skip("mypy is missing (Debian package mypy)")
    script = tmp_path / "user.py"
    script.write_text(
        "import zarf\n"
        "from pathlib import Path\n"
        "r: zarf.Result = zarf.identify(Path('a.zip'), lang='de')\n"
        "level: int = r.errorlevel\n"
        "b = zarf.identify_bytes(bytearray(b'PK'), 'a.zip')\n"
        "with zarf.scan(['/srv', b'/cd'], jobs=None, recursive=False) as scan:\n"
        "    paths: list[str] = [s.path for s in scan if s.error is None]\n")
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    run = subprocess.run(["mypy", "--strict", "--no-incremental", str(script)], env=env,
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, check=False)
    assert run.returncode == 0, run.stdout
    bad = tmp_path / "bad.py"
    bad.write_text("import zarf\nzarf.scan(3)\n")
    run = subprocess.run(["mypy", "--strict", "--no-incremental", str(bad)], env=env,
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, check=False)
    assert run.returncode == 1 and "arg-type" in run.stdout, run.stdout
