#!/usr/bin/env bash
# Builds the libFuzzer targets (ASan + UBSan) and runs each for SECONDS (default 60) over its
# seed corpus. Fails when a target finds a crash, leak, sanitizer report or hang.
# Usage: tests/fuzz/run.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=${1:-60}
shift || true
targets=("$@")
[ "${#targets[@]}" -gt 0 ] ||
  targets=(classify_fuzzer exepack_fuzzer report_fuzzer identify_fuzzer format_fuzzer inside_fuzzer
    arc_fuzzer zoo_fuzzer zip_methods_fuzzer
    arj_fuzzer lzh_fuzzer)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz >/dev/null

work=build/fuzz/work
for target in "${targets[@]}"; do
  seeds=tests/fuzz/corpus/$target
  corpus=$work/corpus-$target
  artifacts=$work/artifacts-$target
  mkdir -p "$corpus" "$artifacts"
  echo "== $target: ${seconds}s"
  # New inputs go to the scratch corpus; the committed seeds are only read. The walk's target
  # refuses allocations past a walk helper's address space itself (below the malloc limit).
  build/fuzz/$target "$corpus" "$seeds" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" >"$work/log-$target" 2>&1 || true
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|==|SUMMARY|INFO: (A corpus|Done))' \
    "$work/log-$target" | grep -v 'WARNING: AddressSanitizer failed to allocate' || true
  # libarchive ends the process itself when an allocation fails ("Fatal Internal Error in
  # libarchive"), also once the memory in use reaches the target's soft limit (a helper's address
  # space); zarf-scan walks in helper processes for that reason, and a helper that ends so costs
  # its container one `limit` row. In-process, as here, that exit is no finding of the walk's.
  if [ "$target" = inside_fuzzer ] && grep -q '^Fatal Internal Error in libarchive' "$work/log-$target" &&
    grep -q 'libFuzzer: fuzz target exited' "$work/log-$target"; then
    echo "$target: libarchive ended the process itself ($(grep -m1 '^Fatal Internal Error' "$work/log-$target")); not a finding"
    rm -f "$artifacts"/crash-*
  fi
  if compgen -G "$artifacts/*" >/dev/null; then
    echo "$target: findings in $artifacts" >&2
    exit 1
  fi
done
