#!/usr/bin/env bash
# zarf-scan over a collection of 100,000 files (the samples and fixtures copied under many names
# into 500 folders), measured side by side in paired rounds (bench/paired.py: every command once
# per round, the ratio taken per round, the median of the rounds given):
#   - zarf-scan --format jsonl --files-from LIST at -j 1, -j 4 and on all cores against the floor,
#     a C loop with the same system calls per file (stat, open, fstat, pread 4 KiB, close) on as
#     many threads, each taking the next name from one shared index and opening through a
#     descriptor table of its own, as zarf-scan's workers do (goal: at most 1.05);
#   - the CPU time per file of zarf-scan -j 1 against the loop's (goal: within 2 us);
#   - the walk of the tree against the loop given the same files as a list, at -j 1 and on all
#     cores (goal: at most 0.95 and 1.0), and with twice as many workers as cores against the
#     loop on all cores (at most 1.15: no cliff where the workers outnumber the cores);
#   - with the Python package built (PYTHON_BUILD, e.g. build/test/python): the zarf.scan
#     iterator's rows per second against zarf-scan -j 1 (goal: at least 0.95);
#   - file -b -f LIST and xargs -P -n 256 file -b, for scale;
#   - system calls per file, strace -c -f, the run's total over the file count (at most 6);
#   - peak memory, /usr/bin/time -v (at most 32 MiB).
#
#   bench/scan.sh [ZARF_SCAN_BINARY]     (ROUNDS=N sets the paired rounds, 15 by default)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
scan="$(realpath "${1:-$root/build/release/zarf-scan}")"
[ -x "$scan" ] || { echo "no zarf-scan at $scan (build the release preset first)" >&2; exit 1; }
for tool in strace file /usr/bin/time cc; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done
jobs=$(nproc)
rounds="${ROUNDS:-15}"

work="$(mktemp -d /tmp/zarf-scan-bench.XXXXXX)"
trap 'rm -rf "$work"' EXIT
cc -O2 -pthread -o "$work/loop" "$root/bench/scan_reader.c"

/usr/bin/python3 "$root/bench/make_tree.py" "$root" "$work/tree" 500 200
find "$work/tree" -type f | sort >"$work/list"
files=$(wc -l <"$work/list")
echo "tree: $files files in 500 folders; $jobs cores; load before: $(cut -d' ' -f1-3 /proc/loadavg)"

/usr/bin/python3 - "$work/plan.json" "$scan" "$work/loop" "$work/list" "$work/tree" "$jobs" \
  "$root/bench/python_scan.py" "${PYTHON_BUILD:+$(realpath "$PYTHON_BUILD")}" <<'PY'
import json, sys
out, scan, loop, lst, tree, jobs, pyscan, pybuild = sys.argv[1:9]
c = {
    "loop -j1": [loop, lst],
    "scan -j1": [scan, "--format", "jsonl", "-j", "1", "--files-from", lst],
    "walk -j1": [scan, "--format", "jsonl", "-j", "1", tree],
    "loop -j4": [loop, "-j", "4", lst],
    "scan -j4": [scan, "--format", "jsonl", "-j", "4", "--files-from", lst],
    f"loop -j{jobs}": [loop, "-j", jobs, lst],
    f"scan -j{jobs}": [scan, "--format", "jsonl", "-j", jobs, "--files-from", lst],
    f"walk -j{jobs}": [scan, "--format", "jsonl", "-j", jobs, tree],
    f"walk -j{2 * int(jobs)}": [scan, "--format", "jsonl", "-j", str(2 * int(jobs)), tree],
}
r = [
    ["zarf-scan -j 1 --files-from / loop", "scan -j1", "loop -j1", 1.05, "le"],
    ["zarf-scan -j 4 --files-from / threaded loop -j 4", "scan -j4", "loop -j4", 1.05, "le"],
    [f"zarf-scan -j {jobs} --files-from / threaded loop -j {jobs}", f"scan -j{jobs}",
     f"loop -j{jobs}", 1.05, "le"],
    ["walk -j 1 / loop over the list", "walk -j1", "loop -j1", 0.95, "le"],
    [f"walk -j {jobs} / threaded loop over the list", f"walk -j{jobs}", f"loop -j{jobs}", 1.0, "le"],
    [f"walk -j {2 * int(jobs)} / threaded loop -j {jobs} over the list",
     f"walk -j{2 * int(jobs)}", f"loop -j{jobs}", 1.15, "le"],
]
if pybuild:
    c["python scan"] = ["/usr/bin/env", f"PYTHONPATH={pybuild}", "/usr/bin/python3", pyscan, tree]
    r.append(["python zarf.scan rows/s / zarf-scan -j 1 TREE", "python scan", "walk -j1", 0.95, "ge"])
json.dump({"commands": c, "ratios": r,
           "cpu": [["CPU per file, zarf-scan -j 1 over the loop", "scan -j1", "loop -j1", 2.0]]},
          open(out, "w"))
PY
echo
echo "== paired rounds ($rounds)"
/usr/bin/python3 "$root/bench/paired.py" "$rounds" "$files" "$work/plan.json"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

echo
echo "== for scale: file(1) over the first 10,000 names, one round each"
head -n 10000 "$work/list" >"$work/list10k"
for cmd in "file -b -f $work/list10k" "xargs -a $work/list10k -P$jobs -n 256 file -b"; do
  start=$(date +%s%N)
  $cmd >/dev/null
  echo "$cmd: $((($(date +%s%N) - start) / 10000000)) us per file"
done

echo
echo "== system calls per file (strace -c -f; the run's total over $files files)"
# strace -c columns: % time, seconds, usecs/call, calls, [errors,] syscall.
per_file() {
  strace -f -c -o "$work/count" "$@" >/dev/null
  awk -v files="$files" '$NF == "total" { printf "%.2f (%d calls)", $4 / files, $4 }' "$work/count"
}
echo "zarf-scan TREE: $(per_file "$scan" -q "$work/tree") (target: at most 6)"
echo "zarf-scan -j 1 TREE: $(per_file "$scan" -q -j 1 "$work/tree")"
echo "zarf-scan -j 1 --files-from LIST: $(per_file "$scan" -q -j 1 --files-from "$work/list")"
echo "loop: $(per_file "$work/loop" "$work/list")"

echo
echo "== peak memory on $files files (/usr/bin/time -v)"
for args in "" "-j 1"; do
  # shellcheck disable=SC2086
  /usr/bin/time -v "$scan" -q $args "$work/tree" 2>"$work/time" >/dev/null
  kib=$(awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' "$work/time")
  echo "zarf-scan ${args:+$args }TREE: $((kib / 1024)) MiB ($kib KiB; target: at most 32 MiB)"
done
