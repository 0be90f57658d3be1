#!/usr/bin/env bash
# The desktop program with the real daemon as its sidecar, on the X display and
# session bus this script is given (system.sh runs it under xvfb-run and
# dbus-run-session). HOME and the XDG directories must already point at a
# throw-away tree. Prints one "ok   ..." or "FAIL ..." line per check.
#
#   desktop-check.sh <dir holding stashwick-web and stashwick-backend> <artifacts dir>
set -uo pipefail
bin=$1
artifacts=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(dirname "$bin")
source "$here/lib.sh"
export NO_AT_BRIDGE=1
DAEMON_URL=http://127.0.0.1:62774
log=$work/stashwick-web.log
mkdir -p "$artifacts"

(cd "$bin" && exec ./stashwick-web 2>"$log") &
app=$!
track "$app"
trap sys_cleanup EXIT

sidecar() { daemon=$(pgrep -P "$app" -f stashwick-backend | head -1); [ -n "$daemon" ]; }
window() {
  window=$(xdotool search --all --onlyvisible --pid "$app" --name '^Quillmoor$' 2>/dev/null | head -1)
  [ -n "$window" ]
}
# capture <file>: the window's own pixels.
capture() { import -window "$window" "$1" 2>/dev/null; }
# The setup screen has been painted: a dark backdrop (the start-up gate before it is light)
# behind a card with many colours.
setup_painted() {
  capture "$1" &&
    [ "$(convert "$1" -format '%[fx:p{10,10}.intensity < 0.3]' info: 2>/dev/null)" = 1 ] &&
    [ "$(identify -format %k "$1" 2>/dev/null || echo 0)" -gt 64 ]
}
# The main layout has been painted: the dark sidebar on the left, the light page beside it.
dashboard_painted() {
  capture "$1" &&
    [ "$(convert "$1" -format '%[fx:p{10,10}.intensity < 0.3 && p{w-20,h/2}.intensity > 0.8]' \
      info: 2>/dev/null)" = 1 ]
}
registered() { [ "$(api GET /account | jq -r .status 2>/dev/null)" = active ]; }

check "desktop: the program starts the daemon beside it" wait_for 30 sidecar
[ -n "${daemon:-}" ] && track "$daemon"
check "desktop: the sidecar daemon answers on 127.0.0.1:62774" wait_for 30 healthy
if wait_for 30 window; then
  pass "desktop: the Quillmoor window appears"
else
  fail "desktop: the Quillmoor window appears" "$(tail -n 5 "$log")"
fi
shot=$artifacts/desktop-setup.png
if [ -n "${window:-}" ] && wait_for 60 setup_painted "$shot"; then
  pass "desktop: the window shows the setup screen (screenshot $shot)"
else
  fail "desktop: the window shows the setup screen" "$(tail -n 5 "$log")"
fi

# The setup screen's only control is "Get Started": the first Tab stop of the page.
if [ -n "${window:-}" ]; then
  xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
  xdotool mousemove --window "$window" 20 20 click 1
  xdotool key --window "$window" Tab Return
fi
if wait_for 30 registered; then
  pass "desktop: setup in the window registers the account with the daemon"
else
  fail "desktop: setup in the window registers the account with the daemon" "$(tail -n 5 "$log")"
fi
check "desktop: the daemon's log reaches the program's standard error" \
  grep -qF '[backend] ' "$log"
# "Account Created!" stays (it names the key file) until "Continue to Dashboard": from the key
# file's text the Tab stops are "Save a copy…", the background switch, then Continue.
if [ -n "${window:-}" ] && wait_for 30 registered; then
  xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
  xdotool mousemove --window "$window" 600 640 click 1
  xdotool key --window "$window" Tab Tab Tab Return
fi
shot=$artifacts/desktop-dashboard.png
if [ -n "${window:-}" ] && wait_for 40 dashboard_painted "$shot"; then
  pass "desktop: the window shows the dashboard once registered (screenshot $shot)"
else
  fail "desktop: the window shows the dashboard once registered" "$(tail -n 5 "$log")"
fi

daemon_pid=${daemon:-}
kill "$app"
check "desktop: the program ends on SIGTERM" wait_for 20 eval "! kill -0 $app 2>/dev/null"
if [ -n "$daemon_pid" ]; then
  check "desktop: the daemon ends when the program has gone (its standard input closed)" \
    wait_for 20 eval "! kill -0 $daemon_pid 2>/dev/null"
else
  fail "desktop: the daemon ends when the program has gone (its standard input closed)" \
    "no daemon process was found"
fi
check "desktop: port 62774 is free again" wait_for 10 eval '! healthy'
