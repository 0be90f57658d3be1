# shellcheck shell=bash
# Counting checks, shared by the shell suites (sourced, not run). Every suite ends with
# summary's "N passed, N failed", the line scripts/test reads.
#   pass <name>                       a check passed: "ok   <name>"
#   ok                                a check passed, said nowhere (suites that print only failures)
#   fail <name> [detail...]           a check failed: "FAIL <name>", then the details indented
#   check <name> <command...>         passes when the command succeeds
#   same <name> <expected> <actual>   passes (quietly) when both texts are the same
#   says <text> <command...>          the command's output (both streams) holds the text
#   wait_for <seconds> <command...>   polls the condition (every WAIT_INTERVAL s, 0.1 by default)
#                                     until it holds or time runs out
#   skip <why>                        skips the whole suite: "<suite>: skipped: <why>", no checks
#   summary                           "N passed, N failed"; fails when a check did

passed=0
failed=0
suite=$(basename "$0" .sh)

pass() { passed=$((passed + 1)); echo "ok   $1"; }
ok() { passed=$((passed + 1)); }
fail() {
  failed=$((failed + 1))
  echo "FAIL $1"
  [ $# -gt 1 ] && printf '%s\n' "${@:2}" | sed 's/^/     /'
  return 0
}
check() { if "${@:2}"; then pass "$1"; else fail "$1"; fi; }
same() {
  if [ "$2" == "$3" ]; then ok; else fail "$1" "expected: $(shown "$2")" "got:      $(shown "$3")"; fi
}
# A text as is, or quoted where tabs or trailing blanks would not show.
shown() {
  if [[ $1 == *$'\t'* || $1 == *' ' ]]; then printf '%q' "$1"; else printf '%s' "$1"; fi
}
# (All of the output is read: with pipefail, a grep that stops early would fail the pipe.)
says() {
  local text=$1
  shift
  "$@" 2>&1 | grep -F -- "$text" >/dev/null
}

wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -ge "$deadline" ] && return 1
    sleep "${WAIT_INTERVAL:-0.1}"
  done
}

skip() {
  echo "$suite: skipped: $1"
  echo "0 passed, 0 failed"
  exit 0
}

summary() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
