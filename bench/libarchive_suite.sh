#!/usr/bin/env bash
# zarf-scan --inside over every archive of libarchive's own test suite (its Debian source
# package, libarchive/test/*.uu decoded): the run must finish with a row for every file, within
# its memory. Prints the rows' error counts and the peak resident memory (/usr/bin/time -v).
#
#   bench/libarchive_suite.sh [BUILD_DIR]     (default build/release; the first time it runs
#                                             apt-get source, after deps/install --deb-src)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath "${1:-$root/build/release}")"
scan="$build/zarf-scan"
[ -x "$scan" ] || { echo "no zarf-scan in $build" >&2; exit 1; }
command -v uudecode >/dev/null || { echo "uudecode is needed (Debian: sharutils)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed (Debian: time)" >&2; exit 1; }

cache="${ZARF_LIBARCHIVE_SOURCE:-$root/build/libarchive-source}"
if ! compgen -G "$cache/libarchive-*/libarchive/test/*.uu" >/dev/null; then
  "$root/deps/install" --deb-src  # apt-get source needs deb-src entries
  mkdir -p "$cache"
  (cd "$cache" && apt-get source --download-only libarchive && dpkg-source -x --no-check *.dsc)
fi
suite="$(echo "$cache"/libarchive-*/libarchive/test)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/files"
for uu in "$suite"/*.uu; do
  name="$(basename "$uu" .uu)"
  uudecode -o "$work/files/$name" "$uu" 2>/dev/null || true
done
files=$(find "$work/files" -type f | wc -l)
echo "decoded: $files files"

/usr/bin/time -v -o "$work/time" "$scan" -q -z --walk-time 30 "$work/files" > "$work/rows" || true
own=$(tail -n +2 "$work/rows" | cut -f1 | grep -vc '//' || true)
echo "rows: $(($(wc -l < "$work/rows") - 1)), of files: $own (of $files)"
echo "errors:"
tail -n +2 "$work/rows" | cut -f7 | sort | uniq -c | sort -rn
grep -E 'Maximum resident|Elapsed' "$work/time"
[ "$own" -eq "$files" ]
