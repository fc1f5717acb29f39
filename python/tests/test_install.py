# `cmake --install` of the python component: the package imports from the prefix, not from the
# build tree, and answers there.
import os
import re
import subprocess
import sys
from pathlib import Path

from conftest import BUILD_DIR, SOURCE_DIR


def test_the_installed_package_imports_from_its_prefix(tmp_path):
    prefix = tmp_path / "prefix"
    subprocess.run(["cmake", "--install", str(BUILD_DIR), "--prefix", str(prefix),
                    "--component", "python"], check=True, stdout=subprocess.DEVNULL)
    site = prefix / os.environ["ZARF_PYTHON_INSTALL_DIR"]
    installed = sorted(p.name for p in (site / "zarf").iterdir())
    assert [n for n in installed if not n.startswith("_zarf.cpython")] == [
        "__init__.py", "__main__.py", "_zarf.pyi", "dask.py", "py.typed", "zarf-walk"]
    assert any(n.startswith("_zarf.cpython") and n.endswith(".so") for n in installed)
    # Nothing else of the project lands in the prefix with this component.
    assert sorted(str(p.relative_to(prefix)) for p in prefix.rglob("*") if p.is_file()) == sorted(
        str((site / "zarf" / n).relative_to(prefix)) for n in installed)

    program = ("import sys, zarf, zarf.dask; "
               "r = zarf.identify(sys.argv[1], lang='de'); "
               "print(zarf.__file__, r.type, r.unpacker, zarf.__version__)")
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    env["PYTHONPATH"] = str(site)
    sample = str(SOURCE_DIR / "tests/samples/arj_dos.arj")
    run = subprocess.run([sys.executable, "-c", program, sample], env=env, cwd=tmp_path,
                         stdout=subprocess.PIPE, text=True, check=True)
    where, kind, unpacker, version = run.stdout.split()
    assert Path(where) == site / "zarf/__init__.py"
    assert (kind, unpacker) == ("ARJ", "ARJ.EXE")
    assert re.fullmatch(r"\d+\.\d+\.\d+", version)


def test_the_prefix_usr_installs_where_debians_own_packages_go(tmp_path):
    # A configure of its own with the prefix /usr; the cache says where the package goes.
    build = tmp_path / "build"
    subprocess.run(["cmake", "-S", str(SOURCE_DIR), "-B", str(build), "-DZARF_PYTHON=ON",
                    "-DCMAKE_INSTALL_PREFIX=/usr"], check=True, stdout=subprocess.DEVNULL)
    cache = (build / "CMakeCache.txt").read_text()
    assert "ZARF_PYTHON_INSTALL_DIR:STRING=lib/python3/dist-packages\n" in cache
    assert "Python3_EXECUTABLE:FILEPATH=/usr/bin/python3\n" in cache
    # Any other prefix, as this build's own: the interpreter's version directory.
    prefix = re.search(r"^CMAKE_INSTALL_PREFIX:PATH=(.*)$",
                       (BUILD_DIR / "CMakeCache.txt").read_text(), re.M).group(1)
    if prefix != "/usr":
        version = f"python{sys.version_info.major}.{sys.version_info.minor}"
        assert os.environ["ZARF_PYTHON_INSTALL_DIR"] == f"lib/{version}/dist-packages"
