#!/usr/bin/python3
"""The folders' layering: each includes only from the folders below it in README's Layout table.

Reads the table's first column (a folder in backticks, top to bottom), then every C++ source of
those folders but the tests, and fails naming each include that reaches a folder above its own
or one the table does not list.
"""
import pathlib
import re
import sys

root = pathlib.Path(__file__).resolve().parent.parent
readme = (root / "README.md").read_text(encoding="utf-8")
section = readme.split("\n## Layout\n", 1)[1].split("\n## ", 1)[0]
order = []
for line in section.splitlines():
    cell = re.match(r"\|\s*((?:`[^`]+/`[,\s]*)+)\|", line)
    if cell:
        order.append([name.rstrip("/") for name in re.findall(r"`([^`]+)`", cell.group(1))])
rank = {folder: i for i, folders in enumerate(order) for folder in folders}
if not rank:
    sys.exit("README.md's Layout section has no table of folders")

include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
faults = []
for folder, level in rank.items():
    for source in sorted((root / folder).rglob("*")):
        # Tests and their fixtures may use what they test, and the test helpers, from anywhere;
        # web/'s npm packages are none of ours.
        if (source.suffix not in (".cc", ".h", ".c") or "test" in source.stem
                or "node_modules" in source.parts):
            continue
        for target in include.findall(source.read_text(encoding="utf-8", errors="replace")):
            if target.startswith("zarf/"):  # the library's public header, include/zarf/
                target = "include/" + target
            # The longest listed folder that holds the target.
            owner = max((f for f in rank if target.startswith(f + "/")), key=len, default=None)
            if owner is None:
                if (source.parent / target).exists():
                    continue  # beside the source
                faults.append(f"{source.relative_to(root)}: {target} is in no listed folder")
            elif rank[owner] < level:
                faults.append(f"{source.relative_to(root)}: includes {target} from {owner}/, "
                              f"which is above {folder}/")
for fault in faults:
    print(fault, file=sys.stderr)
if faults:
    sys.exit(1)
print(f"{len(rank)} folders, each including only from those below it")
