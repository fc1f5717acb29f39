#!/usr/bin/env bash
# The browser page against native zarf-scan -j 1: 1,000 small files (the samples and fuzz seeds
# under new names in 10 folders) chosen at once, and a disc image of about 150 MB (5,000 small
# files and 140 MiB of larger ones) with --inside. Needs the wasm build, chromium, genisoimage.
#
#   bench/web.sh [WASM_BUILD_DIR] [RUNS]    (default build/wasm, 5 runs)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath "${1:-$root/build/wasm}")"
runs="${2:-5}"
[ -f "$build/web/index.html" ] || { echo "no page in $build (cmake --workflow --preset wasm)" >&2; exit 1; }
for tool in chromium genisoimage; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 "$root/bench/make_tree.py" "$root" "$work/small" 10 100
/usr/bin/python3 "$root/bench/make_tree.py" "$root" "$work/disc" 50 100
for i in $(seq 1 7); do head -c $((20 << 20)) /dev/urandom >"$work/disc/BIG$i.DAT"; done
genisoimage -quiet -J -R -o "$work/disc.iso" "$work/disc"
node "$root/bench/web.js" "$build/web/index.html" "$build/native/zarf-scan" "$work/small" \
  "$work/disc.iso" "$runs"
