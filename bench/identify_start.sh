#!/usr/bin/env bash
# Start-up of the registry command: `zarf-identify FILE` against `file -b FILE` (and `zarf FILE`
# beside them), paired: each round times all three with hyperfine, one after the other, and the
# ratio is the median of the rounds' ratios of means, so that a change in the machine's load
# meets all of them alike. Target: zarf-identify at most 1.0 times `file -b`, on a ZIP archive,
# a plain DOS EXE and a file of no known type.
#
# Usage: bench/identify_start.sh [ZARF [ROUNDS]]   (default: build/release/zarf of this
# checkout, whose zarf-identify beside it is timed; 10 rounds)
source "$(dirname "$0")/lib.sh"

identify="$(dirname "$ZARF")/zarf-identify"
[ -x "$identify" ] || { echo "no zarf-identify beside $ZARF" >&2; exit 1; }
command -v file >/dev/null || { echo "file is missing: apt-get install -y file" >&2; exit 1; }
rounds="${2:-10}"

zip="$SCRATCH/bench.zip"
cp "$bench_root/tests/samples/zip_deflate.zip" "$zip"
exe="$SCRATCH/plain.exe"  # as bench/report.sh makes it: a 4 KiB load image, every test walked
printf 'MZ\000\000\010\000\000\000\002\000' >"$exe"
head -c $((4096 - 10)) /dev/zero >>"$exe"
text="$SCRATCH/notes.txt"
printf 'Notizen, kein Archiv.\n%.0s' {1..40} >"$text"

# Each input with the token that zarf-identify must print for it ("" and exit 1: unknown), so
# that a changed classifier cannot quietly turn the benchmark into another one.
check_token() {
  local got status=0
  got="$("$identify" "$1" 2>/dev/null)" || status=$?
  [ "$got" = "$2" ] && { [ -n "$2" ] || [ "$status" -eq 1 ]; } || {
    echo "zarf-identify $1 printed '$got' (exit $status), expected '$2'" >&2
    exit 1
  }
}
check_token "$zip" x-fmt/263
check_token "$exe" x-fmt/409
check_token "$text" ""

for input in "$zip" "$exe" "$text"; do
  label="$(basename "$input")"
  for ((round = 1; round <= rounds; round++)); do
    hyperfine --shell=none --ignore-failure --warmup 50 --runs 300 --style none \
      --export-json "$SCRATCH/$label.$round.json" \
      --command-name zarf-identify "$identify $input" \
      --command-name "file -b" "file -b $input" \
      --command-name zarf "$ZARF $input" 2>"$SCRATCH/$label.log" >/dev/null || {
      cat "$SCRATCH/$label.log" >&2
      exit 1
    }
  done
  echo "## $label ($(stat -c %s "$input") bytes), $rounds rounds of 300 runs"
  /usr/bin/python3 "$bench_root/bench/rounds.py" "$SCRATCH/$label" "$rounds" \
    "zarf-identify/file -b/1.0" "zarf-identify/zarf"
  echo
done
