#!/usr/bin/env bash
# The two ways to install. A prefix install from the release build: the tools run, the manual
# pages open, the uninstall target leaves no file behind. The Debian packages (preset "package"):
# lintian finds no error, they install with dpkg -i, the installed tools run on a sample, the
# manual pages open, a program builds against the installed library, and dpkg -r removes them
# again, also when a step fails: a left-over install would shadow the build tree in later runs.
# Needs root (dpkg).
# Usage: tests/package.sh [JOBS]
set -euo pipefail
cd "$(dirname "$0")/.."

[ "$(id -u)" -eq 0 ] || { echo "tests/package.sh installs packages: run it as root" >&2; exit 1; }
jobs=${1:-4}
debs=build/package/debs
scratch="$(mktemp -d /tmp/zarf-package.XXXXXX)"
installed=()  # the packages to remove on the way out
cleanup() {
  [ "${#installed[@]}" -eq 0 ] || dpkg -r "${installed[@]}" >/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
  echo "$*" >&2
  exit 1
}

# Runs the zarf at $1 on the ZIP sample: the exact bytes and the type's exit code.
check_zarf() {
  printf ' Archiv "%s" ist vom Type: ZIP  \r\n\n Ben\366tigter Entpacker z.B.: PKUNZIP.EXE \r\n' \
    samples/demo.zip >"$scratch/demo.expected"
  local status=0
  "$1" samples/demo.zip >"$scratch/demo.out" || status=$?
  cmp -s "$scratch/demo.out" "$scratch/demo.expected" || fail "$1 samples/demo.zip: unexpected output"
  [ "$status" -eq 3 ] || fail "$1 samples/demo.zip ended with $status, not 3"
}

# Runs the zarf-identify at $1 on the ZIP sample, with no zarf-scan on PATH: its one token.
check_identify() {
  local token
  token="$(PATH=/nonexistent "$1" samples/demo.zip)" || fail "$1 samples/demo.zip failed"
  [ "$token" = x-fmt/263 ] || fail "$1 samples/demo.zip printed $token, not x-fmt/263"
}

# Runs the zarf-scan at $1 with --hash and --inside on the ZIP sample: it finds its module of
# digests and its walk helper where the install put them, and the member's row has its digest.
check_scan() {
  local rows
  rows="$("$1" -q --hash md5 --inside --format jsonl samples/demo.zip)" || fail "$1 --hash --inside failed"
  /usr/bin/python3 -c '
import json, sys
rows = [json.loads(line) for line in sys.argv[1].splitlines()]
sys.exit(0 if len(rows) == 2 and rows[1]["member"] == "liesmich.txt" and
         len(rows[1]["md5"]) == 32 else 1)' "$rows" ||
    fail "$1 --hash md5 --inside samples/demo.zip gave $rows"
}

# Opens a manual page (the arguments are man's): it shows a NAME section and no warning.
check_man() {
  local text
  text="$(MANWIDTH=80 man --warnings "$@" 2>"$scratch/man.err")" || fail "man $* failed"
  grep -q "^NAME" <<<"$text" || fail "man $* shows no NAME section"
  [ ! -s "$scratch/man.err" ] || fail "man $* warns: $(cat "$scratch/man.err")"
}

# A prefix install, from a build folder of its own so that no one's install manifest is touched.
build=build/install-check
prefix="$scratch/prefix"
cmake --preset release -B "$build" >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null
cmake --install "$build" --prefix "$prefix" >/dev/null
check_zarf "$prefix/bin/zarf"
check_identify "$prefix/bin/zarf-identify"
[ ! -x "$prefix/bin/zarf-scan" ] || check_scan "$prefix/bin/zarf-scan"
for page in "$prefix"/share/man/man1/*.1.gz; do
  check_man -M "$prefix/share/man" "$(basename "$page" .1.gz)"
done
[ -f "$prefix/share/doc/zarf/LICENSE" ] || fail "the prefix install has no LICENSE"
cmake --build "$build" --target uninstall >/dev/null
left="$(find "$prefix" ! -type d)"
[ -z "$left" ] || fail "left after the uninstall target: $left"
echo "prefix install: tools run, manual pages open, uninstall removes every file"

rm -rf "$debs"
cmake --preset package >/dev/null
cmake --build --preset package -j "$jobs" >/dev/null
cpack --preset package >/dev/null
mapfile -t packages < <(find "$debs" -maxdepth 1 -name '*.deb' | sort)
[ "${#packages[@]}" -gt 0 ] || fail "cpack made no package"

names=()
for deb in "${packages[@]}"; do
  names+=("$(dpkg-deb -f "$deb" Package)")
  echo "== lintian $(basename "$deb")"
  lintian --fail-on error "$deb" 2> >(grep -v 'running with root privileges' >&2)
done
# zarf-scan links libarchive: its package depends on it (dpkg-shlibdeps wrote the Depends).
for deb in "${packages[@]}"; do
  contents="$(dpkg-deb -c "$deb")"
  [[ "$contents" == *" ./usr/bin/zarf-scan"* ]] || continue
  depends="$(dpkg-deb -f "$deb" Depends)"
  [[ "$depends" == *libarchive13* ]] ||
    fail "$(basename "$deb") does not depend on libarchive: $depends"
done
# README's removal command names every package.
removal="$(grep -o 'dpkg -r [a-z0-9 -]*' README.md | head -1)"
for name in "${names[@]}"; do
  [[ " $removal " == *" $name "* ]] || fail "README's removal command ($removal) leaves $name"
done
version="$(dpkg-deb -f "${packages[0]}" Version)"
upstream_version="${version%-*}"

installed=("${names[@]}")
dpkg -i "${packages[@]}" >/dev/null

check_zarf /usr/bin/zarf
check_identify /usr/bin/zarf-identify
pages=(zarf zarf-identify)
[ -x /usr/bin/zarf-scan ] && pages+=(zarf-scan)
for page in "${pages[@]}"; do
  check_man "$page"
done

if [ -x /usr/bin/zarf-scan ]; then
  row="$(/usr/bin/zarf-scan --format jsonl samples/demo.zip)" || fail "zarf-scan failed"
  /usr/bin/python3 -c '
import json, sys
row = json.loads(sys.argv[1])
sys.exit(0 if (row["errorlevel"], row["type"]) == (3, "ZIP") else 1)' "$row" ||
    fail "zarf-scan --format jsonl samples/demo.zip gave $row"
  check_scan /usr/bin/zarf-scan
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
dpkg -r "${names[@]}" >/dev/null
installed=()
while IFS= read -r file; do
  if [ -f "$file" ] || [ -L "$file" ]; then
    fail "$file is left after dpkg -r"
  fi
done <<<"$files"
echo "packages ${names[*]} $version: lintian clean of errors, installed, working, removed"
