"""`python3 -m zarf [--format tsv|csv|jsonl] [--lang en|de] [-j N] [--no-recurse] PATH...`:
zarf.scan over the paths, written as zarf-scan writes them, with its exit status (0 every file
read, 1 one not read or the output failed, 2 bad usage, 130 interrupted, 141 the reader gone)."""

from __future__ import annotations

import argparse
import os
import signal
import sys

import zarf
from zarf import _zarf

_OUTPUT_CHUNK = 64 * 1024


def _language_from_environment() -> str:
    # As zarf-scan: the first of LC_ALL, LC_MESSAGES and LANG that is set.
    for name in ("LC_ALL", "LC_MESSAGES", "LANG"):
        value = os.environ.get(name)
        if value:
            return "de" if value.startswith("de") else "en"
    return "en"


def _utf8_locale() -> bool:
    # As zarf-scan decides how a terminal shows names: the first of LC_ALL, LC_CTYPE and LANG
    # that is set names UTF-8. (Python itself may have set LC_CTYPE to C.UTF-8 for the C locale.)
    for name in ("LC_ALL", "LC_CTYPE", "LANG"):
        value = os.environ.get(name)
        if value:
            return "utf8" in value.lower().replace("-", "")
    return False


def _jobs(text: str) -> int:
    jobs = int(text)
    if not 1 <= jobs <= 4096:
        raise argparse.ArgumentTypeError(f"{jobs} is not in 1 to 4096")
    return jobs


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(
        prog="python3 -m zarf",
        description="Tells which archiver made each regular file under the given paths, one "
                    "line per file, as zarf-scan writes them.")
    parser.add_argument("paths", nargs="+", metavar="PATH", type=os.fsencode,
                        help="files and directories to classify")
    parser.add_argument("--format", choices=("tsv", "csv", "jsonl"), default="tsv")
    parser.add_argument("--lang", choices=("en", "de"), default=None,
                        help="language of the texts (default: from the locale)")
    parser.add_argument("-j", "--jobs", type=_jobs, default=None, metavar="N",
                        help="threads classifying files (default: one per core)")
    parser.add_argument("--no-recurse", action="store_true",
                        help="classify a directory's own entries, not its subdirectories'")
    options = parser.parse_args(argv)
    lang = options.lang or _language_from_environment()
    out = sys.stdout.buffer
    terminal = out.isatty()
    utf8 = _utf8_locale()
    not_read = False
    try:
        chunk = [_zarf._header(options.format)]
        size = len(chunk[0])
        with zarf.scan(options.paths, options.jobs, not options.no_recurse, lang=lang) as rows:
            for row in rows:
                line = _zarf._row_text(row, options.format, terminal=terminal, utf8=utf8)
                not_read = not_read or _zarf._not_read(row)
                chunk.append(line)
                size += len(line)
                if size >= _OUTPUT_CHUNK or terminal:
                    out.write(b"".join(chunk))
                    chunk, size = [], 0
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
        print(f"python3 -m zarf: cannot write the output: {e.strerror}", file=sys.stderr)
        return 1
    return 1 if not_read else 0


if __name__ == "__main__":
    sys.exit(main())
