# bash completion for zarf-scan: its options, the values of --format, --lang and --hash, and paths.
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
      --format --lang --hash -q --quiet --summary --list-types -z --inside --depth --max-member
      --memory --max-expansion --max-ratio --max-members --max-rows --walk-memory --walk-time -h
      --help -V --version' -- "$cur")
    return
  fi
  mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}
complete -o filenames -o bashdefault -F _zarf_scan zarf-scan
