#!/usr/bin/env bash
# Members per second of the ARJ and LZH readers on the DOS fixtures, against `lsar -j` (lists)
# and `unar -o -` (lists and writes every member to stdout), one process per archive, and the
# readers in one process (no start-up) and in one process per archive (list and read).
# Usage: bench/dos_readers.sh [ROUNDS]   (needs unar; builds the reader loop with g++ -O2)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
rounds=${1:-200}
scratch=$(mktemp -d /tmp/zarf-bench.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
g++ -std=c++20 -O2 -I"$root" -o "$scratch/dos_readers" "$root/bench/dos_readers.cc" \
  "$root/archives/arj.cc" "$root/archives/lzh.cc" $(pkg-config --cflags --libs liblhasa)
# unar knows no -lzs-, and reads no volume without its first part: the files both can read.
files=()
for f in "$root"/tests/fixtures/dos/arj/{m0,m1,m2,m3,m4,garbled,vol}.arj "$root"/tests/fixtures/dos/arj/sfx.exe \
  "$root"/tests/fixtures/dos/lzh/{lh0,lh1_l0,lh4_l1,lh5,lh6,lh6_l3,lh7,lz5_l0}.lzh; do
  files+=("$f")
done
echo "readers, $rounds rounds over ${#files[@]} archives:"
"$scratch/dos_readers" "$rounds" "${files[@]}"
members=$("$scratch/dos_readers" 1 "${files[@]}" | awk 'NR==1 {print $2}')
tool_rate() {  # LABEL COMMAND...: one run per archive, 5 rounds
  local label=$1
  shift
  local start end
  start=$(date +%s%N)
  for _ in 1 2 3 4 5; do
    for f in "${files[@]}"; do "$@" "$f" >/dev/null 2>&1 || true; done
  done
  end=$(date +%s%N)
  awk -v m="$members" -v ns="$((end - start))" -v label="$label" \
    'BEGIN { printf "%s: %d members in %.3f s, %.0f members/s\n", label, 5 * m, ns / 1e9, 5 * m / (ns / 1e9) }'
}
tool_rate "readers, one process per archive" "$scratch/dos_readers" 1
tool_rate "lsar -j" lsar -j
tool_rate "unar -o -" unar -q -o -
