# shellcheck shell=bash
# Shared helpers of the whole-system suite (sourced by tests/suites/system.sh).
# Every test runs the real programs in its own throw-away HOME/XDG tree under
# $work, on a loopback port of its own; everything started here is tracked and
# stopped by sys_cleanup.

# pass, fail, check, says, wait_for, skip, summary
source "$(dirname "${BASH_SOURCE[0]}")/../suites/lib/checks.bash"

tracked_pids=()
track() { tracked_pids+=("$1"); }

# Stops every tracked process (politely, then for good) and unmounts what was
# mounted under $work.
sys_cleanup() {
  local p
  for p in "${tracked_pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${tracked_pids[@]}"; do
    wait_for 10 eval "! kill -0 $p 2>/dev/null" || kill -KILL "$p" 2>/dev/null
  done
  # A restic left behind by a test that failed half way (its arguments name $work).
  pkill -KILL -f -- "--cache-dir=$work/" 2>/dev/null
  local m
  while read -r m; do umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null; done \
    < <(awk -v w="$work/" 'index($2, w) == 1 { print $2 }' /proc/mounts 2>/dev/null)
}

# new_env <name>: a fresh HOME/XDG tree at $work/<name>, exported for what follows.
new_env() {
  T=$work/$1
  mkdir -p "$T/home" "$T/config" "$T/data" "$T/cache"
  export HOME=$T/home XDG_CONFIG_HOME=$T/config XDG_DATA_HOME=$T/data XDG_CACHE_HOME=$T/cache
  DATA_DIR=$XDG_DATA_HOME/stashwick
  DAEMON_LOG=$T/daemon.log
  DAEMON_PID=
  DAEMON_PORT=0
  DAEMON_URL=
}

