#!/bin/sh
# The C++ sources are as clang-format writes them (.clang-format); --fix rewrites them so.
# Usage: tests/format.sh [--fix]
set -eu
cd "$(dirname "$0")/.."
files=$(git ls-files '*.cc' '*.h' '*.c' 2>/dev/null || find . -path ./build -prune -o -path ./web/node_modules -prune -o \( -name '*.cc' -o -name '*.h' -o -name '*.c' \) -print)
if [ "${1:-}" = --fix ]; then
  # shellcheck disable=SC2086
  clang-format -i $files
  exit 0
fi
# shellcheck disable=SC2086
if ! clang-format --dry-run -Werror $files; then
  echo "the files above are not as clang-format writes them (tests/format.sh --fix)" >&2
  exit 1
fi
echo "$(echo "$files" | wc -l) C++ files as clang-format writes them"
