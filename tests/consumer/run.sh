#!/usr/bin/env bash
# Installs the library of the build tree BUILD into a scratch prefix, builds the consumer against
# it with find_package(zarf) and with pkg-config, and checks both programs' output on a ZIP file.
# Usage: tests/consumer/run.sh BUILD VERSION
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(realpath "$1")"
version="$2"
scratch="$(mktemp -d /tmp/zarf-consumer.XXXXXX)"
trap 'rm -rf "$scratch"' EXIT

cmake --install "$build" --prefix "$scratch/prefix" --component dev >/dev/null
printf 'PK\003\004%040d' 0 >"$scratch/a.zip"
expected="$(printf '%s 3 ZIP\n Archiv "%s" ist vom Type: ZIP  \r\n\n Ben\366tigter Entpacker z.B.: PKUNZIP.EXE \r\n' \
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

cmake -S "$here" -B "$scratch/cmake-build" -DCMAKE_PREFIX_PATH="$scratch/prefix" >/dev/null
cmake --build "$scratch/cmake-build" >/dev/null
check "$scratch/cmake-build/consumer" "find_package(zarf)"

pc_dir="$(dirname "$(find "$scratch/prefix" -name zarf.pc | head -1)")"
# shellcheck disable=SC2046
c++ -o "$scratch/consumer-pc" "$here/main.cc" \
  $(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags --libs zarf)
check "$scratch/consumer-pc" "pkg-config"
echo "consumer: find_package(zarf) and pkg-config builds give the expected output"
