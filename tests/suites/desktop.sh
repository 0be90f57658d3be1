#!/usr/bin/env bash
# The desktop program under Xvfb: its window, the daemon sidecar and output
# relay, the embedded pages under their content-security policy, the bridge's
# access rules and open_external. Uses stand-ins from tests/desktop/standins
# for the daemon and the opener. Ends with "N passed, N failed".
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build}
app=$build/desktop/shell/stashwick-web
testable=$build/desktop/shell/tests/stashwick-web-testable
standins=$root/tests/desktop/standins

skip() {
  echo "desktop: skipped: $1"
  echo "0 passed, 0 failed"
  exit 0
}

if [ ! -x "$app" ] || [ ! -x "$testable" ]; then
  skip "stashwick-web was not built in $build (configure with -DSTASHWICK_BUILD_DESKTOP=ON)"
fi
for tool in xvfb-run xdotool xprop dbus-run-session; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/bootstrap installs it)"
done

# Everything below runs on one private X server with its own session bus.
if [ -z "${STASHWICK_DESKTOP_SUITE_DISPLAY:-}" ]; then
  export STASHWICK_DESKTOP_SUITE_DISPLAY=1
  exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- bash "$0" "$@" 2>&1
fi
export NO_AT_BRIDGE=1

work=$(mktemp -d "${TMPDIR:-/tmp}/stashwick-desktop.XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  [ -n "${KEEP_WORK:-}" ] && echo "work dir kept: $work" || rm -rf "$work"
}
trap cleanup EXIT

