"""`python3 -m zarf [OPTIONS] PATH...`: zarf.scan over the paths, with every option of zarf-scan
(read by zarf-scan's own parser), written as zarf-scan writes them, with its exit status (0 every
file read, 1 one not read or the output failed, 2 bad usage, 130 interrupted, 141 the reader
gone). No progress line is drawn."""

from __future__ import annotations

import os
import signal
import sys

import zarf
from zarf import _zarf

_OUTPUT_CHUNK = 64 * 1024
_ROWS_PER_WRITE = 256
# The most bytes of a name from a list that are kept, as zarf-scan keeps them.
_MAX_LIST_NAME = 4096
_NAME = "python3 -m zarf"


def _utf8_locale() -> bool:
    # As zarf-scan decides how a terminal shows names: the first of LC_ALL, LC_CTYPE and LANG
    # that is set names UTF-8. (Python itself may have set LC_CTYPE to C.UTF-8 for the C locale.)
    for name in ("LC_ALL", "LC_CTYPE", "LANG"):
        value = os.environ.get(name)
        if value:
            return "utf8" in value.lower().replace("-", "")
    return False


def _message(text: str) -> None:
    sys.stderr.buffer.write(f"{_NAME}: {text}\n".encode(errors="surrogateescape"))
    sys.stderr.flush()


def _listed(name: bytes, null: bool) -> list[bytes]:
    """The names of the list `name` ('-': standard input), empty ones skipped."""
    if name == b"-":
        data = sys.stdin.buffer.read()
    else:
        with open(name, "rb") as f:
            data = f.read()
    return [n[:_MAX_LIST_NAME] for n in data.split(b"\0" if null else b"\n") if n]


def main(argv: list[str] | None = None) -> int:
    args = [os.fsencode(a) for a in (sys.argv[1:] if argv is None else argv)]
    command, status, text, err = _zarf._parse(args, _NAME)
    out = sys.stdout.buffer
    if command is None:
        sys.stdout.write(text)
        sys.stderr.write(err)
        return status
    if command.list_types:
        out.write(_zarf._type_list(command))
        out.flush()
        return 0
    paths = command.paths
    if command.files_from:
        try:
            paths += _listed(command.files_from, command.null)
        except OSError as e:
            _message(f"cannot open the list {os.fsdecode(command.files_from)}: {e.strerror}")
            return 2
    elif not paths:
        _message("no PATH given and no --files-from (see --help)")
        return 2
    terminal = out.isatty()
    try:
        output = _zarf._Output(command, terminal, _utf8_locale())
        chunk = [output.start()]
        size = len(chunk[0])
        # Every row: the writer writes those the filters keep, the tally counts them all.
        with _zarf._start(paths, command, zarf._helper(), filtered=False) as rows:
            batch = []
            for row in rows:
                batch.append(row)
                if len(batch) < _ROWS_PER_WRITE and not terminal:
                    continue
                chunk.append(output.rows(batch))
                size += len(chunk[-1])
                batch = []
                if size >= _OUTPUT_CHUNK or terminal:
                    out.write(b"".join(chunk))
                    chunk, size = [], 0
            chunk.append(output.rows(batch))
        chunk.append(output.end())
        out.write(b"".join(chunk))
        out.flush()
    except BrokenPipeError:
        # The reader went away: quietly, as after SIGPIPE.
        os.dup2(os.open(os.devnull, os.O_WRONLY), out.fileno())
        return 128 + signal.SIGPIPE
    except KeyboardInterrupt:
        return 128 + signal.SIGINT
    except OSError as e:
        os.dup2(os.open(os.devnull, os.O_WRONLY), out.fileno())
        _message(f"cannot write the output: {e.strerror}")
        return 1
    if command.summary:
        sys.stderr.write(output.summary())
        sys.stderr.flush()
    return 1 if output.not_read() else 0


if __name__ == "__main__":
    sys.exit(main())
