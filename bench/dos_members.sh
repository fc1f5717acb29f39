#!/usr/bin/env bash
# Members per second over the DOS fixtures (ARC and ZOO, tests/fixtures/dos): the archives/
# readers listing and decoding every member in memory, against `lsar -j` (listing only) and
# `unar -o -` (decoding, one member at a time as unar reads ZOO safely) run on the same files.
#
#   bench/dos_members.sh [BUILD_DIR]   (default: build/release, which must hold
#                                       libzarf_archives.a)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath "${1:-$root/build/release}")"
[ -f "$build/libzarf_archives.a" ] || { echo "no libzarf_archives.a in $build" >&2; exit 1; }
work="$(mktemp -d /tmp/zarf-bench.XXXXXX)"
trap 'rm -rf "$work"' EXIT
g++ -std=c++20 -O2 -I"$root" -o "$work/members" "$root/bench/dos_members.cc" \
  "$build/libzarf_archives.a"

files=("$root"/tests/fixtures/dos/*.arc "$root"/tests/fixtures/dos/*.zoo)
echo "archives/: $("$work/members" 2000 "${files[@]}")"
members=0
start=$(date +%s.%N)
for round in 1 2 3 4 5; do
  for f in "${files[@]}"; do
    n=$(lsar -j "$f" | grep -c '"XADFileName"')
    members=$((members + n))
  done
done
end=$(date +%s.%N)
rate() { awk -v n="$1" -v a="$2" -v b="$3" 'BEGIN { printf "%d members in %.3f s: %.0f members/s", n, b - a, n / (b - a) }'; }
echo "lsar -j: $(rate "$members" "$start" "$end")"
members=0
start=$(date +%s.%N)
for f in "${files[@]}"; do
  while IFS= read -r m; do
    unar -q -o - "$f" "$m" >/dev/null 2>&1 || true
    members=$((members + 1))
  done < <(lsar "$f" | tail -n +2)
done
end=$(date +%s.%N)
echo "unar -o -: $(rate "$members" "$start" "$end")"
