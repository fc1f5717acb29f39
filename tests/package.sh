#!/usr/bin/env bash
# Builds the Debian packages (preset "package"), checks each with lintian (no errors), installs
# them with dpkg -i, runs the installed tools on a sample, opens their manual pages, builds a
# program against the installed library, and removes the packages again, also when a step fails:
# a left-over install would shadow the build tree in later runs. Needs root (dpkg).
# Usage: tests/package.sh [JOBS]
set -euo pipefail
cd "$(dirname "$0")/.."

[ "$(id -u)" -eq 0 ] || { echo "tests/package.sh installs packages: run it as root" >&2; exit 1; }
jobs=${1:-4}
debs=build/package/debs

rm -rf "$debs"
cmake --preset package >/dev/null
cmake --build --preset package -j "$jobs" >/dev/null
cpack --preset package >/dev/null
mapfile -t packages < <(find "$debs" -maxdepth 1 -name '*.deb' | sort)
[ "${#packages[@]}" -gt 0 ] || { echo "cpack made no package" >&2; exit 1; }

names=()
for deb in "${packages[@]}"; do
  names+=("$(dpkg-deb -f "$deb" Package)")
  echo "== lintian $(basename "$deb")"
  lintian --fail-on error "$deb" 2> >(grep -v 'running with root privileges' >&2)
done
version="$(dpkg-deb -f "${packages[0]}" Version)"
upstream_version="${version%-*}"

remove() {
  dpkg -r "${names[@]}" >/dev/null
}
trap remove EXIT
dpkg -i "${packages[@]}" >/dev/null

fail() {
  echo "installed package: $*" >&2
  exit 1
}

# The installed zarf, byte for byte, with the type's exit code.
printf ' Archiv "samples/demo.zip" ist vom Type: ZIP  \r\n\n Ben\366tigter Entpacker z.B.: PKUNZIP.EXE \r\n' \
  >"$debs/demo.expected"
status=0
/usr/bin/zarf samples/demo.zip >"$debs/demo.out" || status=$?
cmp -s "$debs/demo.out" "$debs/demo.expected" || fail "zarf samples/demo.zip gave unexpected output"
[ "$status" -eq 3 ] || fail "zarf samples/demo.zip ended with $status, not 3"

# Each manual page opens, without a warning from man or groff.
pages=(zarf)
[ -x /usr/bin/zarf-scan ] && pages+=(zarf-scan)
for page in "${pages[@]}"; do
  text="$(MANWIDTH=80 man --warnings "$page" 2>"$debs/man.err")" || fail "man $page failed"
  grep -q "^NAME" <<<"$text" || fail "man $page shows no NAME section"
  [ ! -s "$debs/man.err" ] || fail "man $page warns: $(cat "$debs/man.err")"
done

if [ -x /usr/bin/zarf-scan ]; then
  row="$(/usr/bin/zarf-scan --format jsonl samples/demo.zip)" || fail "zarf-scan failed"
  /usr/bin/python3 -c '
import json, sys
row = json.loads(sys.argv[1])
sys.exit(0 if (row["errorlevel"], row["type"]) == (3, "ZIP") else 1)' "$row" ||
    fail "zarf-scan --format jsonl samples/demo.zip gave $row"
  /usr/bin/zarf-scan --version | grep -qF "$upstream_version" ||
    fail "zarf-scan --version does not name the package version $upstream_version"
  bash -c 'source /usr/share/bash-completion/completions/zarf-scan && complete -p zarf-scan' \
    >/dev/null || fail "the completion of zarf-scan does not load"
fi

if [[ " ${names[*]} " == *" python3-zarf "* ]]; then
  /usr/bin/python3 -c 'import zarf' || fail "the Python module zarf does not import"
fi

tests/consumer/run.sh --installed "$upstream_version"

# Removal leaves none of the packages' files behind.
files="$(dpkg -L "${names[@]}" | sort -u)"
trap - EXIT
remove
while IFS= read -r file; do
  if [ -f "$file" ] || [ -L "$file" ]; then
    fail "$file is left after dpkg -r"
  fi
done <<<"$files"
echo "packages ${names[*]} $version: lintian clean of errors, installed, working, removed"
