# The Python side of bench/python.sh: zarf.scan over TREE on one thread, three fields of every
# result read, as a program that sorts a collection would.
import sys

import zarf

count = 0
for result in zarf.scan([sys.argv[1]], jobs=1):
    if result.errorlevel and result.type and result.path:
        count += 1
print(count)
