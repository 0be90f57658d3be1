#!/usr/bin/env bash
# Loads the completion scripts of a small program built from the command-line module into
# real bash, zsh and fish, and checks that command names, flag names, argument values and
# file names complete. Needs BUILD_DIR (the build containing tests/cmdline/cmdline_demo).
set -uo pipefail
source "$(dirname "$0")/lib/completion.bash"

completion_setup "${BUILD_DIR:-build}/tests/cmdline/cmdline_demo" tool
mkdir -p "$work/files"
touch "$work/files/report.txt"
completion_scripts

# --- bash: call the completion function the way readline does -----------------------------

same "bash: command name" "status" "$(bash_complete tool sta)"
same "bash: sub-commands" $'start\nstop' "$(bash_complete tool daemon '')"
same "bash: flag name" "--exclude" "$(bash_complete tool restore --ex)"
same "bash: global flags" $'--help\n--json\n--quiet\n--timeout\n--url\n--version' \
  "$(bash_complete tool --)"
same "bash: completion shells" $'bash\nzsh\nfish\npowershell' "$(bash_complete tool completion '')"
same "bash: dynamic candidates" $'job-1\njob-2' "$(bash_complete tool jobs wait '')"
same "bash: flag value skipped" "status" "$(bash_complete tool --timeout 5s sta)"
# readline splits "--timeout=5s" at "="; the script joins it again.
same "bash: --flag=value" "status" "$(LINE="tool --timeout=5s sta" bash_complete tool --timeout = 5s sta)"
same "bash: help topics" "daemon" "$(bash_complete tool help da)"
same "bash: hidden commands stay hidden" "" "$(bash_complete tool __)"
registered=$(bash --norc --noprofile -c 'source "$0"; complete -p tool' "$work/tool.bash")
same "bash: registered with file fallback" "complete -o default -F __tool_complete tool" \
  "$registered"

# --- fish: its own completion engine on a command line ----------------------------------

same "fish: command name" $'status\tShow status' "$(fish_complete 'tool sta')"
same "fish: sub-commands" $'start\tStart the daemon\nstop\tStop the daemon' \
  "$(fish_complete 'tool daemon ')"
same "fish: flag name" $'--exclude\tExclude pattern (can repeat)' \
  "$(fish_complete 'tool restore --ex')"
same "fish: global flag" $'--timeout\tAPI request timeout' "$(fish_complete 'tool jobs --ti')"
same "fish: completion shells" $'bash\nfish\npowershell\nzsh' \
  "$(fish_complete 'tool completion ' | sort)"
same "fish: dynamic candidates" $'job-1\tRunning backup\njob-2\tFinished restore' \
  "$(fish_complete 'tool jobs wait ')"
same "fish: file names for free arguments" "$work/files/report.txt" \
  "$(fish_complete "tool restore $work/files/rep")"

# --- zsh: syntax, then the real completion system in a pseudo-terminal ----------------------

if zsh -n "$work/tool.zsh"; then ok; else fail "zsh: script parses"; fi

expected=$(printf '%s\n' "tool status " "tool daemon stop " "tool restore --exclude " \
  "tool --timeout 5s status " "tool completion powershell " "tool help daemon " \
  "tool jobs wait job-" "tool restore $work/files/report.txt ")
actual=$(zsh_complete "tool sta" "tool daemon sto" "tool restore --ex" "tool --timeout 5s sta" \
  "tool completion po" "tool help da" "tool jobs wait j" "tool restore $work/files/rep")
mapfile -t want <<<"$expected"
mapfile -t got <<<"$actual"
for i in "${!want[@]}"; do
  same "zsh: ${want[$i]}" "${want[$i]}" "${got[$i]-}"
done

summary
