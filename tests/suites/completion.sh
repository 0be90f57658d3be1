#!/usr/bin/env bash
# Loads the completion scripts of the built stashwick into real bash, zsh and fish and checks
# that the command names, flag names and shell names of the real command tree complete.
# Needs BUILD_DIR (the build containing src/cli/stashwick).
set -uo pipefail

passed=0
failed=0
ok() { passed=$((passed + 1)); }
bad() {
  failed=$((failed + 1))
  printf 'FAIL: %s\n' "$1"
  [ $# -gt 1 ] && printf '  expected: %q\n  got:      %q\n' "$2" "$3"
}
check() {  # check <name> <expected> <actual>
  if [ "$2" == "$3" ]; then ok; else bad "$1" "$2" "$3"; fi
}

program=${BUILD_DIR:-build}/src/cli/stashwick
if [ ! -x "$program" ]; then
  echo "missing $program"
  echo "0 passed, 1 failed"
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"
ln -s "$(cd "$(dirname "$program")" && pwd)/$(basename "$program")" "$work/bin/stashwick"
export PATH="$work/bin:$PATH"
# Keep the shells and the program away from the user's own files and daemon.
export HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
export STASHWICK_BACKEND_URL="http://127.0.0.1:9"

for shell in bash zsh fish powershell; do
  if stashwick completion "$shell" >"$work/stashwick.$shell" && [ -s "$work/stashwick.$shell" ]; then
    ok
  else
    bad "stashwick completion $shell writes a script"
  fi
done

# --- bash, with bash-completion loaded, called the way readline calls it ------------------

bash_complete() {  # bash_complete <COMP_WORDS...>: completes the last word, one reply a line
  bash --norc --noprofile -c '
    source /usr/share/bash-completion/bash_completion
    source "$0"
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=${COMP_WORDS[*]}
    COMP_POINT=${#COMP_LINE}
    __stashwick_complete
    printf "%s\n" "${COMPREPLY[@]}"' "$work/stashwick.bash" "$@"
}

check "bash: command name" "self-update" "$(bash_complete stashwick sel)"
check "bash: commands by prefix" $'check\ncompletion\nconfig\ncredentials' \
  "$(bash_complete stashwick c)"
check "bash: sub-commands" $'edit\nset\nshow' "$(bash_complete stashwick config '')"
check "bash: nested flag" "--credits" "$(bash_complete stashwick account pay --cr)"
check "bash: flag names" $'--check\n--include-daemon' \
  "$(bash_complete stashwick self-update --ch; bash_complete stashwick self-update --i)"
check "bash: shorthand" "-y" "$(bash_complete stashwick credentials rotate -y)"
check "bash: shell names" $'bash\nzsh\nfish\npowershell' "$(bash_complete stashwick completion '')"
check "bash: after a global flag" "status" "$(bash_complete stashwick --timeout 5s stat)"
check "bash: hidden callback stays hidden" "" "$(bash_complete stashwick __)"
# A daemon that is down costs nothing but the candidates.
check "bash: job ids without a daemon" "" "$(bash_complete stashwick jobs wait x)"

# --- fish: its own completion engine on a command line ----------------------------------

fish_complete() {
  fish --no-config -c 'source $argv[1]; complete -C $argv[2]' "$work/stashwick.fish" "$1" 2>&1
}

check "fish: command name" $'self-update\tUpdate the Quillmoor CLI to the latest signed release' \
  "$(fish_complete 'stashwick sel')"
check "fish: sub-commands" $'rotate\tRotate S3 secret access key\nshow\tShow current S3 credential info' \
  "$(fish_complete 'stashwick credentials ')"
check "fish: flag name" $'--credits\tNumber of credits to purchase (required)' \
  "$(fish_complete 'stashwick pay --cr')"
check "fish: global flag" $'--backend-url\tBackend API URL (default: http://localhost:62774)' \
  "$(fish_complete 'stashwick config show --back')"
check "fish: shell names" $'bash\nfish\npowershell\nzsh' \
  "$(fish_complete 'stashwick completion ' | sort)"

# --- zsh: syntax, then the real completion system in a pseudo-terminal ----------------------

if zsh -n "$work/stashwick.zsh"; then ok; else bad "zsh: script parses"; fi

# zsh_complete <line>... : types each line and TAB into an interactive zsh and prints the
# edited line after completion, one per input.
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
    zpty -d z' _ "$work/stashwick.zsh" "$@"
}

inputs=("stashwick sel" "stashwick credentials ro" "stashwick config ed" "stashwick pay --cr"
  "stashwick self-update --inc" "stashwick completion fi" "stashwick help restore-a")
expected=("stashwick self-update " "stashwick credentials rotate " "stashwick config edit "
  "stashwick pay --credits " "stashwick self-update --include-daemon "
  "stashwick completion fish " "stashwick help restore-account ")
mapfile -t got < <(zsh_complete "${inputs[@]}")
for i in "${!expected[@]}"; do
  check "zsh: ${inputs[$i]}" "${expected[$i]}" "${got[$i]-}"
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
