#!/usr/bin/env bash
# Loads the completion scripts of a small program built from the command-line module into
# real bash, zsh and fish, and checks that command names, flag names, argument values and
# file names complete. Needs BUILD_DIR (the build containing tests/cmdline/cmdline_demo).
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

demo=${BUILD_DIR:-build}/tests/cmdline/cmdline_demo
if [ ! -x "$demo" ]; then
  echo "missing $demo"
  echo "0 passed, 1 failed"
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/files"
ln -s "$(cd "$(dirname "$demo")" && pwd)/$(basename "$demo")" "$work/bin/tool"
touch "$work/files/report.txt"
export PATH="$work/bin:$PATH"
# Keep the shells away from the user's own start-up files.
export HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"

for shell in bash zsh fish powershell; do
  if tool completion "$shell" >"$work/tool.$shell" && [ -s "$work/tool.$shell" ]; then
    ok
  else
    bad "tool completion $shell writes a script"
  fi
done

# --- bash: call the completion function the way readline does -----------------------------

# bash_complete <COMP_WORDS...> : completes the last word; prints COMPREPLY one per line.
# LINE overrides the command line the words came from.
bash_complete() {
  LINE=${LINE-} bash --norc --noprofile -c '
    source /usr/share/bash-completion/bash_completion
    source "$0"
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=${LINE:-${COMP_WORDS[*]}}
    COMP_POINT=${#COMP_LINE}
    __tool_complete
    printf "%s\n" "${COMPREPLY[@]}"' "$work/tool.bash" "$@"
}

check "bash: command name" "status" "$(bash_complete tool sta)"
check "bash: sub-commands" $'start\nstop' "$(bash_complete tool daemon '')"
check "bash: flag name" "--exclude" "$(bash_complete tool restore --ex)"
check "bash: global flags" $'--help\n--json\n--quiet\n--timeout\n--url\n--version' \
  "$(bash_complete tool --)"
check "bash: completion shells" $'bash\nzsh\nfish\npowershell' "$(bash_complete tool completion '')"
check "bash: dynamic candidates" $'job-1\njob-2' "$(bash_complete tool jobs wait '')"
check "bash: flag value skipped" "status" "$(bash_complete tool --timeout 5s sta)"
# readline splits "--timeout=5s" at "="; the script joins it again.
check "bash: --flag=value" "status" "$(LINE="tool --timeout=5s sta" bash_complete tool --timeout = 5s sta)"
check "bash: help topics" "daemon" "$(bash_complete tool help da)"
check "bash: hidden commands stay hidden" "" "$(bash_complete tool __)"
registered=$(bash --norc --noprofile -c 'source "$0"; complete -p tool' "$work/tool.bash")
check "bash: registered with file fallback" "complete -o default -F __tool_complete tool" \
  "$registered"

# --- fish: its own completion engine on a command line ----------------------------------

fish_complete() {
  fish --no-config -c 'source $argv[1]; complete -C $argv[2]' "$work/tool.fish" "$1" 2>&1
}

check "fish: command name" $'status\tShow status' "$(fish_complete 'tool sta')"
check "fish: sub-commands" $'start\tStart the daemon\nstop\tStop the daemon' \
  "$(fish_complete 'tool daemon ')"
check "fish: flag name" $'--exclude\tExclude pattern (can repeat)' \
  "$(fish_complete 'tool restore --ex')"
check "fish: global flag" $'--timeout\tAPI request timeout' "$(fish_complete 'tool jobs --ti')"
check "fish: completion shells" $'bash\nfish\npowershell\nzsh' \
  "$(fish_complete 'tool completion ' | sort)"
check "fish: dynamic candidates" $'job-1\tRunning backup\njob-2\tFinished restore' \
  "$(fish_complete 'tool jobs wait ')"
check "fish: file names for free arguments" "$work/files/report.txt" \
  "$(fish_complete "tool restore $work/files/rep")"

# --- zsh: syntax, then the real completion system in a pseudo-terminal ----------------------

if zsh -n "$work/tool.zsh"; then ok; else bad "zsh: script parses"; fi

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
    zpty -d z' _ "$work/tool.zsh" "$@"
}

expected=$(printf '%s\n' "tool status " "tool daemon stop " "tool restore --exclude " \
  "tool --timeout 5s status " "tool completion powershell " "tool help daemon " \
  "tool jobs wait job-" "tool restore $work/files/report.txt ")
actual=$(zsh_complete "tool sta" "tool daemon sto" "tool restore --ex" "tool --timeout 5s sta" \
  "tool completion po" "tool help da" "tool jobs wait j" "tool restore $work/files/rep")
mapfile -t want <<<"$expected"
mapfile -t got <<<"$actual"
for i in "${!want[@]}"; do
  check "zsh: ${want[$i]}" "${want[$i]}" "${got[$i]-}"
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