passed=0
failed=0
pass() { passed=$((passed + 1)); echo "ok   $1"; }
fail() { failed=$((failed + 1)); echo "FAIL $1"; [ $# -gt 1 ] && printf '     %s\n' "${@:2}"; }
# check <description> <command...>
check() { if "${@:2}"; then pass "$1"; else fail "$1"; fi; }

# wait_for <seconds> <command...>: polls the condition until it holds or time runs out.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -ge "$deadline" ] && return 1
    sleep 0.05
  done
}

has_line() { grep -qxF -- "$2" "$1" 2>/dev/null; }
count_lines() { grep -cF -- "$2" "$1" 2>/dev/null || true; }

# launch <name> <binary> <sidecar: yes|no> [VAR=value...]: copies the binary
# into $work/<name>/, with the stand-in daemon beside it when asked, and starts
# it there in the background. Its standard error goes to $work/<name>/stderr.log,
# the stand-ins write to $work/<name>/logs/, and its process id is in pid[<name>].
declare -A pid
launch() {
  local name=$1 binary=$2 sidecar=$3 dir=$work/$1
  shift 3
  mkdir -p "$dir/logs" "$dir/bin"
  cp "$binary" "$dir/stashwick-web"
  [ "$sidecar" = yes ] && cp "$standins/stashwick-backend" "$dir/"
  cp "$standins/xdg-open" "$dir/bin/"
  (cd "$dir" && exec env PATH="$dir/bin:$PATH" STASHWICK_STANDIN_LOG="$dir/logs" "$@" \
    ./stashwick-web 2>"$dir/stderr.log") &
  pid[$name]=$!
  pids+=("$!")
}

# The program's visible top-level window, once mapped. (xdotool's own --sync
# trips over GTK's short-lived helper windows, so poll instead.)
visible_window() {
  window=$(xdotool search --all --onlyvisible --pid "$1" --name '^Quillmoor$' 2>/dev/null |
    head -1)
  [ -n "$window" ]
}
find_window() { wait_for 30 visible_window "$1"; }

geometry() { xdotool getwindowgeometry "$1" | sed -n 's/.*Geometry: //p'; }
position() { xdotool getwindowgeometry "$1" | sed -n 's/.*Position: \([0-9]*,[0-9]*\).*/\1/p'; }

# Three runs start together and are checked one after the other; the fourth
# runs alone at the end, so its window is the one in the screenshot.
daemon_log=$work/daemon-http.log
daemon_ready=$work/daemon-http.ready
daemon_up=false
if command -v python3 >/dev/null; then
  python3 "$standins/daemon_http.py" "$daemon_log" "$daemon_ready" &
  daemon_http=$!
  pids+=("$daemon_http")
  wait_for 10 eval "[ -f '$daemon_ready' ] || ! kill -0 $daemon_http 2>/dev/null"
  [ -f "$daemon_ready" ] && daemon_up=true
fi
launch shipped "$app" yes
launch no-sidecar "$app" no
launch checks "$testable" no STASHWICK_WEB_TEST_PAGE=/__test__/checks.html \
  LD_LIBRARY_PATH=/nonexistent/bundle/lib PERLLIB=/bundle/perl \
  PYTHONPATH=/bundle/python PYTHONPATH_ORIG=/home/user/python STASHWICK_TEST_MARKER=kept

echo "== window and sidecar (stashwick-web)"
log=$work/shipped/stderr.log
logs=$work/shipped/logs
if find_window "${pid[shipped]}"; then
  pass "window titled Quillmoor appears"
  check "window opens at 1200x800" [ "$(geometry "$window")" = 1200x800 ]
  check "window opens centred" [ "$(position "$window")" = 200,100 ]
  hints=$(xprop -id "$window" WM_NORMAL_HINTS _NET_WM_ICON | head -20)
  check "window declares its minimum size" grep -q "minimum size: 900 by 600" <<<"$hints"
  check "window has a 32x32 icon" grep -q "Icon (32 x 32)" <<<"$hints"
  xdotool windowsize "$window" 400 300
  check "window refuses to shrink below 900x600" \
    wait_for 10 eval '[ "$(geometry "$window")" = 900x600 ]'
else
  fail "window titled Quillmoor appears" "$(head -5 "$log")"
fi
check "daemon started next to the program" wait_for 20 test -f "$logs/backend.args"
check "daemon gets no arguments" has_line "$logs/backend.args" "argc=0"
check "daemon sees STASHWICK_MANAGED=1" has_line "$logs/backend.env" "STASHWICK_MANAGED=1"
check "daemon's standard input is a pipe" has_line "$logs/backend.stdin" "pipe"
check "relay ends with the unterminated chunk" \
  wait_for 20 grep -qF '[backend] no final newline' "$log"
check "stdout line relayed" has_line "$log" "[backend] hello from stdout"
check "stderr line relayed" has_line "$log" "[backend] warning on stderr"
check "invalid UTF-8 relayed with replacement characters" \
  has_line "$log" $'[backend] bad \xef\xbf\xbd\xef\xbf\xbd bytes'
check "no line feed added after the unterminated chunk" \
  eval "! tr '\n' '\001' <'$log' | grep -qF \$'no final newline\001'"
check "daemon's standard input stays open while the program runs" \
  test ! -e "$logs/backend.stdin-closed"
kill "${pid[shipped]}"
check "daemon sees its standard input close when the program ends" \
  wait_for 20 test -f "$logs/backend.stdin-closed"
check "daemon is never signalled" test ! -e "$logs/backend.signals"

echo "== no sidecar"
log=$work/no-sidecar/stderr.log
if find_window "${pid[no-sidecar]}"; then
  pass "window opens without a daemon beside the program"
else
  fail "window opens without a daemon beside the program" "$(head -5 "$log")"
fi
wait_for 10 grep -q '^\[backend\] failed to spawn daemon: ' "$log"
spawn_errors=$(grep -c '^\[backend\] failed to spawn daemon: ' "$log")
if [ "$spawn_errors" = 1 ]; then
  pass "one line reports the failed spawn"
else
  fail "one line reports the failed spawn" "$(head -5 "$log")"
fi
kill "${pid[no-sidecar]}"

echo "== page checks (test build)"
log=$work/checks/stderr.log
logs=$work/checks/logs
# The page opens a native file dialog and waits; cancel it like a user would.
dialog_window() {
  dialog=$(xdotool search --all --onlyvisible --pid "${pid[checks]}" \
    --name '^Stashwick test dialog$' 2>/dev/null | head -1)
  [ -n "$dialog" ]
}
if wait_for 40 dialog_window; then
  pass "open dialog appears"
  xdotool windowfocus --sync "$dialog" && xdotool key Escape
else
  fail "open dialog appears" "$(tail -3 "$log")"
fi
if ! wait_for 40 grep -qx '\[test\] done' "$log"; then
  fail "page checks ran to the end" "$(tail -5 "$log")"
fi

policy="default-src 'self'; connect-src 'self' http://127.0.0.1:62774 https://localhost:1212; style-src 'self' 'unsafe-inline'; img-src 'self' data:; script-src 'self'"
expected=(
  "inline script does not run|inline_script=blocked"
  "inline style attribute applies|inline_style=rgb(1, 2, 3)"
  "strings are not evaluated|eval=blocked"
  "bridge under both names|bridge=function function same=true"
  "message channel hidden from the page's world|page_channel=undefined"
  "served pages carry the policy header|csp_header=$policy"
  "index served as HTML|index_type=text/html"
  "unknown paths get index.html|route_fallback=index"
  "scripts served as JavaScript|script_type=text/javascript"
  "other port of the daemon's host blocked|fetch_other_port=failed"
  "remote address blocked|fetch_remote=failed"
  "policy blocks exactly the two foreign addresses|violations=http://127.0.0.1:62775 https://example.com"
  "app:name answers|invoke app:name null -> ok \"Quillmoor\""
  "app:version answers|invoke app:version {} -> ok \"0.9.1\""
  "window:title answers|invoke window:title null -> ok \"Quillmoor\""
  "window:inner_size answers|invoke window:inner_size null -> ok {\"height\":800,\"width\":1200}"
  "process spawning is not allowed|invoke shell:spawn {\"program\":\"sh\",\"args\":[\"-c\",\"touch /tmp/stashwick-pwned\"]} -> error command \"shell:spawn\" is not allowed"
  "message boxes are not allowed|invoke dialog:message {\"message\":\"hello\"} -> error command \"dialog:message\" is not allowed"
  "closing the window is not allowed|invoke window:close null -> error command \"window:close\" is not allowed"
  "granted tray command is not supported|invoke tray:new null -> error command \"tray:new\" is not supported"
  "granted updater command is not supported|invoke updater:check null -> error command \"updater:check\" is not supported"
  "open_external without url|invoke open_external null -> error invalid argument for command \"open_external\": \"url\" must be a string"
  "open_external with a number|invoke open_external {\"url\":42} -> error invalid argument for command \"open_external\": \"url\" must be a string"
  "javascript: address refused|invoke open_external {\"url\":\"javascript:alert(1)\"} -> error refusing to open a non-http(s) URL"
  "file: address refused|invoke open_external {\"url\":\"file:///etc/passwd\"} -> error refusing to open a non-http(s) URL"
  "capitalised scheme refused|invoke open_external {\"url\":\"HTTPS://EXAMPLE.COM/\"} -> error refusing to open a non-http(s) URL"
  "web address opened|invoke open_external {\"url\":\"https://example.com/a b?q=\\\"x\\\";rm -rf ~\"} -> ok null"
  "second bridge name works|internals app:identifier -> ok \"com.stashwick.client\""
  "command name must be text|invoke 42 -> error the command name must be a string"
  "notification sent|notify -> ok null"
  "developer tools open|devtools open -> ok null"
  "developer tools close|devtools close -> ok null"
  "cancelled dialog answers null|dialog -> ok null"
  "foreign page gets no bridge|foreign_bridge=undefined undefined"
  "foreign page gets no channel|foreign_channel=undefined"
)
for entry in "${expected[@]}"; do
  line="[test] ${entry#*|}"
  if has_line "$log" "$line"; then
    pass "${entry%%|*}"
  else
    # Show what the page reported under the same name instead.
    key=${line%%=*}
    [[ $line == *" -> "* ]] && key=${line%% -> *}
    fail "${entry%%|*}" "expected: $line" "got:      $(grep -F -- "$key" "$log" | head -1)"
  fi
done
if $daemon_up; then
  check "page reaches the daemon at 127.0.0.1:62774" has_line "$log" "[test] fetch_daemon=status 200"
  check "daemon sees the app's origin" has_line "$daemon_log" "GET /api/v1/health origin=stashwick://localhost"
else
  echo "     note: port 62774 busy or python3 missing; only checking the policy admits the daemon"
fi
check "no forbidden command ran" test ! -e /tmp/stashwick-pwned

printf '%s\n' 'argc=1' 'arg=https://example.com/a b?q="x";rm -rf ~' \
  'streams=/dev/null /dev/null /dev/null' >"$work/opener.expected"
# The call answers as soon as the opener starts; it records its arguments last.
wait_for 10 test -f "$logs/opener.args"
check "opener started exactly once" [ "$(count_lines "$logs/opener.calls" xdg-open)" = 1 ]
check "opener gets the address as one argument, null streams" \
  cmp -s "$work/opener.expected" "$logs/opener.args"
check "opener gets the saved PYTHONPATH" has_line "$logs/opener.env" "PYTHONPATH=/home/user/python"
check "opener gets no LD_LIBRARY_PATH" eval "! grep -q '^LD_LIBRARY_PATH=' '$logs/opener.env'"
check "opener gets no PERLLIB" eval "! grep -q '^PERLLIB=' '$logs/opener.env'"
check "other variables reach the opener" has_line "$logs/opener.env" "STASHWICK_TEST_MARKER=kept"
check "finished opener is reaped" \
  wait_for 10 eval "! ps -o comm= --ppid ${pid[checks]} | grep -qx xdg-open"
kill "${pid[checks]}"

echo "== embedded interface, daemon that dies (test build)"
launch interface "$testable" yes
log=$work/interface/stderr.log
logs=$work/interface/logs
# The stand-in's unterminated last chunk may run into the next line: no ^ here.
check "page loads from the embedded assets" \
  wait_for 30 grep -qE '\[test\] loaded stashwick://localhost/ title=.+' "$log"
# For a human to look at: wait until the interface has painted something.
screenshot=$build/desktop-screenshot.png
painted() {
  import -window root "$screenshot" 2>/dev/null &&
    [ "$(identify -format %k "$screenshot" 2>/dev/null || echo 0)" -gt 16 ]
}
if command -v import >/dev/null && find_window "${pid[interface]}" && wait_for 15 painted; then
  echo "     screenshot: $screenshot"
fi
if wait_for 20 test -s "$logs/backend.pid"; then
  daemon=$(cat "$logs/backend.pid")
  kill -KILL "$daemon"
  wait_for 10 eval "! kill -0 $daemon 2>/dev/null"
  check "program keeps running after its daemon is killed" kill -0 "${pid[interface]}"
  check "window stays up after its daemon is killed" visible_window "${pid[interface]}"
  check "daemon is not restarted" [ "$(count_lines "$logs/backend.starts" started)" = 1 ]
else
  fail "stand-in daemon starts beside the test build"
fi
kill "${pid[interface]}"

echo "== packaging"
desktop_file=$root/desktop/shell/packaging/com.stashwick.client.desktop
if command -v desktop-file-validate >/dev/null; then
  check "desktop entry is valid" desktop-file-validate "$desktop_file"
fi
for size in 32 128 256; do
  check "${size}px icon rendered" test -s "$build/desktop/shell/icons/$size.png"
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
