#!/usr/bin/env bash
# The desktop program under Xvfb: its window, the daemon sidecar and output
# relay, a daemon that already answers used instead of the sidecar, the
# sidecar's fate, the background service commands, the key copy, desktop
# notifications, the embedded pages under their content-security policy, the
# bridge's access rules and open_external. Uses stand-ins from
# tests/desktop/standins for the daemon, the opener and the notification
# server. Ends with "N passed, N failed".
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build}
app=$build/desktop/shell/stashwick-web
testable=$build/desktop/shell/tests/stashwick-web-testable
notifier=$build/desktop/shell/tests/stashwick-notification-standin
standins=$root/tests/desktop/standins

source "$root/tests/suites/lib/checks.bash"
WAIT_INTERVAL=0.05

if [ ! -x "$app" ] || [ ! -x "$testable" ] || [ ! -x "$notifier" ]; then
  skip "stashwick-web was not built in $build (configure with -DSTASHWICK_BUILD_DESKTOP=ON)"
fi
for tool in xvfb-run xdotool xprop dbus-run-session; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/bootstrap installs it)"
done

# The daemon's address, 127.0.0.1:62774, is fixed: in a network namespace of
# its own the suite decides alone what answers there.
if [ -z "${STASHWICK_DESKTOP_SUITE_NETNS:-}" ]; then
  export STASHWICK_DESKTOP_SUITE_NETNS=1
  netns=(unshare --net)
  [ "$(id -u)" -eq 0 ] || netns=(unshare --map-root-user --net)
  if command -v unshare >/dev/null && command -v ip >/dev/null &&
    "${netns[@]}" ip link set lo up 2>/dev/null; then
    exec "${netns[@]}" bash -c 'ip link set lo up && exec bash "$0" "$@"' "$0" "$@"
  fi
  echo "desktop: note: no private network namespace (unshare or ip missing, or not permitted);" \
    "127.0.0.1:62774 is shared with the rest of the machine"
fi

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

has_line() { grep -qxF -- "$2" "$1" 2>/dev/null; }
port_free() { ! (exec 3<>/dev/tcp/127.0.0.1/62774) 2>/dev/null; }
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

# steps_page <JSON list of steps>: the test page that runs them (tests/desktop/pages/bridge.js).
steps_page() {
  python3 -c 'import sys, urllib.parse
print("/__test__/bridge.html?steps=" + urllib.parse.quote(sys.argv[1]))' "$1"
}
# ends_line <file> <text>: some line ends with the text. (A relayed chunk without
# a line feed may run into the next line of standard error.)
ends_line() {
  awk -v text="$2" 'length($0) >= length(text) &&
    substr($0, length($0) - length(text) + 1) == text { found = 1 } END { exit !found }' "$1"
}
# expect_step <run> <label> <outcome>: the test page of the run reported the step so.
expect_step() {
  local log=$work/$1/stderr.log line="[test] step $2 -> $3"
  wait_for 60 eval "grep -qF -- '[test] step $2 -> ' '$log' || grep -qF '[test] steps failed' '$log'"
  if ends_line "$log" "$line"; then
    pass "$1: $2"
  else
    fail "$1: $2" "expected: $line" \
      "got:      $(grep -F -e "[test] step $2 -> " -e '[test] steps failed' "$log" | head -1)"
  fi
}

# Runs that need nothing on the daemon's address start together here; the
# daemon stand-in, the notification server and the service runs come later.
if ! command -v python3 >/dev/null; then
  skip "python3 is not installed (scripts/bootstrap installs it)"
fi
port_free || skip "127.0.0.1:62774 is taken by another program (and no private network namespace)"
launch shipped "$app" yes
launch no-sidecar "$app" no

fail_steps='[
  {"label": "sidecar exited", "call": "sidecar:status", "until": {"field": "state", "not": ["none", "starting"]}},
  {"label": "service status without systemd", "call": "service:status"},
  {"label": "service enable without systemd", "call": "service:enable"},
  {"label": "notify without a notification server", "call": "notification:notify", "args": {"title": "Backup failed"}},
  {"label": "retry starts the daemon again", "call": "sidecar:retry"},
  {"label": "retried daemon exited", "call": "sidecar:status", "until": {"field": "state", "not": ["none", "starting"]}}
]'
launch sidecar-fail "$testable" yes STASHWICK_WEB_TEST_PAGE="$(steps_page "$fail_steps")" \
  STASHWICK_STANDIN_MODE=fail STASHWICK_STANDIN_SYSTEMD=absent \
  STASHWICK_STANDIN_SERVICE="$work/sidecar-fail/service"
