#!/bin/bash
# README's facts that the tree can check: the deb-src list file it names is the one deps/install
# writes, and its --hash example gives the digest of the shipped samples/demo.zip.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
scan=$1
status=0
list=$(sed -n 's/^deb_src_list=//p' "$here/deps/install")
while read -r named; do
  [[ $named == "$list" ]] || { echo "README names $named; deps/install writes $list"; status=1; }
done < <(grep -o '/etc/apt/sources\.list\.d/zarf-deb-src[.a-z]*' "$here/README.md")
# The example: its command line, then the line it prints.
command=$(grep -m1 '^    \$ zarf-scan --hash sha256' "$here/README.md" | sed 's/^    \$ zarf-scan //')
shown=$(grep -m1 -A1 '^    \$ zarf-scan --hash sha256' "$here/README.md" | tail -1 | sed 's/^    //')
got=$(cd "$here" && eval "\"$scan\" $command")
[[ $got == "$shown" ]] || { echo "README's --hash example shows $shown; it gives $got"; status=1; }
exit $status
