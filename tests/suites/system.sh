#!/usr/bin/env bash
# Whole-system tests: the real stashwick, the reference daemon and restic
# working together, faults on the way (restic killed, the daemon restarted, a
# damaged state file, a full disk), the built web interface in headless
# Chromium and the desktop program under Xvfb, both on the real daemon.
# Each test runs in its own throw-away HOME/XDG tree on a port of its own.
#
#   BUILD_DIR=build-dir bash tests/suites/system.sh
#   SYSTEM_TESTS="round_trip web" ...   runs only the named tests
#   KEEP_WORK=1 ...                      keeps the work directory for a look
# Screenshots go to $BUILD_DIR/system-artifacts/. Ends with "N passed, N failed".
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath -m -- "${BUILD_DIR:-$root/build}")
CLI=$build/src/cli/stashwick
BACKEND=$build/src/daemon/stashwick-backend
APP=$build/desktop/shell/stashwick-web
DIST=$root/desktop/web/dist
artifacts=$build/system-artifacts

source "$root/tests/system/lib.sh"
[ -x "$CLI" ] || skip "stashwick was not built in $build"
[ -x "$BACKEND" ] || skip "stashwick-backend was not built in $build"
command -v restic >/dev/null || skip "restic is not installed (scripts/bootstrap installs it)"
for tool in curl jq diff pgrep; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/bootstrap installs it)"
done

home_before=$HOME
work=$(mktemp -d "${TMPDIR:-/tmp}/stashwick-system.XXXXXX")
source "$root/tests/system/snapshots-and-maintenance.sh"
source "$root/tests/system/cli-truth.sh"
source "$root/tests/system/cli-browse.sh"
source "$root/tests/system/prune-interrupted.sh"
finish() {
  sys_cleanup
  if [ -n "${KEEP_WORK:-}" ]; then echo "work dir kept: $work"; else rm -rf "$work"; fi
}
trap finish EXIT
trap 'exit 130' INT TERM
mkdir -p "$artifacts"
export NO_COLOR=1

# Data that keeps a backup busy for a few seconds; shared read-only by the tests, each of
# which backs it up into its own repository.
BIG=$work/big
mkdir -p "$BIG"
for part in 1 2; do head -c 40M /dev/urandom >"$BIG/part-$part.bin"; done

selected() { [ -z "${SYSTEM_TESTS:-}" ] || [[ " $SYSTEM_TESTS " == *" $1 "* ]]; }

# ---------------------------------------------------------------------------------------
test_round_trip() {
  echo "== backup, snapshots and restore with the real command line"
  fresh_daemon round-trip || return
  check "init --yes registers the account" register
  check "init writes the key file with mode 0600" \
    eval '[ "$(stat -c %a "$XDG_CONFIG_HOME/stashwick/stashwick-key.pem" 2>/dev/null)" = 600 ]'

  local folder="$HOME/My Documents"
  make_sample "$folder"
  cp -a "$folder" "$T/original"
  check "paths add accepts the folder" says "Added: $folder" sw paths add "$folder"
  check "paths lists the folder" eval 'sw --json paths | jq -e --arg p "$folder" \
    "[.paths[].path] == [\$p]" >/dev/null'
  check "backup completes" eval 'sw backup "$folder" >"$T/backup.out" 2>&1'
  check "backup says so" grep -qF "Backup complete!" "$T/backup.out"
  check "snapshots lists one snapshot" says "1 snapshot(s)" sw snapshots
  check "restore latest completes" \
    eval 'sw restore latest --target "$T/restored" >"$T/restore.out" 2>&1'
  # restic puts the absolute path of the backed-up folder below the target.
  check "restored folder is byte-for-byte the original" same_tree "$folder" "$T/restored$folder"

  # A second snapshot, then the first one restored by its short id. (In simple mode the
  # daemon would apply its daily retention after the backup and forget the first one.)
  check "mode advanced --yes switches off automatic retention" \
    says "Switched to Advanced mode" sw mode advanced --yes
  printf 'changed\n' >>"$folder/notes.txt"
  rm "$folder/nested/deeper/small.bin"
  printf 'new\n' >"$folder/added later.txt"
  check "second backup completes" eval 'sw backup "$folder" >/dev/null 2>&1'
  local first
  first=$(sw --json snapshots | jq -r 'sort_by(.time) | .[0].id[0:8]')
  check "snapshots lists two snapshots" says "2 snapshot(s)" sw snapshots
  check "restore of the first snapshot by its short id completes" \
    eval 'sw restore "$first" --target "$T/first" >/dev/null 2>&1'
  check "first snapshot restores the files as they were then" \
    same_tree "$T/original" "$T/first$folder"
  stop_daemon
}

