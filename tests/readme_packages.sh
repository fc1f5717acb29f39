#!/bin/sh
# README's Requirements table is the one deps/install --table makes from deps/packages.
# Usage: tests/readme_packages.sh [--update]   (--update writes the table into README.md)
set -eu
cd "$(dirname "$0")/.."
begin='<!-- made from deps\/packages by deps\/install --table -->'
end='<!-- end of the table -->'
table="$(mktemp)"
trap 'rm -f "$table" "$table.readme"' EXIT
deps/install --table >"$table"
if [ "${1:-}" = --update ]; then
  awk -v table="$table" -v begin="$begin" -v end="$end" '
    $0 ~ begin { print; while ((getline line < table) > 0) print line; skip = 1; next }
    $0 ~ end { skip = 0 }
    !skip' README.md >"$table.readme"
  cat "$table.readme" >README.md
fi
sed -n "/$begin/,/$end/p" README.md | sed '1d;$d' >"$table.readme"
if ! cmp -s "$table" "$table.readme"; then
  echo "README.md's Requirements table is not the one of deps/packages" \
    "(tests/readme_packages.sh --update writes it):" >&2
  diff "$table.readme" "$table" >&2 || true
  exit 1
fi
echo "README.md's Requirements table is the one of deps/packages"
