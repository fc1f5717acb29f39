#!/usr/bin/env bash
# Installs the library of the build tree BUILD into a scratch prefix, builds the consumer against
# it with find_package(zarf) and with pkg-config, and checks both programs' output on a ZIP file.
# With --installed in place of BUILD it builds against the copy installed on the system (the
# package libzarf-dev) and checks that both builds found that one.
# Usage: tests/consumer/run.sh BUILD|--installed VERSION   (exits with 77 without pkg-config)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
version="$2"
command -v pkg-config >/dev/null ||
  { echo "pkg-config is not installed (Debian package pkg-config)"; exit 77; }
scratch="$(mktemp -d /tmp/zarf-consumer.XXXXXX)"
trap 'rm -rf "$scratch"' EXIT

if [ "$1" = --installed ]; then
  prefix=/usr
  cmake_args=()
  pc_path=""
else
  prefix="$scratch/prefix"
  cmake --install "$(realpath "$1")" --prefix "$prefix" --component dev >/dev/null
  cmake_args=(-DCMAKE_PREFIX_PATH="$prefix")
  pc_path="$(dirname "$(find "$prefix" -name zarf.pc | head -1)")"
fi
printf 'PK\003\004%040d' 0 >"$scratch/a.zip"
expected="$(printf '%s 3 ZIP x-fmt/263 at 0, 4\n Archiv "%s" ist vom Type: ZIP  \r\n\n Ben\366tigter Entpacker z.B.: PKUNZIP.EXE \r\n' \
  "$version" "$scratch/a.zip")"

check() {
  local got
  got="$("$1" "$scratch/a.zip")"
  if [ "$got" != "$expected" ]; then
    echo "$2: unexpected output" >&2
    diff <(printf '%s' "$expected" | od -c) <(printf '%s' "$got" | od -c) >&2 || true
    exit 1
  fi
}

# Each build must have taken the library from PREFIX, not from some other copy.
from_prefix() {
  case "$1" in
    "$prefix"/*) ;;
    *) echo "$2 found the library at $1, not under $prefix" >&2; exit 1 ;;
  esac
}

cmake -S "$here" -B "$scratch/cmake-build" "${cmake_args[@]}" >/dev/null
cmake --build "$scratch/cmake-build" >/dev/null
zarf_dir="$(sed -n 's/^zarf_DIR:[A-Z]*=//p' "$scratch/cmake-build/CMakeCache.txt")"
from_prefix "$zarf_dir" "find_package(zarf)"
check "$scratch/cmake-build/consumer" "find_package(zarf)"

pc_flags="$(PKG_CONFIG_PATH="$pc_path" pkg-config --cflags --libs zarf)"
from_prefix "$(PKG_CONFIG_PATH="$pc_path" pkg-config --variable=libdir zarf)" "pkg-config"
# shellcheck disable=SC2086
c++ -o "$scratch/consumer-pc" "$here/main.cc" $pc_flags
check "$scratch/consumer-pc" "pkg-config"
echo "consumer: find_package(zarf) and pkg-config builds give the expected output"
