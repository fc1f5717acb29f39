#!/usr/bin/env bash
# zarf-scan --hash sha256 against sha256sum on the same large files, in paired rounds
# (bench/paired.py): eight files of 256 MiB from the page cache, both on one core (-j 1; goal:
# at least 0.9 of sha256sum's throughput), then zarf-scan on all cores against sha256sum run
# on as many files at once (xargs -P), for scale.
#
#   bench/hash.sh [ZARF_SCAN_BINARY]     (ROUNDS=N sets the paired rounds, 7 by default;
#                                          MIB=N the size of each file, 256 by default)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
scan="$(realpath "${1:-$root/build/release/zarf-scan}")"
[ -x "$scan" ] || { echo "no zarf-scan at $scan (build the release preset first)" >&2; exit 1; }
command -v sha256sum >/dev/null || { echo "sha256sum is needed (coreutils)" >&2; exit 1; }
rounds="${ROUNDS:-7}"
mib="${MIB:-256}"
files=8

work="$(mktemp -d /tmp/zarf-hash-bench.XXXXXX)"
trap 'rm -rf "$work"' EXIT
for i in $(seq 1 $files); do
  head -c $((mib << 20)) /dev/urandom >"$work/big$i.bin"
done
# Both must agree before they are timed.
diff <(sha256sum "$work"/big*.bin | cut -d' ' -f1) \
     <("$scan" -q -j 1 --hash sha256 --format jsonl "$work"/big*.bin |
      /usr/bin/python3 -c 'import json, sys; [print(json.loads(l)["sha256"]) for l in sys.stdin]')

mapfile -t list < <(printf '%s\n' "$work"/big*.bin)
plan="$work/plan.json"
/usr/bin/python3 - "$scan" "$plan" "$(nproc)" "${list[@]}" <<'PY'
import json, sys
scan, plan, jobs, files = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
commands = {
    "zarf-scan --hash sha256 -j 1": [scan, "-q", "-j", "1", "--hash", "sha256", *files],
    "sha256sum": ["sha256sum", *files],
    "zarf-scan --hash sha256 (all cores)": [scan, "-q", "--hash", "sha256", *files],
    "sha256sum (xargs -P all cores)": ["sh", "-c", f"printf '%s\\n' \"$@\" | xargs -P {jobs} -n 1 sha256sum", "sh", *files],
}
ratios = [["one core: sha256sum time / zarf-scan time", "zarf-scan --hash sha256 -j 1", "sha256sum", 0.9, "ge"],
          ["all cores: xargs sha256sum time / zarf-scan time", "zarf-scan --hash sha256 (all cores)",
           "sha256sum (xargs -P all cores)", 0.9, "ge"]]
json.dump({"commands": commands, "ratios": ratios}, open(plan, "w"))
PY
echo "$files files of $mib MiB, $rounds paired rounds"
/usr/bin/python3 "$root/bench/paired.py" "$rounds" "$files" "$plan"
