#!/usr/bin/env bash
# The Python module against zarf-scan on the scanner benchmark's tree of 20,000 mixed files (the
# samples and fixtures copied under many names into 100 folders):
#  - a Python program over zarf.scan(jobs=1) that reads three fields of every result, against
#    `zarf-scan -j 1 --format jsonl` (whole processes, side by side; at most 1.5 times);
#  - zarf.dask on a LocalCluster of N worker processes over 100,000 files: to_jsonl, a Dask
#    DataFrame reduced on the workers and bag().compute(), each against zarf-scan -jN (per-worker
#    efficiency, goal at least 0.9, medians of paired rounds; to_jsonl against zarf-scan writing
#    a file in the same folder, and against /dev/null), and the bag's rows per second.
# Usage: bench/python.sh [BUILD] [WORKERS...]   (BUILD: a build with -DZARF_PYTHON=ON,
# default build/test; WORKERS: the numbers of Dask worker processes, default 1 2 4 8)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath "${1:-$root/build/test}")"
workers=("${@:2}")
[ "${#workers[@]}" -gt 0 ] || workers=(1 2 4 8)
source "$root/bench/lib.sh" "$build/zarf"
SCAN="$build/zarf-scan"
export PYTHONPATH="$build/python"
[ -x "$SCAN" ] && /usr/bin/python3 -c 'import zarf' || {
  echo "no zarf-scan or Python module in $build (configure with -DZARF_PYTHON=ON)" >&2
  exit 1
}

# The scanner benchmark's tree: 200 files in each of 100 folders (bench/make_tree.py).
tree="$SCRATCH/tree"
/usr/bin/python3 "$root/bench/make_tree.py" "$root" "$tree" 100 200
n="$(find "$tree" -type f | wc -l)"
echo "tree: $n files in 100 directories"

hyperfine --shell=none --warmup 3 --min-runs 20 --style none --export-json "$SCRATCH/scan.json" \
  --command-name "zarf-scan -j 1 jsonl" "$SCAN -j 1 --quiet --format jsonl $tree" \
  --command-name "python zarf.scan jobs=1" "/usr/bin/python3 $root/bench/python_scan.py $tree" \
  >/dev/null
print_table scan
ratio_line scan "zarf.scan(jobs=1) / zarf-scan -j 1" 2 1 1.5

# zarf.dask at 1, 2, 4 and 8 worker processes (or WORKERS...) on a tree of 100,000 files.
big="$SCRATCH/big"
/usr/bin/python3 "$root/bench/make_tree.py" "$root" "$big" 200 500
/usr/bin/python3 "$root/bench/python_dask.py" "$big" "$SCAN" 3 "${workers[@]}" 2>/dev/null