test_jobs_wait() {
  echo "== jobs wait follows a running backup"
  fresh_daemon jobs-wait registered || return
  held_backup "$BIG" || return
  sw jobs wait "$RUNNING_JOB" >"$T/wait.out" 2>&1 &
  local waiter=$!
  check "jobs wait waits while the backup runs" \
    eval 'wait_for 20 grep -qF "Waiting for job ${RUNNING_JOB:0:8}" "$T/wait.out" &&
      kill -0 $waiter 2>/dev/null'
  release_backup
  wait "$waiter"
  check "jobs wait ends with status 0 when the backup completes" [ $? -eq 0 ]
  check "jobs wait reports the completion" \
    grep -qF "Job ${RUNNING_JOB:0:8} completed" "$T/wait.out"
  check "the job is completed" job_status_is "$RUNNING_JOB" completed
  wait "$BACKUP_PID"
  check "the backup command that started it also succeeds" [ $? -eq 0 ]
  check "the snapshot holds the whole data" eval '[ "$(api GET /snapshots |
    jq -r ".[0].size")" -ge $((80 * 1024 * 1024)) ]'
  stop_daemon
}

test_jobs_cancel() {
  echo "== jobs cancel stops a running backup"
  fresh_daemon jobs-cancel registered || return
  held_backup "$BIG" || return
  # The command asks first; the answer comes on standard input.
  check "jobs cancel succeeds" eval 'echo y | sw jobs cancel "$RUNNING_JOB" >"$T/cancel.out" 2>&1'
  release_backup
  check "the job ends cancelled" wait_for 30 job_status_is "$RUNNING_JOB" cancelled
  check "restic stops" wait_for 30 restic_gone
  wait "$BACKUP_PID"
  check "the backup command ends with status 1" [ $? -eq 1 ]
  check "no snapshot was made" eval '[ "$(api GET /snapshots | jq length)" = 0 ]'
  check "the daemon keeps serving" healthy
  stop_daemon
}

test_daemon_commands() {
  echo "== daemon start and daemon stop with the real daemon"
  new_env daemon-commands
  # A port for the daemon that `daemon start` launches; the daemon reads STASHWICK_LISTEN.
  local port
  port=$(free_port) || { fail "a free port is found"; return; }
  DAEMON_URL=http://127.0.0.1:$port
  local pidfile=$XDG_CONFIG_HOME/stashwick/daemon.pid
  # The command line finds the daemon on PATH. (Only here: with the daemon on PATH, `init`
  # would also try to register it as a service of the user's real service manager.)
  local path_before=$PATH
  PATH=$(dirname "$BACKEND"):$PATH
  check "daemon start succeeds" \
    eval 'STASHWICK_LISTEN=127.0.0.1:$port sw daemon start >"$T/start.out" 2>&1'
  local pid
  pid=$(cat "$pidfile" 2>/dev/null)
  [ -n "$pid" ] && track "$pid"
  check "it records the daemon's PID" eval '[ -n "$pid" ] && kill -0 "$pid"'
  check "the daemon answers" wait_for 20 healthy
  check "daemon status says it runs" says "Status: Running" sw daemon status
  check "the daemon's output goes to logs/backend.log" \
    wait_for 10 grep -qF "ready" "$XDG_CONFIG_HOME/stashwick/logs/backend.log"
  check "status works through it" says "Status: running" sw status
  check "daemon start again says it already runs" says "already running" sw daemon start
  check "daemon stop succeeds" eval 'sw daemon stop >"$T/stop.out" 2>&1'
  check "the daemon process ends" wait_for 20 eval '! kill -0 "$pid" 2>/dev/null'
  check "the PID file is removed" test ! -e "$pidfile"
  check "the daemon no longer answers" eval '! healthy'
  check "daemon status says it is not running" says "Status: Not running" sw daemon status
  PATH=$path_before
}

