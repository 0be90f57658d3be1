# A prune stopped in the middle (sourced by tests/suites/system.sh): its job cancelled, or
# the daemon and restic killed outright, while restic prunes and holds the repository's
# lock. Either way the repository stays usable: check passes, the next backup and restore
# work, and a later prune removes what the stopped one did not.

# A lock in the repository (restic writes one under a temporary name first).
repository_locked() {
  local f
  for f in "$DATA_DIR/repo/locks/"*; do
    [[ -e $f && $f != *-tmp-* ]] && return 0
  done
  return 1
}

# start_held_daemon: starts the daemon with restic through a stand-in that lets every
# command through, except that a prune (`prune`, or `forget --prune` when the job's forget
# removes snapshots) first stops itself (SIGSTOP) and names its process in $T/prune.pid,
# which stays the same when it goes on as restic.
start_held_daemon() {
  mkdir -p "$T/bin"
  cat >"$T/bin/restic" <<EOF
#!/bin/sh
case " \$* " in
*" prune "* | *" --prune "*)
  echo \$\$ >"$T/prune.pid.new" && mv "$T/prune.pid.new" "$T/prune.pid"
  kill -STOP \$\$
  ;;
esac
exec $(command -v restic) "\$@"
EOF
  chmod +x "$T/bin/restic"
  start_daemon --restic "$T/bin/restic"
}

# The prune that stopped itself, once it has (sets RESTIC_PID).
held_prune() {
  [ -s "$T/prune.pid" ] || return 1
  RESTIC_PID=$(cat "$T/prune.pid")
  [ "$(awk '{print $3}' "/proc/$RESTIC_PID/stat" 2>/dev/null)" = T ]
}

# hold_prune: waits until the daemon's restic prune has started, lets it go on until it
# holds the repository's lock, and stops it (SIGSTOP) there: in the middle of the prune,
# however fast the machine (restic pauses 200 ms after taking its lock, and the prune's own
# work follows). Sets RESTIC_PID.
hold_prune() {
  wait_for 60 held_prune || return 1
  rm -f "$T/prune.pid"
  kill -CONT "$RESTIC_PID"
  local deadline=$((SECONDS + 60))
  # No pause between looks: the window is short.
  until repository_locked; do
    kill -0 "$RESTIC_PID" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ] || return 1
  done
  kill -STOP "$RESTIC_PID"
}

# The snapshot of the big folder, forgotten, so that the next prune has its data to remove.
forget_big_snapshot() {
  local id
  id=$(sw --json snapshots | jq -r --arg p "$BIG" 'map(select(.paths == [$p])) | .[0].id // empty')
  [ -n "$id" ] && [ "$(curl -s -o /dev/null -w '%{http_code}' -m 60 -X DELETE \
    "$DAEMON_URL/api/v1/snapshots/$id")" = 204 ]
}

# start_prune: a prune job (sets PRUNE_JOB).
start_prune() {
  PRUNE_JOB=$(api POST /maintenance/prune '{}' | jq -r '.id // empty')
  [ -n "$PRUNE_JOB" ]
}

# usable_after <when>: check passes, and a backup and its restore work.
usable_after() {
  check "$1: check passes" says "Repository is healthy!" sw check
  check "$1: the next backup completes" eval 'sw backup "$PRUNE_FOLDER" >/dev/null 2>&1'
  check "$1: its restore gives the folder back" \
    eval 'rm -rf "$T/restored" && sw restore latest --target "$T/restored" >/dev/null 2>&1 &&
      same_tree "$PRUNE_FOLDER" "$T/restored$PRUNE_FOLDER"'
}

test_prune_interrupted() {
  echo "== a prune stopped in the middle leaves the repository usable"
  new_env prune-interrupted
  start_held_daemon || { fail "daemon starts" "$(tail -n 5 "$DAEMON_LOG")"; return; }
  register || { fail "init --yes registers the account" "$(tail -n 3 "$T/init.out")"; return; }
  # No prune after each backup: the test starts each prune itself.
  sw mode advanced --yes >/dev/null 2>&1
  PRUNE_FOLDER=$HOME/docs
  make_sample "$PRUNE_FOLDER"
  check "backups of a big and a small folder complete" \
    eval 'sw backup "$BIG" >/dev/null 2>&1 && sw backup "$PRUNE_FOLDER" >/dev/null 2>&1'
  check "the big folder's snapshot is forgotten" forget_big_snapshot

  # The job cancelled while restic prunes: restic hears SIGINT, and a lock it leaves (as it
  # does when stopped just after taking it) is removed by the daemon.
  if start_prune && hold_prune; then
    check "the prune is cancelled while restic holds the lock" \
      eval 'api POST "/jobs/$PRUNE_JOB/cancel" >/dev/null'
    kill -CONT "$RESTIC_PID"
    check "the job ends cancelled" wait_for 60 job_status_is "$PRUNE_JOB" cancelled
    check "its restic ends" wait_for 30 restic_gone
    check "and leaves no lock behind" eval '! repository_locked'
    usable_after "after a cancelled prune"
  else
    fail "a prune job runs restic prune" "$(tail -n 3 "$DAEMON_LOG")"
  fi

  # The daemon and restic killed outright while restic prunes (a crash, a power cut): the
  # lock stays behind, and the prune's work is cut off wherever it was.
  if start_prune && hold_prune; then
    stop_daemon KILL
    kill -KILL "$RESTIC_PID"
    check "the killed restic ends" wait_for 30 restic_gone
    check "its lock is left behind" repository_locked
    start_held_daemon || { fail "daemon starts again" "$(tail -n 5 "$DAEMON_LOG")"; return; }
    check "after the restart the prune shows failed" job_status_is "$PRUNE_JOB" failed
    usable_after "after a killed prune"
  else
    fail "a prune job runs restic prune again" "$(tail -n 3 "$DAEMON_LOG")"
  fi

  # A prune run to its end removes the big folder's data, and leaves no lock.
  local before
  before=$(du -sb "$DATA_DIR/repo" | cut -f1)
  check "a later prune completes" eval 'start_prune && wait_for 60 held_prune &&
    rm -f "$T/prune.pid" && kill -CONT "$RESTIC_PID" && wait_for 120 job_finished "$PRUNE_JOB" &&
    job_status_is "$PRUNE_JOB" completed'
  check "... and frees the forgotten data" \
    eval '[ $(( before - $(du -sb "$DATA_DIR/repo" | cut -f1) )) -gt $((60 << 20)) ]'
  check "... leaving no lock" eval '! repository_locked'
  stop_daemon
}