missing_steps='[
  {"label": "sidecar missing", "call": "sidecar:status", "until": {"field": "state", "not": ["none", "starting"]}},
  {"label": "service status without the daemon program", "call": "service:status"}
]'
launch sidecar-missing "$testable" no STASHWICK_WEB_TEST_PAGE="$(steps_page "$missing_steps")"

# The account key in a throw-away configuration directory, copied through the save dialog.
keyrun=$work/key
mkdir -p "$keyrun/home" "$keyrun/config/stashwick"
printf -- '-----BEGIN STASHWICK KEY-----\nc2VjcmV0\n-----END STASHWICK KEY-----\n' \
  >"$keyrun/config/stashwick/stashwick-key.pem"
chmod 600 "$keyrun/config/stashwick/stashwick-key.pem"
ln -s /etc/hostname "$keyrun/config/stashwick/elsewhere.pem"
key_source=$keyrun/config/stashwick/stashwick-key.pem
key_steps='[
  {"label": "key copy saved", "call": "key:save_copy", "args": {"source": "'$key_source'"}},
  {"label": "key copy cancelled", "call": "key:save_copy", "args": {"source": "'$key_source'"}},
  {"label": "key outside the configuration", "call": "key:save_copy", "args": {"source": "/etc/passwd"}},
  {"label": "key through a link leading out", "call": "key:save_copy", "args": {"source": "'$keyrun/config/stashwick/elsewhere.pem'"}},
  {"label": "key copy without a source", "call": "key:save_copy"}
]'
launch key "$testable" no STASHWICK_WEB_TEST_PAGE="$(steps_page "$key_steps")" \
  HOME="$keyrun/home" XDG_CONFIG_HOME="$keyrun/config"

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

echo "== the sidecar's fate, as the page sees it (test build)"
expect_step sidecar-fail "sidecar exited" \
  'ok {"exit_code":3,"reason":"the daemon exited with status 3: cannot start: the data directory is locked","state":"exited"}'
no_systemd="systemd is not running on this system (/run/systemd/system does not exist), so stashwick-backend cannot be managed as a service."
expect_step sidecar-fail "service status without systemd" \
  'ok {"active":false,"available":false,"detail":"'"$no_systemd"' Backups run only while a daemon runs.","enabled":false,"installed":false}'
expect_step sidecar-fail "service enable without systemd" \
  "error cannot turn on background backups: $no_systemd Start the daemon with 'stashwick daemon start' instead."
expect_step sidecar-fail "notify without a notification server" \
  "error no desktop notification service is running (nothing provides org.freedesktop.Notifications on the session bus)"
check "sidecar-fail: the daemon's words are relayed" \
  has_line "$work/sidecar-fail/stderr.log" "[backend] 2026-12-17T05:00:00Z cannot start: the data directory is locked"
expect_step sidecar-fail "retry starts the daemon again" \
  'ok {"exit_code":null,"reason":"the daemon was started and does not answer yet","state":"starting"}'
expect_step sidecar-fail "retried daemon exited" \
  'ok {"exit_code":3,"reason":"the daemon exited with status 3: cannot start: the data directory is locked","state":"exited"}'
check "sidecar-fail: the daemon is started again only by Retry" \
  [ "$(count_lines "$work/sidecar-fail/logs/backend.starts" started)" = 2 ]
missing_log=$work/sidecar-missing/stderr.log
wait_for 60 grep -qF '[test] steps done' "$missing_log"
check "sidecar-missing: the page learns that the daemon could not be started" \
  grep -qF '[test] step sidecar missing -> ok {"exit_code":null,"reason":"failed to spawn daemon: ' "$missing_log"
check "sidecar-missing: service status names the missing daemon program" \
  grep -qF "[test] step service status without the daemon program -> error cannot run $work/sidecar-missing/stashwick-backend: " "$missing_log"
kill "${pid[sidecar-fail]}" "${pid[sidecar-missing]}"