# A loopback port nothing listens on (the caller starts its listener soon after).
free_port() {
  local port _
  for _ in $(seq 1 50); do
    port=$((20000 + RANDOM % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return 0
    fi
  done
  return 1
}

# Processes that belong to a test tree under $work: their environment or arguments name it.
# (Call it from a shell whose own environment no longer does.)
leftovers() {
  local dir pid
  for dir in /proc/[0-9]*; do
    pid=${dir#/proc/}
    {
      if grep -qzF "=$work/" "$dir/environ" || tr '\0' ' ' <"$dir/cmdline" | grep -qF "$work/"; then
        echo "$pid $(tr '\0' ' ' <"$dir/cmdline")"
      fi
    } 2>/dev/null
  done
}

# The restic processes of this test's daemon (their --cache-dir lies in this test's tree).
restic_pids() { pgrep -f -- "--cache-dir=$XDG_CACHE_HOME/stashwick/"; }
restic_gone() { ! restic_pids >/dev/null; }
# The restic doing a backup for this test's daemon, once it runs (sets RESTIC_PID).
backup_restic() {
  RESTIC_PID=$(pgrep -f -- "--cache-dir=$XDG_CACHE_HOME/stashwick/restic backup " | head -1)
  [ -n "$RESTIC_PID" ]
}

# listening_port <log> <lines to skip>: the port a daemon's log says it listens on, once it does.
listening_port() {
  tail -n +$(($2 + 1)) "$1" 2>/dev/null |
    sed -n 's|.*listening on http://127.0.0.1:\([0-9]*\)/api/v1/.*|\1|p' | tail -1
}

healthy() { curl -fs -m 2 -o /dev/null "$DAEMON_URL/api/v1/health"; }

# start_daemon [serve options]: starts the reference daemon for the current tree, on the
# port it had before (first time: a free one), and waits until it answers /health.
start_daemon() {
  local before
  before=0
  [ -f "$DAEMON_LOG" ] && before=$(wc -l <"$DAEMON_LOG")
  "$BACKEND" serve --listen "127.0.0.1:$DAEMON_PORT" "$@" >>"$DAEMON_LOG" 2>&1 &
  DAEMON_PID=$!
  # No job notices ("Killed") from the shell when a test kills it.
  disown "$DAEMON_PID"
  track "$DAEMON_PID"
  local listening=''
  wait_for 15 eval 'listening=$(listening_port "$DAEMON_LOG" $before);
    [ -n "$listening" ] || ! kill -0 $DAEMON_PID 2>/dev/null'
  if [ -z "$listening" ]; then
    echo "     daemon did not start; its log:" >&2
    tail -n 5 "$DAEMON_LOG" | sed 's/^/       /' >&2
    return 1
  fi
  DAEMON_PORT=$listening
  DAEMON_URL=http://127.0.0.1:$DAEMON_PORT
  wait_for 15 healthy
}

# stop_daemon [signal]: signals the daemon (TERM by default) and waits until it has gone.
stop_daemon() {
  [ -n "$DAEMON_PID" ] || return 0
  kill "-${1:-TERM}" "$DAEMON_PID" 2>/dev/null
  wait_for 20 eval "! kill -0 $DAEMON_PID 2>/dev/null" || return 1
  DAEMON_PID=
}

# fresh_daemon <name> [registered]: a fresh tree (new_env) with its daemon running and, with
# "registered", the account made (register). When either fails, that fails a check and it
# returns non-zero: the test ends there (`fresh_daemon x || return`).
fresh_daemon() {
  new_env "$1"
  start_daemon || { fail "daemon starts" "$(tail -n 5 "$DAEMON_LOG")"; return 1; }
  [ "${2:-}" = registered ] || return 0
  register || { fail "init --yes registers the account" "$(tail -n 3 "$T/init.out")"; return 1; }
}

# held_backup <folder>: `sw backup <folder>` in the background (BACKUP_PID, its output in
# $T/backup.out), its restic held still (hold_backup: RUNNING_JOB, RESTIC_PID). When restic
# does not run, that fails a check, the command is stopped and it returns non-zero.
held_backup() {
  sw backup "$1" >"$T/backup.out" 2>&1 &
  BACKUP_PID=$!
  hold_backup && return 0
  fail "backup job runs restic" "$(tail -n 3 "$DAEMON_LOG")"
  kill "$BACKUP_PID" 2>/dev/null
  return 1
}

# The real command line against this test's daemon.
sw() { "$CLI" --backend-url "$DAEMON_URL" "$@"; }

# api <method> <path> [json body]: one request to the daemon's API (API_TIMEOUT seconds at
# most, 10 by default); prints the reply body.
api() {
  local args=(-sS -m "${API_TIMEOUT:-10}" -X "$1" "$DAEMON_URL/api/v1$2")
  [ $# -ge 3 ] && args+=(-H 'Content-Type: application/json' --data-binary "$3")
  curl "${args[@]}"
}

# job_field <job id> <jq filter>: a field of a job as the daemon reports it.
job_field() { api GET "/jobs/$1" | jq -r "$2" 2>/dev/null; }
job_status_is() { [ "$(job_field "$1" .status)" = "$2" ]; }
job_finished() { case "$(job_field "$1" .status)" in completed | failed | cancelled) ;; *) return 1 ;; esac; }

# The id of the running backup job, once there is one (sets RUNNING_JOB).
running_backup() {
  RUNNING_JOB=$(api GET '/jobs?status=running' |
    jq -r 'map(select(.type == "backup")) | .[0].id // empty' 2>/dev/null)
  [ -n "$RUNNING_JOB" ]
}

# hold_backup: waits until a backup job runs restic, then stops restic (SIGSTOP) so
# that the job stays running, however fast the machine, until release_backup.
# Sets RUNNING_JOB and RESTIC_PID.
hold_backup() {
  wait_for 30 backup_restic || return 1
  kill -STOP "$RESTIC_PID" || return 1
  wait_for 10 running_backup
}
release_backup() { kill -CONT "$RESTIC_PID" 2>/dev/null; }

# register: creates the account non-interactively (key file kept inside the tree).
register() { (cd "$T" && sw init --yes --key-output "$T/key.pem" >"$T/init.out" 2>&1); }

# make_sample <dir>: a small tree with a nested directory, a binary file, a file
# with spaces in its name and an empty file.
make_sample() {
  mkdir -p "$1/nested/deeper"
  printf 'first line\nsecond line\n' >"$1/notes.txt"
  printf 'a file whose name has spaces\n' >"$1/name with spaces.txt"
  head -c 65536 /dev/urandom >"$1/nested/random.bin"
  printf '\x00\x01\x02\xff\xfe binary\x00' >"$1/nested/deeper/small.bin"
  : >"$1/nested/empty"
}

# same_tree <a> <b>: identical file names and contents (diff -r compares bytes).
same_tree() { diff -r -- "$1" "$2" >/dev/null; }
