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

import os

# The annotations' names, for type checkers alone: importing typing would double the time the
# package takes to import.
TYPE_CHECKING = False
if TYPE_CHECKING:
    import os
    from typing import BinaryIO, Iterable, Union

    Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]

from zarf import _zarf
from zarf._zarf import Result, Scan, __version__, identify, identify_bytes, identify_reader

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


# The options of zarf-scan that shape its output rather than its rows: python3 -m zarf's.
_OUTPUT_OPTIONS = frozenset({"format", "quiet", "summary", "list_types", "files_from", "null",
                             "brief", "fields"})


def _arguments(options: dict[str, object]) -> list[str]:
    """Keywords as zarf-scan's options: `name=True` the flag --name, False or None none, a list
    its items joined by commas, any other value --name=VALUE; `_` in a name is `-`."""
    args = []
    for key, value in options.items():
        name = "--" + key.replace("_", "-")
        if value is True:
            args.append(name)
        elif value is False or value is None:
            continue
        elif isinstance(value, (list, tuple)):
            args.append(f"{name}={','.join(str(item) for item in value)}")
        else:
            args.append(f"{name}={value}")
    return args


def _helper() -> str:
    """The program the scans start to walk a container (--inside), beside the module."""
    return os.path.join(os.path.dirname(_zarf.__file__), "zarf-walk")


def _command(args: list[str]) -> _zarf._Command:
    """zarf-scan's options `args` read by its own parser; ValueError with its message."""
    command, status, out, err = _zarf._parse(args)
    if command is None:
        raise ValueError((err or out).replace("Run with --help for more information.", "").strip())
    return command


def scan(paths: Path | Iterable[Path], jobs: int | None = None, recursive: bool = True, *,
         lang: str = "en", **options: object) -> Scan:
    """Classifies every regular file under `paths` as `zarf-scan` does, on `jobs` threads
    (None: one per core), and yields a Result for each in a fixed order: the order of the paths,
    each directory depth first with its entries sorted by their name bytes, the same for any
    `jobs`. `paths` is one path or an iterable of them (str, bytes or os.PathLike).

    Every option of zarf-scan that chooses the rows is a keyword, named as the option without
    its dashes (`-` as `_`): `inside=True` (the members of disc images and archives, rows
    CONTAINER//MEMBER), `hash="sha256,md5"` (Result.hashes), `follow=True` (-L), `depth=2`,
    `max_member="16MiB"`, and so on (see `man zarf-scan`); zarf-scan's own parser reads them, so
    they take the same values; `type=["ZIP", "ARJ"]`, `known=True` and `failed=True` choose the
    rows yielded. Those that shape its output (format, brief, fields, quiet, summary,
    list_types, files_from, null) are python3 -m zarf's.

    With `recursive=False` a directory's own entries are classified, its subdirectories not.
    Files run on C++ threads with the GIL released; breaking off the iteration (or close(), or
    leaving a `with` block) stops them; a wait for the threads gives way to Ctrl-C
    (KeyboardInterrupt) at once, and a thread held in a read that does not return (a stalled file
    system) is left to end with the process after half a second. Raises ValueError for `jobs`
    outside 1 to 4096, for an option zarf-scan does not have or a value it does not take."""
    output = _OUTPUT_OPTIONS.intersection(options)
    if output:
        raise ValueError(f"{', '.join(sorted(output))}: an option of the output, python3 -m "
                         "zarf's, not of zarf.scan")
    args = [f"--lang={lang}"]
    count = _zarf._jobs(jobs)
    if count:
        args.append(f"--jobs={count}")
    if not recursive:
        args.append("--no-recurse")
    if lang not in ("en", "de"):
        raise ValueError(f'lang must be "en" or "de", not "{lang}"')
    command = _command(args + _arguments(options))
    return _zarf._start(paths, command, _helper())
