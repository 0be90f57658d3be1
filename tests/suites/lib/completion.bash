# Shared by the completion suites (sourced, not run): the checks of lib/checks.bash (`same`
# compares a completion with what is expected), a throw-away home with the
# program on PATH under <name>, its scripts for every shell, and drivers that complete a
# command line in real bash, fish and zsh.
#   completion_setup <program> <name>   exits with "0 passed, 1 failed" when it is missing
#   bash_complete <COMP_WORDS...>       COMPREPLY of the last word, one a line (LINE overrides
#                                       the command line the words came from)
#   fish_complete <line>                fish's candidates for the line
#   zsh_complete <line>...              the line edited by TAB in an interactive zsh, one each

source "$(dirname "${BASH_SOURCE[0]}")/checks.bash"

completion_setup() {
  local program=$1
  name=$2
  if [ ! -x "$program" ]; then
    echo "missing $program"
    echo "0 passed, 1 failed"
    exit 1
  fi
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/bin"
  ln -s "$(cd "$(dirname "$program")" && pwd)/$(basename "$program")" "$work/bin/$name"
  export PATH="$work/bin:$PATH"
  # Keep the shells and the program away from the user's own start-up files.
  export HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
}

# Writes the program's script for each shell into $work/<name>.<shell>.
completion_scripts() {
  local shell
  for shell in bash zsh fish powershell; do
    if "$name" completion "$shell" >"$work/$name.$shell" && [ -s "$work/$name.$shell" ]; then
      ok
    else
      fail "$name completion $shell writes a script"
    fi
  done
}

# bash-completion loaded, the completion function called the way readline calls it.
bash_complete() {
  LINE=${LINE-} COMPLETE_FN="__${name}_complete" bash --norc --noprofile -c '
    source /usr/share/bash-completion/bash_completion
    source "$0"
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=${LINE:-${COMP_WORDS[*]}}
    COMP_POINT=${#COMP_LINE}
    "$COMPLETE_FN"
    printf "%s\n" "${COMPREPLY[@]}"' "$work/$name.bash" "$@"
}

# fish's own completion engine on a command line.
fish_complete() {
  fish --no-config -c 'source $argv[1]; complete -C $argv[2]' "$work/$name.fish" "$1" 2>&1
}

# Types each line and TAB into an interactive zsh with the real completion system in a
# pseudo-terminal and prints the edited line after completion, one per input.
zsh_complete() {
  timeout 60 zsh -f -c '
    zmodload zsh/zpty
    script=$1; shift
    zpty z "zsh -f -i"
    zpty -w z "PROMPT=\"> \"; autoload -Uz compinit; compinit -u -D; source $script;"\
" dump() { print -r -- \"B\"\"UF<\$BUFFER>END\"; }; zle -N dump; bindkey \"^X\" dump;"\
" echo RE\"\"ADY"
    zpty -r z out "*READY*"
    for line in "$@"; do
      zpty -w -n z "$line"$'\''\t\x18'\''
      zpty -r z out "*BUF<*>END*"
      out=${out##*BUF<}
      print -r -- "${out%%>END*}"
      zpty -w -n z $'\''\x15'\''
    done
    zpty -d z' _ "$work/$name.zsh" "$@"
}