test_restic_killed() {
  echo "== restic killed in the middle of a backup"
  fresh_daemon restic-killed registered || return
  held_backup "$BIG" || return
  kill -KILL "$RESTIC_PID"
  check "the job ends failed" wait_for 30 job_status_is "$RUNNING_JOB" failed
  local error
  error=$(job_field "$RUNNING_JOB" .error)
  # The error must say what happened, not only which step failed.
  check "the job's error says why it failed (got: \"$error\")" \
    eval '[[ "$error" =~ (signal|killed|terminated) ]]'
  wait "$BACKUP_PID"
  check "the backup command ends with status 1" [ $? -eq 1 ]
  check "the daemon stays up" healthy
  local folder=$HOME/after
  make_sample "$folder"
  check "the next backup succeeds" eval 'sw backup "$folder" >"$T/next.out" 2>&1'
  check "and restores" eval 'sw restore latest --target "$T/restored" >/dev/null 2>&1 &&
    same_tree "$folder" "$T/restored$folder"'
  stop_daemon
}

test_daemon_restart() {
  echo "== the daemon restarted in the middle of a backup"
  fresh_daemon daemon-restart registered || return

  # A crash: the daemon is killed outright while the command line follows the backup.
  held_backup "$BIG" || return
  local job=$RUNNING_JOB restic=$RESTIC_PID
  stop_daemon KILL
  release_backup
  check "restic does not outlive the killed daemon" \
    wait_for 20 eval "! kill -0 $restic 2>/dev/null"
  start_daemon || { fail "daemon starts again" "$(tail -n 5 "$DAEMON_LOG")"; return; }
  check "after the restart the job shows failed" job_status_is "$job" failed
  check "its error says the daemon stopped" \
    eval '[ "$(job_field "$job" .error)" = "the daemon stopped before this job finished" ]'
  check "the daemon logs that it marked the job failed" \
    grep -qF "job(s) were cut short when the daemon last stopped" "$DAEMON_LOG"
  wait "$BACKUP_PID"
  check "the backup command that followed it ends with status 1" [ $? -eq 1 ]
  check "and shows the job's error" \
    grep -qF "the daemon stopped before this job finished" "$T/backup.out"

  # An orderly stop (SIGTERM) cancels the running job before the daemon ends.
  sw backup "$BIG" >/dev/null 2>&1 &
  local backup=$!
  if hold_backup; then
    job=$RUNNING_JOB
    release_backup
    stop_daemon
    start_daemon || { fail "daemon starts again" "$(tail -n 5 "$DAEMON_LOG")"; return; }
    check "after an orderly restart the job shows cancelled" job_status_is "$job" cancelled
    check "its error says the daemon shut down" \
      eval '[[ "$(job_field "$job" .error)" == *"daemon shut down"* ]]'
    check "no restic is left running" wait_for 20 restic_gone
    local folder=$HOME/after
    make_sample "$folder"
    check "the next backup succeeds" eval 'sw backup "$folder" >/dev/null 2>&1'
  else
    fail "second backup job runs restic"
  fi
  wait "$backup" 2>/dev/null
  stop_daemon
}

