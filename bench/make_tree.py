# Writes the benchmark tree: FOLDERS folders dir0, dir1, ... of PER files each under TREE, the
# samples and fixtures in turn under new names (their extensions kept: some rows look at them).
# Usage: make_tree.py ROOT TREE FOLDERS PER   (ROOT: the source tree)
import os
import shutil
import sys

root, tree, folders, per = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
fixtures = sorted(
    os.path.join(d, f)
    for d in (root + "/tests/samples", root + "/tests/fuzz/corpus/report_fuzzer")
    for f in os.listdir(d) if f != "README.md")
n = 0
for d in range(folders):
    os.makedirs(f"{tree}/dir{d}")
    for i in range(per):
        src = fixtures[n % len(fixtures)]
        shutil.copyfile(src, f"{tree}/dir{d}/file{i}{os.path.splitext(src)[1]}")
        n += 1
# Written back now, so that the disk's writes of the new files do not run during the timings.
os.sync()
