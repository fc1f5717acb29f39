#!/usr/bin/python3
"""Makes the page one self-contained index.html: the style and the script inlined, and the
worker (zarf.js, its wasm in base64, hash-wasm's SHA-256 and worker.js) in a script element of
its own that the page starts from a Blob URL, so that it runs from file:// as from a server; the
sample to try in base64 in another."""
import argparse
import base64
import pathlib
import re
import sys


def Inline(text, what):
    # Inside a script or style element nothing may end the element or open a comment there.
    if re.search(r"</(script|style)|<!--", text, re.IGNORECASE):
        sys.exit(f"make_page.py: {what} holds text that would end its element")
    return text


def main():
    parser = argparse.ArgumentParser()
    for option in ("source", "module", "wasm", "sha256", "sample", "version", "output"):
        parser.add_argument("--" + option, required=True)
    args = parser.parse_args()
    source = pathlib.Path(args.source)
    wasm = base64.b64encode(pathlib.Path(args.wasm).read_bytes()).decode("ascii")
    worker = "\n".join([
        pathlib.Path(args.module).read_text(),
        pathlib.Path(args.sha256).read_text(),
        f"const ZARF_WASM = '{wasm}';",
        (source / "worker.js").read_text(),
    ])
    page = (source / "index.html").read_text()
    pieces = {
        '<link rel="stylesheet" href="style.css">':
            "<style>\n" + Inline((source / "style.css").read_text(), "style.css") + "</style>",
        '<script src="page.js"></script>':
            "<script>\n" + Inline((source / "page.js").read_text(), "page.js") + "</script>",
        "@WORKER@": Inline(worker, "the worker"),
        "@VERSION@": args.version,
        "@SAMPLE@": base64.b64encode(pathlib.Path(args.sample).read_bytes()).decode("ascii"),
        "@SAMPLE_NAME@": pathlib.Path(args.sample).name,
    }
    for placeholder, text in pieces.items():
        if page.count(placeholder) != 1:
            sys.exit(f"make_page.py: index.html lacks {placeholder}")
        page = page.replace(placeholder, text)
    output = pathlib.Path(args.output)
    output.parent.mkdir(parents=True, exist_ok=True)
    output.write_text(page)


if __name__ == "__main__":
    main()