test_state_damaged() {
  echo "== a damaged state file"
  fresh_daemon state-damaged registered || return
  local folder=$HOME/docs
  make_sample "$folder"
  sw backup "$folder" >/dev/null 2>&1 || { fail "backup completes"; return; }
  # Let the prune that follows a backup in simple mode end first: stopping the daemon under it can
  # leave its exclusive repository lock behind, which is not what this case is about.
  wait_for 60 eval '[ "$(api GET /jobs | jq "[.. | objects | select(.status? == \"running\" or .status? == \"pending\")] | length")" = 0 ]'
  stop_daemon
  printf '{"paths": ["/home/x", \x00\xff truncated' >"$DATA_DIR/state.json"
  check "the daemon starts again" start_daemon
  check "it logs that the state file was damaged and moved aside" \
    grep -qE "state file .*state.json is damaged .*moved it to .*state.json.corrupt-" "$DAEMON_LOG"
  check "the damaged file is kept for inspection" \
    eval 'ls "$DATA_DIR"/state.json.corrupt-* >/dev/null 2>&1'
  check "the account and its snapshots are still there" \
    eval '[ "$(api GET /snapshots | jq length)" = 1 ]'
  check "a new backup succeeds" eval 'sw backup "$folder" >/dev/null 2>&1'
  check "the state file is valid JSON again" jq -e . "$DATA_DIR/state.json" >/dev/null
  stop_daemon
}

test_disk_full() {
  echo "== a repository on a full file system"
  new_env disk-full
  local small=$T/small
  mkdir -p "$small"
  if ! mount -t tmpfs -o size=3m stashwick-test "$small" 2>/dev/null; then
    echo "skip a repository on a full file system: cannot mount a small tmpfs (needs root)"
    return
  fi
  start_daemon || { fail "daemon starts" "$(tail -n 5 "$DAEMON_LOG")"; return; }
  check "the repository can be placed on the small file system" \
    eval 'api PUT /config "{\"repository\": \"$small/repo\"}" | jq -e ".repository == \"$small/repo\"" >/dev/null'
  register || { fail "init --yes registers the account" "$(tail -n 3 "$T/init.out")"; return; }
  local folder=$HOME/docs
  make_sample "$folder"
  cp -a "$folder" "$T/original"
  check "a small backup fits" eval 'sw backup "$folder" >/dev/null 2>&1'
  head -c 8M /dev/urandom >"$folder/too-large.bin"
  sw backup "$folder" >"$T/full.out" 2>&1
  check "a backup larger than the free space fails" [ $? -eq 1 ]
  check "with an error naming the full disk" grep -qF "no space left on device" "$T/full.out"
  check "the daemon stays up" healthy
  check "still one snapshot" eval '[ "$(api GET /snapshots | jq length)" = 1 ]'
  check "the earlier snapshot still restores" \
    eval 'sw restore latest --target "$T/restored" >"$T/restore.out" 2>&1 &&
      same_tree "$T/original" "$T/restored$folder"'
  stop_daemon
  umount "$small"
}

# needs <what> <tool...>: every tool is installed, or a line says that <what> is skipped.
needs() {
  local tool
  for tool in "${@:2}"; do
    command -v "$tool" >/dev/null && continue
    echo "skip $1: $tool is not installed"
    return 1
  done
}

# private_net <what>: sets `netns` to the command that runs what follows in a network
# namespace of its own: the desktop program knows the daemon only at 127.0.0.1:62774, and
# there no other program (nor another suite) answers. Without one (netns stays empty), the
# machine's port must be free, or a line says that <what> is skipped.
private_net() {
  netns=()
  if command -v unshare >/dev/null && command -v ip >/dev/null &&
    unshare --net ip link set lo up 2>/dev/null; then
    netns=(unshare --net sh -c 'ip link set lo up && exec "$@"' sh)
  elif (exec 3<>/dev/tcp/127.0.0.1/62774) 2>/dev/null; then
    echo "skip $1: port 62774 is taken by another program" \
      "(and no network namespace of its own can be made here)"
    return 1
  fi
}