echo "== save a copy of the key (test build)"
# save_dialog <key to press>: answers the next save dialog like a user would.
save_dialog() {
  local key=$1 dialog=''
  find_dialog() {
    dialog=$(xdotool search --all --onlyvisible --pid "${pid[key]}" \
      --name '^Save a Copy of Your Backup Key$' 2>/dev/null | head -1)
    [ -n "$dialog" ]
  }
  if wait_for 60 find_dialog; then
    xdotool windowfocus --sync "$dialog" && xdotool key "$key"
  else
    fail "key: the save dialog appears" "$(tail -3 "$work/key/stderr.log")"
  fi
}
save_dialog Return
expect_step key "key copy saved" "ok {\"path\":\"$keyrun/home/stashwick-key.pem\"}"
check "key: the copy holds the key" cmp -s "$key_source" "$keyrun/home/stashwick-key.pem"
check "key: the copy has mode 0600" [ "$(stat -c %a "$keyrun/home/stashwick-key.pem")" = 600 ]
# The dialog of the second call must not be the first one still closing.
wait_for 30 eval "[ -z \"\$(xdotool search --all --onlyvisible --pid ${pid[key]} --name '^Save a Copy of Your Backup Key$' 2>/dev/null)\" ]"
save_dialog Escape
expect_step key "key copy cancelled" 'ok {"cancelled":true}'
expect_step key "key outside the configuration" \
  'error refusing to copy "/etc/passwd": key files are only copied from your configuration directory'
expect_step key "key through a link leading out" \
  "error refusing to copy \"$keyrun/config/stashwick/elsewhere.pem\": key files are only copied from your configuration directory"
expect_step key "key copy without a source" \
  'error invalid argument for command "key:save_copy": "source" must be a string'
kill "${pid[key]}"

# From here on a daemon answers on its address, and a notification server on the session bus.
daemon_log=$work/daemon-http.log
daemon_ready=$work/daemon-http.ready
python3 "$standins/daemon_http.py" "$daemon_log" "$daemon_ready" &
daemon_http=$!
pids+=("$daemon_http")
wait_for 10 eval "[ -f '$daemon_ready' ] || ! kill -0 $daemon_http 2>/dev/null"
check "the daemon stand-in answers on 127.0.0.1:62774" test -f "$daemon_ready"
notifications=$work/notifications.log
"$notifier" "$notifications" "$work/notifier.ready" &
pids+=("$!")
check "the notification stand-in is on the session bus" wait_for 10 test -f "$work/notifier.ready"

launch checks "$testable" yes STASHWICK_WEB_TEST_PAGE=/__test__/checks.html \
  LD_LIBRARY_PATH=/nonexistent/bundle/lib PERLLIB=/bundle/perl \
  PYTHONPATH=/bundle/python PYTHONPATH_ORIG=/home/user/python STASHWICK_TEST_MARKER=kept
external_steps='[
  {"label": "sidecar external", "call": "sidecar:status", "until": {"field": "state", "not": ["none", "starting"]}},
  {"label": "notify with the window hidden", "hidden": true, "call": "notification:notify",
   "args": {"title": "Backup failed", "body": "docs: the folder /home/u/docs is gone"}}
]'
launch external "$testable" yes STASHWICK_WEB_TEST_PAGE="$(steps_page "$external_steps")"

echo "== a daemon already answers (test build)"
expect_step external "sidecar external" \
  'ok {"exit_code":null,"reason":"a daemon already answers on 127.0.0.1:62774; none was started","state":"external"}'
check "external: the program says it uses that daemon" \
  has_line "$work/external/stderr.log" "[backend] a daemon already answers on 127.0.0.1:62774; using it"
check "external: no daemon of its own is started" test ! -e "$work/external/logs/backend.starts"
if find_window "${pid[external]}"; then
  xdotool windowunmap "$window"
  check "external: the page sees its window hidden" \
    wait_for 60 has_line "$work/external/stderr.log" "[test] hidden true"
fi
expect_step external "notify with the window hidden" "ok null"
check "external: the notification reaches the desktop's notification server" \
  has_line "$notifications" "app=Quillmoor icon=stashwick-web entry=com.stashwick.client summary=Backup failed body=docs: the folder /home/u/docs is gone"
kill "${pid[external]}"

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

