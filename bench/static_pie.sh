#!/usr/bin/env bash
# Start-up of the static position-independent zarf against the same program linked with plain
# -static (its link before Debian packaging, a lintian error): the usage run and a report on the
# ZIP sample. Target: the static-pie link within 1.1 times the plain static one.
#
# Usage: bench/static_pie.sh [ZARF]   (default: build/release/zarf of this checkout)
source "$(dirname "$0")/lib.sh"

# The plain static link, from a build folder of its own.
static_build="$bench_root/build/bench-static"
cmake -S "$bench_root" -B "$static_build" -DCMAKE_BUILD_TYPE=Release -DZARF_BUILD_TESTS=OFF \
  -DZARF_STATIC=OFF -DCMAKE_EXE_LINKER_FLAGS=-static >/dev/null
cmake --build "$static_build" --target zarf -j 4 >/dev/null
STATIC="$static_build/zarf"
file -b "$ZARF" | grep -q 'static-pie linked' || { echo "$ZARF is not static-pie" >&2; exit 1; }
file -b "$STATIC" | grep -q 'statically linked' || { echo "$STATIC is not static" >&2; exit 1; }

zip="$bench_root/samples/demo.zip"
run_hyperfine static_pie "static-pie (usage)" "$ZARF" "static (usage)" "$STATIC" \
  "static-pie (ZIP)" "$ZARF $zip" "static (ZIP)" "$STATIC $zip"
print_table static_pie
echo
ratio_line static_pie "usage: static-pie / static" 1 2 1.1
ratio_line static_pie "ZIP report: static-pie / static" 3 4 1.1
