#!/usr/bin/env bash
# Inside-a-disc-image benchmark: zarf-scan --inside on an ISO 9660 image of 5,000 small files
# (the samples and fuzz seeds under many names in 50 folders) against what a user does without
# it: bsdtar -xf of the image into a tmpfs, then zarf-scan of the extracted tree. Both with
# their defaults (all cores), and both on one job. Target: a ratio below 1.
#
#   bench/inside.sh [BUILD_DIR]      (default build/release; needs genisoimage, bsdtar, hyperfine)
#
# Measured on the 15-core development machine (means of 30 runs): 110 ms against 265 ms with the
# defaults (ratio 0.41), 97 ms against 328 ms on one job (0.29).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath "${1:-$root/build/release}")"
scan="$build/zarf-scan"
[ -x "$scan" ] || { echo "no zarf-scan in $build (build the release preset first)" >&2; exit 1; }
for tool in genisoimage bsdtar hyperfine; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done
tmpfs=/dev/shm
[ "$(stat -f -c %T "$tmpfs")" = tmpfs ] || { echo "$tmpfs is not a tmpfs" >&2; exit 1; }

work="$(mktemp -d "$tmpfs/zarf-bench-inside.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# 5,000 files: the inputs in turn, 100 to a folder, each under a DOS-style name of its own.
mapfile -t inputs < <(find "$root/tests/samples" "$root/tests/fuzz/corpus/report_fuzzer" \
  -type f ! -name '*.md' ! -name '*.sh' | sort)
for i in $(seq 0 4999); do
  dir="$work/tree/D$((i / 100))"
  [ -d "$dir" ] || mkdir -p "$dir"
  src="${inputs[i % ${#inputs[@]}]}"
  ext="${src##*/}"
  ext="${ext##*.}"
  if [ "$ext" = "${src##*/}" ] || [ "${#ext}" -gt 3 ]; then ext=BIN; fi
  cp "$src" "$dir/F$i.${ext^^}"
done
genisoimage -quiet -R -J -o "$work/CD.ISO" "$work/tree"
rm -rf "$work/tree"
echo "image: $(stat -c %s "$work/CD.ISO") bytes"
rows=$("$scan" -q -z "$work/CD.ISO" | tail -n +2 | wc -l)
echo "zarf-scan --inside: $rows rows (the image, its 5,000 files, the members of the archives among them)"

x="$work/x"
hyperfine -i --warmup 3 --runs 30 --style basic --export-json "$work/all.json" \
  --command-name "zarf-scan -z CD.ISO" "$scan -q -z $work/CD.ISO > /dev/null" \
  --command-name "bsdtar -xf + zarf-scan" \
  "rm -rf $x && mkdir $x && bsdtar -xf $work/CD.ISO -C $x && $scan -q $x > /dev/null" \
  --command-name "zarf-scan -j1 -z CD.ISO" "$scan -q -j 1 -z $work/CD.ISO > /dev/null" \
  --command-name "bsdtar -xf + zarf-scan -j1" \
  "rm -rf $x && mkdir $x && bsdtar -xf $work/CD.ISO -C $x && $scan -q -j 1 $x > /dev/null"

awk '
  /"mean":/ { gsub(/[^0-9.e+-]/, "", $2); mean[++n] = $2 }
  END {
    printf "ratio, defaults: %.2f (target below 1) %s\n", mean[1] / mean[2], mean[1] < mean[2] ? "ok" : "MISSED"
    printf "ratio, one job:  %.2f (target below 1) %s\n", mean[3] / mean[4], mean[3] < mean[4] ? "ok" : "MISSED"
  }' "$work/all.json"
