"""ZARF: tells which archiver made a file, as the `zarf` program does.

    >>> import zarf
    >>> r = zarf.identify("GAME.ZIP")
    >>> r.errorlevel, r.type, r.unpacker
    (3, 'ZIP', 'PKUNZIP.EXE')
    >>> for r in zarf.scan(["/srv/cd"], lang="de"):
    ...     print(r.path, r.type)

Every function is safe to call from several threads; `identify` and `scan` release the GIL while
they read. Texts are English unless `lang="de"` asks for the report's German ones; the default does
not follow the locale, so that every machine of a cluster answers alike. `zarf.dask` runs the scan
on a Dask cluster.
"""

from __future__ import annotations

# The annotations' names, for type checkers alone: importing typing would double the time the
# package takes to import.
TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import BinaryIO

from zarf._zarf import Result, Scan, __version__, identify, identify_bytes, identify_reader, scan

__all__ = [
    "Result",
    "Scan",
    "__version__",
    "identify",
    "identify_bytes",
    "identify_file",
    "identify_reader",
    "scan",
]


def identify_file(file: BinaryIO, name: str | bytes, *, lang: str = "en") -> Result:
    """Classifies the open binary file `file` (seekable: a local file, an fsspec file, BytesIO)
    as a file named `name`. Only the few KiB the decision needs are read. An OSError of its
    seek or read is a failed read, as `zarf` sees one."""
    size = file.seek(0, 2)

    def read_at(offset: int, count: int) -> bytes:
        file.seek(offset)
        return file.read(count)

    return identify_reader(size, read_at, name, lang=lang)
