#!/usr/bin/env bash
# Runs zarf under valgrind memcheck on end-to-end cases: the usage screen, a missing file, files
# that cannot be read, the shipped and the real-archive samples, and the fuzzers' crafted seed
# files. Each run must make no memcheck error or definite leak and give the same output and exit
# code as without valgrind.
# The binary is a dynamically linked build of its own: memcheck cannot follow the allocator of a
# fully static one and reports the C library's start-up as errors.
# Usage: tests/valgrind.sh [STEP]   (every STEP-th seed file; default 1, all of them)
set -euo pipefail
cd "$(dirname "$0")/.."

step=${1:-1}
command -v valgrind >/dev/null ||
  { echo "valgrind is not installed (Debian package valgrind; deps/install ci)" >&2; exit 1; }

build=build/valgrind
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARF_STATIC=OFF >/dev/null
cmake --build "$build" --target zarf -j 6 >/dev/null
zarf=$build/zarf

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkfifo "$scratch/fifo"
mkdir "$scratch/folder"
printf 'PK\003\004%040d' 0 >"$scratch/long-name-$(printf 'x%.0s' {1..200}).zip"

cases=("" "$scratch/missing" "$scratch/fifo" "$scratch/folder" /dev/null)
cases+=("$scratch"/long-name-*.zip samples/* tests/samples/*)
i=0
for seed in tests/fuzz/corpus/*/*; do
  if (( i++ % step == 0 )); then cases+=("$seed"); fi
done

failed=0
check() {  # check ARG...: one run with these arguments
  local want_rc got_rc
  "$zarf" "$@" >"$scratch/want" 2>&1 && want_rc=0 || want_rc=$?
  valgrind -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite \
    --log-file="$scratch/memcheck.log" "$zarf" "$@" >"$scratch/got" 2>&1 && got_rc=0 || got_rc=$?
  if [ "$got_rc" != "$want_rc" ] || ! cmp -s "$scratch/want" "$scratch/got" ||
    [ -s "$scratch/memcheck.log" ]; then
    echo "FAIL: zarf $* (exit $got_rc, without valgrind $want_rc)" >&2
    cat "$scratch/memcheck.log" >&2
    failed=$((failed + 1))
  fi
}

check                # usage screen
check one two        # usage screen, two arguments
for name in "${cases[@]}"; do check "$name"; done

total=$(( ${#cases[@]} + 2 ))
echo "valgrind: $((total - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