# relay <all|notes> [prefix]: the "ok   " and "FAIL " lines of a check script (on standard
# input) counted as this suite's checks, their names after the prefix; of its other lines all,
# or only the indented notes.
relay() {
  local line
  while IFS= read -r line; do
    case $line in
      "ok   "*) pass "${2:-}${line#ok   }" ;;
      "FAIL "*) fail "${2:-}${line#FAIL }" ;;
      "     "*) echo "$line" ;;
      *) [ "$1" = all ] && echo "$line" ;;
    esac
  done
}

test_web() {
  echo "== the web interface in headless Chromium on the real daemon"
  if ! command -v node >/dev/null || [ ! -f "$DIST/index.html" ] ||
    [ ! -d "$root/desktop/web/node_modules/playwright-core" ]; then
    echo "skip the web interface: node, desktop/web/dist or playwright-core is missing"
    return
  fi
  local chromium=${CHROMIUM_PATH:-/usr/bin/chromium}
  if [ ! -x "$chromium" ]; then
    echo "skip the web interface: $chromium is not installed"
    return
  fi
  fresh_daemon web || return
  local folder="$HOME/Web Sample"
  make_sample "$folder"
  relay all < <(timeout 300 node "$root/tests/system/web-flow.mjs" "$DIST" "$DAEMON_URL" "$folder" \
    "$T/restored" "$artifacts" 2>&1)
  check "web: the restored folder is byte-for-byte the original" \
    same_tree "$folder" "$T/restored$folder"
  echo "     screenshots: $artifacts/web-*.png"
  stop_daemon
}

test_desktop() {
  echo "== the desktop program under Xvfb with the real daemon as its sidecar"
  local what="the desktop program"
  if [ ! -x "$APP" ]; then
    echo "skip $what: stashwick-web was not built (configure with -DSTASHWICK_BUILD_DESKTOP=ON)"
    return
  fi
  needs "$what" xvfb-run dbus-run-session xdotool import convert || return
  new_env desktop
  DAEMON_URL=http://127.0.0.1:62774
  local netns
  private_net "$what" || return
  mkdir -p "$T/bin"
  cp "$APP" "$BACKEND" "$T/bin/"
  relay notes < <(timeout 300 "${netns[@]}" xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- \
    bash "$root/tests/system/desktop-check.sh" "$T/bin" "$artifacts" 2>&1)
}

test_background() {
  echo "== background backups: a schedule keeps running after the desktop window closes"
  local what="background backups"
  if [ ! -x "$APP" ]; then
    echo "skip $what: stashwick-web was not built (configure with -DSTASHWICK_BUILD_DESKTOP=ON)"
    return
  fi
  needs "$what" xvfb-run dbus-run-session xdotool python3 || return
  new_env background
  local netns
  private_net "$what" || return
  mkdir -p "$T/bin"
  cp "$APP" "$BACKEND" "$CLI" "$T/bin/"
  relay notes "background: " < <(timeout 400 "${netns[@]}" xvfb-run -a -s "-screen 0 1600x1000x24" \
    dbus-run-session -- bash "$root/tests/system/background-check.sh" "$T/bin" \
    "$build/desktop/shell/tests/stashwick-web-testable" 2>&1)
}

for name in round_trip jobs_wait jobs_cancel daemon_commands restic_killed daemon_restart \
  state_damaged disk_full browse_restore maintenance prune_interrupted cli_truth cli_simulation cli_browse web desktop \
  background; do
  selected "$name" || continue
  started=$SECONDS
  "test_$name"
  echo "   ($((SECONDS - started)) s)"
done

# Nothing this suite started may outlive it.
sys_cleanup
export HOME=$home_before
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME
leftover=$(leftovers)
check "nothing started by the suite is left running" [ -z "$leftover" ]
[ -n "$leftover" ] && printf '     %s\n' "$leftover"

summary
