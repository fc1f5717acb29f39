#!/bin/bash
# The bash completion of zarf-scan offers every option --help names and each --hash name, also
# after a comma.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
scan=$1
# shellcheck source=/dev/null
source "$here/completion/zarf-scan.bash"
complete_words() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _zarf_scan
  printf '%s\n' "${COMPREPLY[@]}" | sort
}
status=0
offered=$(complete_words zarf-scan -)
# The options are the first column of --help's lines that start with one: "  -0,--null ...".
for option in $("$scan" --help | grep -E '^ +-' | awk '{print $1}' | tr ',' '\n' | sort -u); do
  grep -qxe "$option" <<<"$offered" || { echo "not offered: $option"; status=1; }
done
check() {
  local want=$1
  shift
  local got
  got=$(complete_words "$@" | tr '\n' ' ')
  [[ $got == "$want" ]] || { echo "after '$*': '$got', not '$want'"; status=1; }
}
check 'sha1 sha256 sha512 ' zarf-scan --hash sh
check 'md5,sha1 md5,sha256 md5,sha512 ' zarf-scan --hash md5,sh
check 'md5,crc32 ' zarf-scan --hash md5,c
exit $status
