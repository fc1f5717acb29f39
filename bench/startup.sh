#!/usr/bin/env bash
# Start-up: the usage run of zarf (no argument, output to /dev/null) against the minimal static
# reader opening and reading a small file. Target: zarf within 1.3 times the reader.
#
# Usage: bench/startup.sh [ZARF]   (default: build/release/zarf of this checkout)
source "$(dirname "$0")/lib.sh"

input="$SCRATCH/small.bin"
printf 'ZARF start-up bench input\n' >"$input"

run_hyperfine startup "zarf (usage)" "$ZARF" "reader" "$READER $input"
print_table startup
echo
ratio_line startup "zarf usage / reader" 1 2 1.3
