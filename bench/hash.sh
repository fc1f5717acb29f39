#!/usr/bin/env bash
# zarf-scan --hash sha256 against openssl dgst -sha256 (the same libcrypto) on the same large files
# from the page cache, in paired rounds (bench/paired.py):
#   - eight files of 128 MiB on one core (-j 1) against one openssl dgst over all eight (goal:
#     at most 1.05 of its time);
#   - the same on all cores against `xargs -P 8 -n 1 openssl dgst -sha256` (goal: at most 1.1):
#     the large files spread over the workers by size;
#   - a mixed tree, 100,000 small files (bench/make_tree.py) and the eight large ones in a
#     folder beside them, on all cores against the larger of its two parts scanned alone (goal:
#     at most 1.1): the small files go on while the large ones are hashed.
#
#   bench/hash.sh [ZARF_SCAN_BINARY]     (ROUNDS=N sets the paired rounds, 7 by default;
#                                          MIB=N the size of each large file, 128 by default)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
scan="$(realpath "${1:-$root/build/release/zarf-scan}")"
[ -x "$scan" ] || { echo "no zarf-scan at $scan (build the release preset first)" >&2; exit 1; }
command -v openssl >/dev/null || { echo "openssl is needed" >&2; exit 1; }
rounds="${ROUNDS:-7}"
mib="${MIB:-128}"
files=8

work="$(mktemp -d /tmp/zarf-hash-bench.XXXXXX)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/mixed/big"
for i in $(seq 1 $files); do
  head -c $((mib << 20)) /dev/urandom >"$work/mixed/big/big$i.bin"
done
/usr/bin/python3 "$root/bench/make_tree.py" "$root" "$work/mixed/small" 500 200
# Both must agree before they are timed.
diff <(openssl dgst -sha256 -r "$work"/mixed/big/big*.bin | cut -d' ' -f1) \
     <("$scan" -q -j 1 --hash sha256 --format jsonl "$work"/mixed/big/big*.bin |
      /usr/bin/python3 -c 'import json, sys; [print(json.loads(l)["sha256"]) for l in sys.stdin]')

mapfile -t list < <(printf '%s\n' "$work"/mixed/big/big*.bin)
plan="$work/plan.json"
/usr/bin/python3 - "$scan" "$plan" "$work/mixed" "${list[@]}" <<'PY'
import json, sys
scan, plan, mixed, files = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
hashing = [scan, "-q", "--hash", "sha256"]
commands = {
    "zarf-scan -j 1": [*hashing, "-j", "1", *files],
    "openssl dgst": ["openssl", "dgst", "-sha256", *files],
    "zarf-scan (all cores)": [*hashing, *files],
    "xargs -P 8 openssl dgst": ["sh", "-c", "printf '%s\\n' \"$@\" | xargs -P 8 -n 1 openssl dgst -sha256",
                                "sh", *files],
    "zarf-scan mixed tree": [*hashing, mixed],
    "zarf-scan small files": [*hashing, f"{mixed}/small"],
    "zarf-scan large files": [*hashing, f"{mixed}/big"],
}
ratios = [
    ["one core: zarf-scan -j 1 / openssl dgst", "zarf-scan -j 1", "openssl dgst", 1.05, "le"],
    ["all cores: zarf-scan / xargs -P 8 openssl dgst", "zarf-scan (all cores)",
     "xargs -P 8 openssl dgst", 1.1, "le"],
    ["mixed tree / the larger of its parts alone", "zarf-scan mixed tree",
     ["zarf-scan small files", "zarf-scan large files"], 1.1, "le"],
]
json.dump({"commands": commands, "ratios": ratios}, open(plan, "w"))
PY
echo "$files files of $mib MiB and 100,000 small files; $(nproc) cores; $rounds paired rounds;" \
  "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
/usr/bin/python3 "$root/bench/paired.py" "$rounds" "$files" "$plan"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
