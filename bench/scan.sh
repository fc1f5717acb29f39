#!/usr/bin/env bash
# zarf-scan over a collection: a tree of 20,000 files (the samples and fixtures copied under many
# names into 100 folders), measured side by side in one run:
#   - zarf-scan -j 1 --files-from LIST against a minimal C reader (stat, open, fstat, read 4 KiB,
#     close; one thread) and file -b -f LIST (target: at most 2 times the reader);
#   - zarf-scan on all cores against xargs -P$(nproc) -n 256 file -b (target: at least 10 times
#     faster);
#   - system calls per file, strace -c -f, the run's total over the file count (target: at most 6);
#   - peak memory, /usr/bin/time -v, on a tree of 100,000 files (target: at most 32 MiB).
#
#   bench/scan.sh [ZARF_SCAN_BINARY]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
scan="$(realpath "${1:-$root/build/release/zarf-scan}")"
[ -x "$scan" ] || { echo "no zarf-scan at $scan (build the release preset first)" >&2; exit 1; }
for tool in hyperfine strace file /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done
jobs=$(nproc)

work="$(mktemp -d /tmp/zarf-scan-bench.XXXXXX)"
trap 'rm -rf "$work"' EXIT
cc -O2 -o "$work/reader" "$root/bench/scan_reader.c"

# FOLDERS folders of PER files each under $work/NAME, the fixtures in turn under new names
# (their extensions kept: some rows look at them).
make_tree() {
  /usr/bin/python3 - "$root" "$work/$1" "$2" "$3" <<'PY'
import os, shutil, sys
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
PY
}

make_tree tree 100 200
find "$work/tree" -type f | sort >"$work/list"
files=$(wc -l <"$work/list")
echo "tree: $files files in 100 folders; $jobs cores"
"$work/reader" "$work/list" >/dev/null  # warm the page cache

echo
echo "== one thread over the list"
hyperfine --shell=none --warmup 3 --runs 20 --style basic --export-json "$work/one.json" \
  --command-name "zarf-scan -j 1 --files-from LIST" "$scan -j 1 --files-from $work/list" \
  --command-name "C reader" "$work/reader $work/list" \
  --command-name "file -b -f LIST" "file -b -f $work/list" 2>&1 | grep -vE '^ *$'

echo
echo "== all cores"
hyperfine --shell=none --warmup 2 --runs 10 --style basic --export-json "$work/all.json" \
  --command-name "zarf-scan TREE" "$scan $work/tree" \
  --command-name "zarf-scan --files-from LIST" "$scan --files-from $work/list" \
  --command-name "xargs -P$jobs -n 256 file -b" "xargs -a $work/list -P$jobs -n 256 file -b" \
  2>&1 | grep -vE '^ *$'

# The ratio of the means of commands A and B (1-based) of a hyperfine export.
ratio() {
  awk -v a="$2" -v b="$3" '/"mean":/ { gsub(/[^0-9.e+-]/, "", $2); m[++n] = $2 }
    END { printf "%.2f", m[a] / m[b] }' "$1"
}
echo
echo "zarf-scan -j 1 --files-from LIST / C reader: $(ratio "$work/one.json" 1 2) (target: at most 2)"
echo "file -b -f LIST / C reader: $(ratio "$work/one.json" 3 2)"
echo "xargs file / zarf-scan TREE: $(ratio "$work/all.json" 3 1) (target: at least 10)"
echo "xargs file / zarf-scan --files-from LIST: $(ratio "$work/all.json" 3 2)"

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
echo "C reader: $(per_file "$work/reader" "$work/list")"
strace -f -c -o "$work/count" "$scan" -q "$work/tree" >/dev/null
echo "  zarf-scan TREE by call:$(awk '$1 ~ /^[0-9.]+$/ && $NF != "total" && $4 >= 100 { printf " %s %s", $NF, $4 }' "$work/count")"

echo
echo "== peak memory on 100,000 files (/usr/bin/time -v)"
rm -rf "$work/tree"
make_tree big 500 200
for args in "" "-j 1"; do
  # shellcheck disable=SC2086
  /usr/bin/time -v "$scan" -q $args "$work/big" 2>"$work/time" >/dev/null
  kib=$(awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' "$work/time")
  echo "zarf-scan ${args:+$args }TREE: $((kib / 1024)) MiB ($kib KiB; target: at most 32 MiB)"
done