# Only a development build (STASHWICK_DEVELOPMENT) reaches the web development server.
dev_origin=
grep -q '^STASHWICK_DEVELOPMENT:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null && dev_origin=" https://localhost:1212"
policy="default-src 'self'; connect-src 'self' http://127.0.0.1:62774$dev_origin; style-src 'self' 'unsafe-inline'; img-src 'self' data:; script-src 'self'"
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
check "page reaches the daemon at 127.0.0.1:62774" has_line "$log" "[test] fetch_daemon=status 200"
check "daemon sees the app's origin" has_line "$daemon_log" "GET /api/v1/health origin=stashwick://localhost"
check "no forbidden command ran" test ! -e /tmp/stashwick-pwned
check "notification sent from the page reaches the server" \
  has_line "$notifications" "app=Quillmoor icon=stashwick-web entry=com.stashwick.client summary=Quillmoor body=Backup complete"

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
check "checks: no daemon of its own is started while one answers" \
  test ! -e "$logs/backend.starts"
kill "${pid[checks]}"

echo "== background service (test build)"
# The daemon's address is free again; each run's sidecar stand-in answers there
# while it runs, like the real daemon.
kill "$daemon_http"
check "the daemon stand-in has stopped" wait_for 10 port_free
service=$work/service
unit=$service/stashwick-backend.service
service_env=(STASHWICK_STANDIN_HTTP="$standins/daemon_http.py" STASHWICK_STANDIN_SERVICE="$service")
enable_steps='[
  {"label": "own daemon running", "call": "sidecar:status", "until": {"field": "state", "not": ["none", "starting"]}},
  {"label": "service status before", "call": "service:status"},
  {"label": "service enable", "call": "service:enable"}
]'
launch enable "$testable" yes STASHWICK_WEB_TEST_PAGE="$(steps_page "$enable_steps")" "${service_env[@]}"
expect_step enable "own daemon running" \
  'ok {"exit_code":null,"reason":"the daemon started by this program answers","state":"running"}'
expect_step enable "service status before" \
  'ok {"active":false,"available":true,"detail":"The background service is not installed; backups run only while this window is open.","enabled":false,"installed":false}'
expect_step enable "service enable" \
  'ok {"active":false,"available":true,"detail":"The background service is installed as a user service ('"$unit"') and enabled, but not running now. The daemon this window started holds the daemon'"'"'s address until the window closes; the service takes over then.","enabled":true,"installed":true}'
check "enable: installs, then starts the service, then asks for its state" \
  eval "[ \"\$(tr '\n' ' ' <'$service/calls')\" = 'status install start status ' ]"
check "enable: the service's daemon waits while the window's own daemon holds the address" \
  eval "[ -s '$service/daemon.pid' ] && [ ! -e '$service/daemon.ready' ]"
kill "${pid[enable]}"
check "enable: the service's daemon takes over when the window closes" \
  wait_for 30 test -f "$service/daemon.ready"

disable_steps='[
  {"label": "service daemon used", "call": "sidecar:status", "until": {"field": "state", "not": ["none", "starting"]}},
  {"label": "service status while it runs", "call": "service:status"},
  {"label": "service disable", "call": "service:disable"},
  {"label": "own daemon after disable", "call": "sidecar:status", "until": {"field": "state", "not": ["none", "starting"]}}
]'
launch disable "$testable" yes STASHWICK_WEB_TEST_PAGE="$(steps_page "$disable_steps")" "${service_env[@]}"
expect_step disable "service daemon used" \
  'ok {"exit_code":null,"reason":"a daemon already answers on 127.0.0.1:62774; none was started","state":"external"}'
expect_step disable "service status while it runs" \
  'ok {"active":true,"available":true,"detail":"The background service is installed as a user service ('"$unit"') and running; backups go on when the window is closed.","enabled":true,"installed":true}'
expect_step disable "service disable" \
  'ok {"active":false,"available":true,"detail":"The background service is not installed; backups run only while this window is open.","enabled":false,"installed":false}'
expect_step disable "own daemon after disable" \
  'ok {"exit_code":null,"reason":"the daemon started by this program answers","state":"running"}'
check "disable: the unit is removed" test ! -e "$unit"
check "disable: the program starts its own daemon once, after the service's has gone" \
  [ "$(count_lines "$work/disable/logs/backend.starts" started)" = 1 ]
kill "${pid[disable]}"
check "disable: the program's own daemon ends with it" wait_for 20 port_free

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

summary
