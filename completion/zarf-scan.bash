# bash completion for zarf-scan: its options, the values of --format, --lang, --hash, --type
# and --fields, and paths.
# Installed as share/bash-completion/completions/zarf-scan, where bash-completion loads it on
# the first <Tab> after the command.

_zarf_scan() {
  local cur prev
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD - 1]}
  case $prev in
    --format)
      mapfile -t COMPREPLY < <(compgen -W 'tsv csv jsonl siegfried droid' -- "$cur")
      return
      ;;
    --lang)
      mapfile -t COMPREPLY < <(compgen -W 'en de' -- "$cur")
      return
      ;;
    --hash)
      # A list: the name after the last comma, the ones before it kept.
      local done=
      [[ $cur == *,* ]] && done=${cur%,*},
      mapfile -t COMPREPLY < <(compgen -P "$done" -W 'md5 sha1 sha256 sha512 crc32' -- "${cur##*,}")
      return
      ;;
    --type)
      # The names the program's own type table gives, and the three that are no archive type.
      mapfile -t COMPREPLY < <(compgen -W "$("${COMP_WORDS[0]}" --list-types --lang en \
        2>/dev/null | cut -f4 | tail -n +2) unknown not-found dos-exe" -- "$cur")
      return
      ;;
    --fields)
      mapfile -t COMPREPLY < <(compgen -W 'path errorlevel type unpacker exe packer error
        path_b64 size modified id puid mime offset basis warning container member md5 sha1
        sha256 sha512 crc32' -- "$cur")
      return
      ;;
    -j | --jobs | --depth | --max-member | --memory | --max-expansion | --max-ratio | \
      --max-members | --max-rows | --walk-memory | --walk-time)
      return  # a number or a size
      ;;
    --files-from)
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return
      ;;
  esac
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W '--files-from -0 --null --no-recurse -L --follow -j --jobs
      --format --lang --hash -q --quiet --summary --brief --type --known --failed --fields
      --list-types -z --inside --depth --max-member --memory --max-expansion --max-ratio
      --max-members --max-rows --walk-memory --walk-time -h --help -V --version' -- "$cur")
    return
  fi
  mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}
complete -o filenames -o bashdefault -F _zarf_scan zarf-scan
