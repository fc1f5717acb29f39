#!/usr/bin/env bash
# The Python module against zarf-scan on the scanner benchmark's tree of 20,000 mixed files (the
# samples and fixtures copied under many names into 100 folders):
#  - a Python program over zarf.scan(jobs=1) that reads three fields of every result, against
#    `zarf-scan -j 1 --format jsonl` (whole processes, side by side; at most 1.5 times);
#  - zarf.dask on a LocalCluster: files per second per worker process, against zarf-scan -j 1's
#    files per second (at least half).
# Usage: bench/python.sh [BUILD] [WORKERS]   (BUILD: a build with -DZARF_PYTHON=ON,
# default build/test; WORKERS: Dask worker processes, default 2)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath "${1:-$root/build/test}")"
workers="${2:-2}"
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

# Files per second of zarf-scan -j 1: the mean of the run above.
scan_rate="$(awk -v n="$n" '/"mean":/ { gsub(/[^0-9.e+-]/, "", $2); print int(n / $2); exit }' \
  "$SCRATCH/scan.json")"
read -r files partitions seconds per_worker < <(/usr/bin/python3 "$root/bench/python_dask.py" \
  "$tree" "$workers" 5 2>/dev/null)
echo "zarf.dask: $files files in $partitions partitions on $workers workers in ${seconds} s"
awk -v w="$per_worker" -v s="$scan_rate" 'BEGIN {
  r = w / s
  printf "zarf.dask per worker / zarf-scan -j 1: %d / %d files/s = %.2f", w, s, r
  print " (target at least 0.50) " (r >= 0.5 ? "ok" : "MISSED")
}'
