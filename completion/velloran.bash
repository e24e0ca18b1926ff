# bash completion for velloran: the subcommands, their options, and the card files named in the
# CARDS.IDX of the current folder (for export and print), files for import and export -o.
# Installed as share/bash-completion/completions/velloran; bash-completion loads it on demand.

# The card file names of the current folder's index (the first line of each record), once each.
_velloran_card_files() {
  local index
  for index in CARDS.IDX [Cc][Aa][Rr][Dd][Ss].[Ii][Dd][Xx]; do
    [[ -f $index ]] && break
  done
  [[ -f $index ]] || return 0
  # Records are two lines ending in CR LF; a byte 26 ends the file.
  LC_ALL=C awk '/\032/ { exit } { sub(/\r$/, "") } NR % 2 == 1 && $0 != "" && !seen[toupper($0)]++' \
    "$index"
}

_velloran() {
  local cur prev
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD - 1]}
  if ((COMP_CWORD == 1)); then
    COMPREPLY=($(compgen -W 'list export import tidy stats print gallery --help --version' -- "$cur"))
    return 0
  fi
  local command=${COMP_WORDS[1]} options=''
  case $command in
    list) options='--json --help' ;;
    export) options='-o --output --format --help' ;;
    import) options='--dry-run --replace --format --help' ;;
    tidy) options='--dry-run --help' ;;
    print) options='-o --png --paper --help' ;;
    gallery) options='-o --output --title --help' ;;
    stats) options='--json --help' ;;
    *) return 0 ;;
  esac
  case $prev in
    --format)
      COMPREPLY=($(compgen -W 'csv json' -- "$cur"))
      return 0
      ;;
    --paper)
      COMPREPLY=($(compgen -W 'a4 letter' -- "$cur"))
      return 0
      ;;
    -o | --output | --png)
      local IFS=$'\n'
      COMPREPLY=($(compgen -f -- "$cur"))
      compopt -o filenames 2>/dev/null
      return 0
      ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
    return 0
  fi
  local IFS=$'\n'
  case $command in
    export | print | gallery | stats) COMPREPLY=($(compgen -W "$(_velloran_card_files)" -- "$cur")) ;;
    import)
      COMPREPLY=($(compgen -f -- "$cur"))
      compopt -o filenames 2>/dev/null
      ;;
  esac
  return 0
}

complete -F _velloran velloran
