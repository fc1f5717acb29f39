#!/usr/bin/env bash
# Whole runs: zarf on a ZIP archive, a plain DOS EXE and an unrecognised 1 MiB file, against the
# minimal static reader and against `file -b` on the same files. Targets: zarf at most 1.3 times
# the reader, and at most a quarter of `file -b`.
#
# Usage: bench/report.sh [ZARF]   (default: build/release/zarf of this checkout)
source "$(dirname "$0")/lib.sh"

command -v file >/dev/null || {
  echo "file is missing: apt-get install -y file" >&2
  exit 1
}

# The inputs, each with the exit code zarf must give for it, so that a changed classifier
# cannot quietly turn the benchmark into another one.
zip="$SCRATCH/bench.zip"
cp "$bench_root/tests/samples/zip_deflate.zip" "$zip"

# A plain EXE of 4 KiB whose load image is the whole file: "MZ", lastPageBytes 0, pageCount 8
# (8 x 512 = 4096), no relocations, a header of 2 paragraphs; zeros behind the header. zarf
# walks every test for it and then runs the EXE packer identification.
exe="$SCRATCH/plain.exe"
printf 'MZ\000\000\010\000\000\000\002\000' >"$exe"
head -c $((4096 - 10)) /dev/zero >>"$exe"

# 1 MiB of fixed pseudo-random bytes behind a text start that no signature claims.
big="$SCRATCH/unknown.bin"
{
  printf 'ZARF bench: kein Archiv\r\n'
  perl -e 'srand(1994); print map { chr(int(rand(256))) } 1 .. (1048576 - 25)'
} >"$big"

check_exit() {
  local path="$1" want="$2" got=0
  "$ZARF" "$path" >/dev/null || got=$?
  [ "$got" -eq "$want" ] || {
    echo "zarf $path exits $got, expected $want; the input is not what this bench measures" >&2
    exit 1
  }
}
check_exit "$zip" 3
check_exit "$exe" 200
check_exit "$big" 200

for input in "$zip" "$exe" "$big"; do
  label="$(basename "$input")"
  run_hyperfine "$label" "zarf $label" "$ZARF $input" "reader $label" "$READER $input" \
    "file -b $label" "file -b $input"
  echo "## $label ($(stat -c %s "$input") bytes)"
  print_table "$label"
  ratio_line "$label" "zarf / reader" 1 2 1.3
  ratio_line "$label" "zarf / file -b" 1 3 0.25
  echo
done
