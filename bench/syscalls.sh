#!/bin/sh
# System calls of one zarf run (strace -c -f) on a ZIP, a plain EXE and an unrecognised file,
# start-up included. Classification opens the file anew for each test that reads it, so the
# counts show what each path through the tests costs.
#
#   bench/syscalls.sh [ZARF_BINARY]
set -eu

zarf=${1:-build/release/zarf}
command -v strace >/dev/null || { echo "strace is needed" >&2; exit 1; }
[ -x "$zarf" ] || { echo "no zarf binary at $zarf (build the release preset first)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# ZIP: a local-header signature at the start.
{ printf 'PK\003\004'; head -c 996 /dev/zero; } >"$work/archive.zip"
# Plain EXE: "MZ", 0 bytes in the last page, 2 pages: a 1024-byte image that is the whole file.
{ printf 'MZ\000\000\002\000'; head -c 1018 /dev/zero; } >"$work/program.exe"
# Unrecognised: text.
head -c 1000 /dev/zero | tr '\000' 'x' >"$work/text.txt"

# strace -c columns: % time, seconds, usecs/call, calls, [errors,] syscall.
for f in archive.zip program.exe text.txt; do
  "$zarf" "$work/$f" >/dev/null 2>&1 || true  # warm the page cache
  strace -f -c -o "$work/count" "$zarf" "$work/$f" >/dev/null 2>&1 || true
  awk -v f="$f" '$NF == "total" { printf "%-12s %s system calls:", f, $4 }' "$work/count"
  awk '$1 ~ /^[0-9.]+$/ && $NF != "total" { printf " %s %s", $NF, $4 }' "$work/count"
  echo
done
