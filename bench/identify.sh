#!/usr/bin/env bash
# zarf::Identify over the samples and fixtures: system calls per file (strace -c, start-up
# subtracted) and the time against a loop that opens each file, reads 4 KiB and closes it.
# Targets: one open per file, one read for a ZIP, a plain EXE and an unknown file of up to
# 4 KiB, and at most 2 times the open-read-close loop.
#
#   bench/identify.sh [BUILD_DIR]   (default: build/release, which must hold libzarf.a)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath "${1:-$root/build/release}")"
[ -f "$build/libzarf.a" ] || { echo "no libzarf.a in $build (build the release preset)" >&2; exit 1; }
command -v strace >/dev/null || { echo "strace is missing: apt-get install -y strace" >&2; exit 1; }

work="$(mktemp -d /tmp/zarf-bench.XXXXXX)"
trap 'rm -rf "$work"' EXIT
g++ -std=c++20 -O2 -I"$root/include" -I"$build/include" -o "$work/loop" \
  "$root/bench/identify_loop.cc" "$build/libzarf.a"

mapfile -t files < <(find "$root/tests/samples" "$root/tests/fuzz/corpus/report_fuzzer" \
  -type f ! -name README.md | sort)

# System calls of one loop over the files, less those of a loop over no file.
calls() { strace -f -c -o "$work/count" "$work/loop" "$@" >/dev/null; awk '$NF == "total" { print $4 }' "$work/count"; }
per_call() {  # SYSCALL: its count in the last trace
  awk -v s="$1" '$NF == s { print ($5 ~ /^[0-9]+$/ && NF == 6 ? $4 : $4) }' "$work/count"
}
base=$(calls identify 1)
total=$(calls identify 1 "${files[@]}")
opens=$(per_call openat)
echo "Identify over ${#files[@]} files: $(( total - base )) system calls beyond start-up," \
  "$(awk -v t=$(( total - base )) -v n=${#files[@]} 'BEGIN { printf "%.2f", t / n }') per file," \
  "openat $(( opens - 0 )) (start-up included)"

# One file of each common kind: a ZIP, a plain EXE, an unrecognised file, each under 4 KiB.
{ printf 'PK\003\004'; head -c 996 /dev/zero; } >"$work/archive.zip"
{ printf 'MZ\000\000\002\000'; head -c 1018 /dev/zero; } >"$work/program.exe"
head -c 4000 /dev/zero | tr '\000' 'x' >"$work/text.txt"
for f in archive.zip program.exe text.txt; do
  strace -f -e trace=openat,open,read,pread64,lseek,close -o "$work/trace" "$work/loop" identify 1 "$work/$f" >/dev/null
  echo "$f: $(grep -c "\"$work/$f\"" "$work/trace") open, $(awk -v f="$work/$f" '
    index($0, f) && /openat/ { fd = $NF } fd != "" && ($2 ~ "^pread64\\(" fd "," || $2 ~ "^read\\(" fd ",") { n++ }
    END { print n + 0 }' FS='[ ]+' "$work/trace") reads"
done

"$work/loop" both 200 "${files[@]}"
