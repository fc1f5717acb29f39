# Shared by the benchmark scripts: the zarf path, the reader build, a scratch folder under /tmp
# and the ratio of two hyperfine means. Source it; it sets ZARF, READER and SCRATCH.

set -euo pipefail

bench_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# The zarf binary: the first argument, else the release build of this checkout.
ZARF="$(realpath "${1:-$bench_root/build/release/zarf}")"
[ -x "$ZARF" ] || {
  echo "no zarf binary at $ZARF; build it (cmake --preset release && cmake --build --preset release)" >&2
  exit 1
}
command -v hyperfine >/dev/null || {
  echo "hyperfine is missing: apt-get install -y hyperfine" >&2
  exit 1
}

SCRATCH="$(mktemp -d /tmp/zarf-bench.XXXXXX)"
trap 'rm -rf "$SCRATCH"' EXIT

# Static, like the release zarf, so both pay the same start-up.
READER="$SCRATCH/reader"
cc -O2 -static -o "$READER" "$bench_root/bench/reader.c"

# Runs hyperfine without a shell on the given commands (name, command, name, command, ...)
# and exports its figures to $SCRATCH/LABEL.json. Its warnings go to $SCRATCH/LABEL.log.
run_hyperfine() {
  local label="$1"
  shift
  local args=()
  while [ "$#" -gt 0 ]; do
    args+=(--command-name "$1" "$2")
    shift 2
  done
  hyperfine --shell=none --ignore-failure --warmup 200 --min-runs 2000 --style none \
    --export-json "$SCRATCH/$label.json" "${args[@]}" 2>"$SCRATCH/$label.log" || {
    cat "$SCRATCH/$label.log" >&2
    exit 1
  }
}

# Prints the figures of $SCRATCH/LABEL.json as a table in microseconds (hyperfine's own
# tables round runs this short to a tenth of a millisecond).
print_table() {
  awk '
    function num(s) { gsub(/[^0-9.e+-]/, "", s); return s * 1e6 }
    /"command":/ { sub(/^[^:]*: *"/, ""); sub(/",? *$/, ""); name[++n] = $0 }
    /"mean":/ { mean[n] = num($2) }
    /"stddev":/ { sd[n] = num($2) }
    /"median":/ { med[n] = num($2) }
    /"min":/ { lo[n] = num($2) }
    /"max":/ { hi[n] = num($2) }
    END {
      printf "| %-24s | %16s | %10s | %10s | %10s |\n", "Command", "Mean [us]", "Median", "Min", "Max"
      printf "|:%s|%s:|%s:|%s:|%s:|\n", "-------------------------", "-----------------", \
        "-----------", "-----------", "-----------"
      for (i = 1; i <= n; i++)
        printf "| %-24s | %7.1f +- %5.1f | %10.1f | %10.1f | %10.1f |\n", name[i], mean[i], \
          sd[i], med[i], lo[i], hi[i]
    }' "$SCRATCH/$1.json"
}

# Prints "NAME: RATIO (median RATIO, min RATIO; target at most LIMIT) ok|MISSED": the ratio of
# the mean of the FIRST command to that of the SECOND (1-based, in the order given to
# run_hyperfine), then the same for the medians and the fastest runs, which stray less on a busy
# machine. The verdict is on the means.
ratio_line() {
  local label="$1" name="$2" first="$3" second="$4" limit="$5"
  awk -v name="$name" -v a="$first" -v b="$second" -v limit="$limit" '
    /"mean":/ { gsub(/[^0-9.e+-]/, "", $2); mean[++n] = $2 }
    /"median":/ { gsub(/[^0-9.e+-]/, "", $2); med[n] = $2 }
    /"min":/ { gsub(/[^0-9.e+-]/, "", $2); lo[n] = $2 }
    END {
      r = mean[a] / mean[b]
      printf "%s: %.2f (median %.2f, min %.2f; target at most %.2f) %s\n", name, r, \
        med[a] / med[b], lo[a] / lo[b], limit, (r <= limit ? "ok" : "MISSED")
    }' "$SCRATCH/$label.json"
}
