#!/usr/bin/env bash
# Loads the completion scripts of the built stashwick into real bash, zsh and fish and checks
# that the command names, flag names and shell names of the real command tree complete.
# Needs BUILD_DIR (the build containing src/cli/stashwick).
set -uo pipefail
source "$(dirname "$0")/lib/completion.bash"

completion_setup "${BUILD_DIR:-build}/src/cli/stashwick" stashwick
# The program stays away from the user's daemon.
export STASHWICK_BACKEND_URL="http://127.0.0.1:9"
completion_scripts

# --- bash, with bash-completion loaded, called the way readline calls it ------------------

same "bash: command name" "self-update" "$(bash_complete stashwick sel)"
same "bash: commands by prefix" $'check\ncompletion\nconfig\ncredentials' \
  "$(bash_complete stashwick c)"
same "bash: sub-commands" $'edit\nset\nshow' "$(bash_complete stashwick config '')"
same "bash: nested flag" "--credits" "$(bash_complete stashwick account pay --cr)"
same "bash: flag names" $'--check\n--include-daemon' \
  "$(bash_complete stashwick self-update --ch; bash_complete stashwick self-update --i)"
same "bash: shorthand" "-y" "$(bash_complete stashwick credentials rotate -y)"
same "bash: shell names" $'bash\nzsh\nfish\npowershell' "$(bash_complete stashwick completion '')"
same "bash: after a global flag" "status" "$(bash_complete stashwick --timeout 5s stat)"
same "bash: hidden callback stays hidden" "" "$(bash_complete stashwick __)"
# A daemon that is down costs nothing but the candidates.
same "bash: job ids without a daemon" "" "$(bash_complete stashwick jobs wait x)"

# --- fish: its own completion engine on a command line ----------------------------------

same "fish: command name" $'self-update\tUpdate the Quillmoor CLI to the latest signed release' \
  "$(fish_complete 'stashwick sel')"
same "fish: sub-commands" $'rotate\tRotate S3 secret access key\nshow\tShow current S3 credential info' \
  "$(fish_complete 'stashwick credentials ')"
same "fish: flag name" $'--credits\tNumber of credits to purchase (required)' \
  "$(fish_complete 'stashwick pay --cr')"
same "fish: global flag" $'--backend-url\tBackend API URL (default: http://localhost:62774)' \
  "$(fish_complete 'stashwick config show --back')"
same "fish: shell names" $'bash\nfish\npowershell\nzsh' \
  "$(fish_complete 'stashwick completion ' | sort)"

# --- zsh: syntax, then the real completion system in a pseudo-terminal ----------------------

if zsh -n "$work/stashwick.zsh"; then ok; else fail "zsh: script parses"; fi

inputs=("stashwick sel" "stashwick credentials ro" "stashwick config ed" "stashwick pay --cr"
  "stashwick self-update --inc" "stashwick completion fi" "stashwick help restore-a")
expected=("stashwick self-update " "stashwick credentials rotate " "stashwick config edit "
  "stashwick pay --credits " "stashwick self-update --include-daemon "
  "stashwick completion fish " "stashwick help restore-account ")
mapfile -t got < <(zsh_complete "${inputs[@]}")
for i in "${!expected[@]}"; do
  same "zsh: ${inputs[$i]}" "${expected[$i]}" "${got[$i]-}"
done

summary
