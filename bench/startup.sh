#!/usr/bin/env bash
# Start-up: the usage run of zarf (no argument, output to /dev/null) against the minimal static
# reader opening and reading a small file. Target: zarf within 1.3 times the reader.
# Then zarf-scan on one small file, plain (`-q`: the C++ library alone is loaded), with --hash
# (its module of digests and libcrypto) and with --inside (its helper zarf-walk and libarchive),
# against `file -b FILE` and `zarf FILE`, in paired rounds of hyperfine (each round times all of
# them, one after the other; a ratio is the median of the rounds' ratios of means). Target:
# `zarf-scan -q FILE` at most 0.6 times `file -b FILE`.
#
# Usage: bench/startup.sh [ZARF [ROUNDS]]   (default: build/release/zarf of this checkout, whose
# zarf-scan beside it is timed; 10 rounds)
source "$(dirname "$0")/lib.sh"

input="$SCRATCH/small.bin"
printf 'ZARF start-up bench input\n' >"$input"

run_hyperfine startup "zarf (usage)" "$ZARF" "reader" "$READER $input"
print_table startup
echo
ratio_line startup "zarf usage / reader" 1 2 1.3

scan="$(dirname "$ZARF")/zarf-scan"
[ -x "$scan" ] || { echo "no zarf-scan beside $ZARF" >&2; exit 1; }
command -v file >/dev/null || { echo "file is missing: apt-get install -y file" >&2; exit 1; }
rounds="${2:-10}"
zip="$SCRATCH/bench.zip"
cp "$bench_root/tests/samples/zip_deflate.zip" "$zip"
for ((round = 1; round <= rounds; round++)); do
  hyperfine --shell=none --ignore-failure --warmup 30 --runs 200 --style none \
    --export-json "$SCRATCH/scan_start.$round.json" \
    --command-name "zarf-scan -q" "$scan -q $zip" \
    --command-name "zarf-scan -q --hash sha256" "$scan -q --hash sha256 $zip" \
    --command-name "zarf-scan -q --inside" "$scan -q --inside $zip" \
    --command-name "file -b" "file -b $zip" \
    --command-name zarf "$ZARF $zip" 2>"$SCRATCH/scan_start.log" >/dev/null || {
    cat "$SCRATCH/scan_start.log" >&2
    exit 1
  }
done
echo
echo "## zarf-scan on $(basename "$zip") ($(stat -c %s "$zip") bytes), $rounds rounds of 200 runs"
/usr/bin/python3 "$bench_root/bench/rounds.py" "$SCRATCH/scan_start" "$rounds" \
  "zarf-scan -q/file -b/0.6" "zarf-scan -q/zarf" "zarf-scan -q --hash sha256/file -b" \
  "zarf-scan -q --hash sha256/zarf" "zarf-scan -q --inside/file -b" "zarf-scan -q --inside/zarf"
