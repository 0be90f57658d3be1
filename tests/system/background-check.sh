#!/usr/bin/env bash
# Background backups with the real daemon: a schedule keeps running after the
# desktop program's window has closed, because the program used the daemon
# that was already running (the background service's) instead of starting a
# child of its own. Runs on the X display and session bus it is given
# (system.sh runs it under xvfb-run and dbus-run-session, in a network
# namespace of its own when it can); HOME and the XDG directories must already
# point at a throw-away tree. Prints one "ok   ..." or "FAIL ..." line per check
# and indented notes.
#
#   background-check.sh <dir holding stashwick-web, stashwick-backend and stashwick> <testable build>
set -uo pipefail
bin=$1
testable=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(dirname "$bin")
T=$work
source "$here/lib.sh"
export NO_AT_BRIDGE=1
CLI=$bin/stashwick
DAEMON_URL=http://127.0.0.1:62774
trap sys_cleanup EXIT

# The service itself. Its unit runs "<the daemon beside the program> serve"; the
# program installs it through "stashwick-backend service install" and "start".
# That needs a systemd user manager that reads this throw-away home's units,
# which a test cannot have: the real one reads the real home's.
if ! systemctl --user show-environment >/dev/null 2>&1; then
  why="systemctl --user is unavailable here (no systemd user manager)"
else
  why="the running systemd user manager does not read the units of this throw-away home"
fi
echo "     skip (systemd part): installing and starting the user service through systemctl --user: $why;"
echo "     its daemon is started detached instead, as the unit's ExecStart=$bin/stashwick-backend serve would"

# What the program's service commands say with the real daemon beside it, here.
if [ -x "$testable" ]; then
  cp "$testable" "$bin/stashwick-web-testable"
  steps='[{"label": "service status", "call": "service:status"}]'
  page=$(python3 -c 'import sys, urllib.parse
print("/__test__/bridge.html?steps=" + urllib.parse.quote(sys.argv[1]))' "$steps")
  (cd "$bin" && STASHWICK_WEB_TEST_PAGE=$page exec ./stashwick-web-testable 2>"$work/testable.log") &
  testable_pid=$!
  track "$testable_pid"
  if wait_for 60 grep -qF '[test] step service status -> ' "$work/testable.log"; then
    answer=$(sed -n 's/^\[test\] step service status -> //p' "$work/testable.log")
    check "the program understands the real daemon's service status ($answer)" \
      eval '[[ $answer == "ok {"*"\"installed\":false}" ]]'
  else
    fail "the program asks the real daemon for the service's state" "$(tail -n 3 "$work/testable.log")"
  fi
  kill "$testable_pid"
  wait_for 20 eval "! kill -0 $testable_pid 2>/dev/null"
  wait_for 20 eval '! healthy'
fi

setsid "$bin/stashwick-backend" serve </dev/null >>"$work/service-daemon.log" 2>&1 &
daemon=$!
track "$daemon"
check "the service's daemon answers on 127.0.0.1:62774" wait_for 30 healthy
register || fail "init --yes registers the account" "$(tail -n 3 "$T/init.out")"
folder=$HOME/Documents
make_sample "$folder"
check "paths add accepts the folder" says "Added: $folder" sw paths add "$folder"
# The shortest interval the daemon takes: the first run comes a minute from now.
api POST /schedules '{"name":"often","type":"backup","interval":"1m","enabled":true}' >/dev/null
check "a schedule backs the folder up every minute" \
  eval 'api GET /schedules | jq -e ".. | objects | select(has(\"often\"))" >/dev/null'
completed() { api GET /jobs | jq '[.[] | select(.type == "backup" and .status == "completed")] | length'; }

(cd "$bin" && exec ./stashwick-web 2>"$work/stashwick-web.log") &
app=$!
track "$app"
window() {
  window=$(xdotool search --all --onlyvisible --pid "$app" --name '^Quillmoor$' 2>/dev/null | head -1)
  [ -n "$window" ]
}
check "the Quillmoor window appears" wait_for 30 window
check "the program uses the daemon that answers" \
  wait_for 30 grep -qxF '[backend] a daemon already answers on 127.0.0.1:62774; using it' \
  "$work/stashwick-web.log"
check "the program starts no daemon of its own" eval '! pgrep -P "$app" -f stashwick-backend >/dev/null'
kill "$app"
check "the program ends when its window is closed" wait_for 20 eval "! kill -0 $app 2>/dev/null"
closed_with=$(completed)
check "the daemon keeps running after the window closed" kill -0 "$daemon"
check "no scheduled backup has run yet when the window closes" [ "$closed_with" = 0 ]
check "the schedule's backup runs and completes after the window closed" \
  wait_for 150 eval '[ "$(completed)" -ge $((closed_with + 1)) ]'

kill "$daemon"
check "the service's daemon stops on SIGTERM" wait_for 30 eval "! kill -0 $daemon 2>/dev/null"
