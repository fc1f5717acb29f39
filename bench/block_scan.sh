#!/bin/sh
# Block-scan benchmark: zarf on a 1 GiB chain of 29-byte block headers (1A 05 and 27 more
# bytes, repeated to the end) against cat of the same cached file. The scan walks every record,
# so zarf should need no more than 1.5 times what cat needs.
#
#   bench/block_scan.sh [ZARF_BINARY] [FILE]
#
# The file (default /tmp/zarf-bench-arc-chain.bin) is made once and kept for later runs.
set -eu

zarf=${1:-build/release/zarf}
file=${2:-/tmp/zarf-bench-arc-chain.bin}
record_count=37025580                # 37,025,580 * 29 = 1,073,741,820 bytes, just under 1 GiB
size=$((record_count * 29))

command -v hyperfine >/dev/null || { echo "hyperfine is needed (apt-get install hyperfine)" >&2; exit 1; }
[ -x "$zarf" ] || { echo "no zarf binary at $zarf (build the release preset first)" >&2; exit 1; }

if [ ! -f "$file" ] || [ "$(stat -c %s "$file")" -ne "$size" ]; then
  echo "making $file ($size bytes)"
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  # One record, doubled 15 times: 32,768 records (950,272 bytes) per chunk.
  printf '\032\005%027d' 0 >"$work/chunk"
  i=0
  while [ $i -lt 15 ]; do
    cat "$work/chunk" "$work/chunk" >"$work/twice"
    mv "$work/twice" "$work/chunk"
    i=$((i + 1))
  done
  chunks=$((record_count / 32768 + 1))
  i=0
  while [ $i -lt $chunks ]; do cat "$work/chunk"; i=$((i + 1)); done | head -c "$size" >"$file"
fi

cat "$file" >/dev/null  # into the page cache
# zarf's exit code is the archive type's, not 0: hence -i.
hyperfine -i --warmup 3 --runs 20 "$zarf $file" "cat $file > /dev/null"
