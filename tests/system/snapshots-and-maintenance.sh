# shellcheck shell=bash
# Whole-system cases for browsing, comparing and partly restoring snapshots, the backup and
# restore options restic honours, maintenance and failed scheduled runs, on the real daemon
# with restic. Sourced by tests/suites/system.sh (which provides check, api, sw, ...).

# files <snapshot> <folder>: the folder's listing as the daemon answers it.
files() {
  curl -sS -m 60 -G --data-urlencode "path=$2" "$DAEMON_URL/api/v1/snapshots/$1/files"
}
# status_of <method> <path> [body]: only the HTTP status of one request.
status_of() {
  local args=(-s -m 60 -o /dev/null -w '%{http_code}' -X "$1" "$DAEMON_URL/api/v1$2")
  [ $# -ge 3 ] && args+=(-H 'Content-Type: application/json' --data-binary "$3")
  curl "${args[@]}"
}
# start_job <path> <body>: starts a job, prints its id.
start_job() { api POST "$1" "$2" | jq -r '.id // empty'; }
# run_job <path> <body>: starts a job and waits until it has ended (sets JOB).
run_job() {
  JOB=$(start_job "$1" "$2")
  [ -n "$JOB" ] && wait_for 120 job_finished "$JOB"
}
# backup_ok [body]: a backup through the API that completes (sets SNAP, the snapshot's id).
backup_ok() {
  run_job /backup/start "${1:-{\}}" && job_status_is "$JOB" completed &&
    SNAP=$(job_field "$JOB" .metadata.snapshot_id) && [ "${#SNAP}" = 64 ]
}
# No job of this test's daemon is pending or running (the automatic prune after a backup).
jobs_idle() {
  [ "$(api GET /jobs | jq '[.[] | select(.status == "pending" or .status == "running")] | length')" = 0 ]
}
names_of() { jq -c '[.entries[].name]'; }

# The steps of test_browse_restore, in order; they use its locals (folder, first, second).

# Listing.
browse_listing() {
  check "the top of the snapshot leads to the backed-up folder" \
    eval '[ "$(files latest / | names_of)" = "[\"$(cut -d/ -f2 <<<"$folder")\"]" ]'
  check "a nested folder lists one level, folders first" \
    eval '[ "$(files "${first:0:8}" "$folder/nested" | names_of)" = "[\"deeper\",\"empty\",\"random.bin\"]" ]'
  check "entries carry type, size and mode" eval 'files latest "$folder/nested" | jq -e \
    ".snapshot_id == \"$first\" and (.entries[] | select(.name == \"random.bin\") |
      .type == \"file\" and .size == 65536 and .mode == 420 and (.mtime | length) > 0)" >/dev/null'
  local c
  for c in "400 latest docs" "400 xyz! /" "404 ffffffff /" "404 latest /no/such/folder" \
    "400 latest $folder/notes.txt"; do
    local want=${c%% *} rest=${c#* }
    local id=${rest%% *} path=${rest#* }
    check "listing $id $path answers $want" eval '[ "$(curl -s -o /dev/null -w "%{http_code}" -G \
      --data-urlencode "path=$path" "$DAEMON_URL/api/v1/snapshots/$id/files")" = "$want" ]'
  done
}

# Restoring one file and one folder elsewhere, byte for byte.
browse_restore_elsewhere() {
  run_job /restore/start "$(jq -nc --arg t "$T/one" --arg p "$folder/notes.txt" \
    '{snapshot_id: "latest", target: $t, paths: [$p]}')"
  check "restoring one file completes" job_status_is "$JOB" completed
  check "the one file came back byte for byte" cmp "$folder/notes.txt" "$T/one$folder/notes.txt"
  check "only that file came back" eval '[ "$(find "$T/one" -type f | wc -l)" = 1 ]'
  run_job /restore/start "$(jq -nc --arg t "$T/two" --arg p "$folder/nested" \
    '{snapshot_id: "latest", target: $t, paths: [$p]}')"
  check "restoring one folder completes" job_status_is "$JOB" completed
  check "the folder came back byte for byte" same_tree "$folder/nested" "$T/two$folder/nested"
  check "nothing beside the folder came back" eval '[ ! -e "$T/two$folder/notes.txt" ]'
  check "the restore job knows its totals without listing the snapshot" \
    eval '[ "$(job_field "$JOB" .metadata.files_restored)" = 3 ]'
}

# In place.
browse_restore_in_place() {
  cp "$folder/notes.txt" "$T/notes.orig"
  printf 'scribbled over\n' >"$folder/notes.txt"
  rm -rf "$folder/nested/deeper"
  run_job /restore/start "$(jq -nc --arg p "$folder/notes.txt" \
    '{snapshot_id: "latest", target: "/", paths: [$p]}')"
  check "restoring in place over an existing file without overwrite fails" \
    job_status_is "$JOB" failed
  check "... saying which file is in the way" eval 'job_field "$JOB" .error | grep -qF "$folder/notes.txt"'
  check "... and leaves the file alone" grep -qF "scribbled over" "$folder/notes.txt"
  run_job /restore/start "$(jq -nc --arg p "$folder/notes.txt" --arg d "$folder/nested/deeper" \
    '{snapshot_id: "latest", target: "/", paths: [$p, $d], overwrite: true, verify: true}')"
  check "restoring in place with overwrite and verify completes" job_status_is "$JOB" completed
  check "the file is back in place" cmp "$T/notes.orig" "$folder/notes.txt"
  check "the removed folder is back in place" test -f "$folder/nested/deeper/small.bin"
  check "the job says what was verified" eval '[ "$(job_field "$JOB" \
    "[.metadata.verified, .metadata.files_verified] | @csv")" = "true,2" ]'
}

# Include and exclude patterns, and what restic cannot do.
browse_restore_patterns() {
  run_job /restore/start "$(jq -nc --arg t "$T/txt" '{snapshot_id: "latest", target: $t, include: ["*.txt"]}')"
  check "restore with an include pattern completes" job_status_is "$JOB" completed
  check "only the matching files came back" eval '[ "$(cd "$T/txt" && find . -type f | sort |
    tr "\n" "|")" = "./${folder#/}/name with spaces.txt|./${folder#/}/notes.txt|" ]'
  run_job /restore/start "$(jq -nc --arg t "$T/nobin" '{snapshot_id: "latest", target: $t, exclude: ["*.bin"]}')"
  check "restore with an exclude pattern leaves those out" eval '[ -f "$T/nobin$folder/notes.txt" ] &&
    [ -z "$(find "$T/nobin" -name "*.bin")" ]'
  local body
  for body in '{"no_ownership": true}' '{"no_permissions": true}' \
    '{"paths": ["/x"], "include": ["*.pdf"]}'; do
    check "restore refuses $body before a job exists" eval '[ "$(status_of POST /restore/start \
      "$(jq -nc --arg t "$T/never" --argjson b "$body" "{snapshot_id: \"latest\", target: \$t} + \$b")")" = 400 ] &&
      [ ! -e "$T/never" ]'
  done
}

# Exclusions at backup time, and a comparison after changes.
browse_exclusions_and_diff() {
  check "automatic retention and prune are done" wait_for 120 jobs_idle
  printf 'new\n' >"$folder/added.txt"
  rm "$folder/name with spaces.txt"
  printf 'more\n' >>"$folder/notes.txt"
  mkdir -p "$folder/cache"
  printf 'Signature: 8a477f597d28d172789f06886806bc55\n' >"$folder/cache/CACHEDIR.TAG"
  printf 'cached\n' >"$folder/cache/blob"
  printf 'skip me\n' >"$folder/skip.log"
  check "backup with exclusions completes" backup_ok "$(jq -nc --arg p "$folder" \
    '{paths: [$p], exclude: ["*.log"], exclude_caches: true, one_file_system: true}')"
  second=$SNAP
  check "the excluded file is not in the snapshot" eval '! files latest "$folder" | names_of | grep -q skip.log'
  check "the tagged cache folder's contents are not in the snapshot" \
    eval '[ "$(files latest "$folder/cache" | names_of)" = "[\"CACHEDIR.TAG\"]" ]'
  local diff
  diff=$(api GET "/snapshots/${first:0:8}/diff/$second")
  check "diff names both full ids" eval 'jq -e ".from == \"$first\" and .to == \"$second\"" <<<"$diff" >/dev/null'
  check "diff sees the added file with its size" eval 'jq -e --arg p "$folder/added.txt" \
    "any(.added[]; .path == \$p and .type == \"file\" and .size == 4)" <<<"$diff" >/dev/null'
  check "diff sees the removed file" eval 'jq -e --arg p "$folder/name with spaces.txt" \
    "any(.removed[]; .path == \$p)" <<<"$diff" >/dev/null'
  check "diff sees the changed file" eval 'jq -e --arg p "$folder/notes.txt" \
    "any(.changed[]; .path == \$p)" <<<"$diff" >/dev/null'
  check "diff summary counts them" eval 'jq -e ".summary.removed == 1 and .summary.changed == 1 and
    .summary.added == (.added | length) and .summary.bytes_added > 0" <<<"$diff" >/dev/null'
  check "diff of an unknown snapshot answers 404" eval '[ "$(status_of GET "/snapshots/ffffffff/diff/$second")" = 404 ]'
  check "diff with a bad id answers 400" eval '[ "$(status_of GET "/snapshots/latest/diff/x.y")" = 400 ]'
}

# Two backups on the same day both survive simple mode's automatic retention.
browse_same_day_retention() {
  check "automatic retention after the second backup is done" wait_for 120 jobs_idle
  check "simple mode kept both snapshots of the day" \
    eval '[ "$(api GET /snapshots | jq length)" = 2 ]'
  check "the retention reply says the last 24 hours are kept" \
    eval 'api GET /retention | jq -e ".keep_within == \"24 hours\"" >/dev/null'
  check "forget by policy runs as a job" eval 'run_job /maintenance/forget "{}" && job_status_is "$JOB" completed'
}

test_browse_restore() {
  echo "== snapshot listing, diff and partial restores through the daemon"
  fresh_daemon browse-restore || return
  check "init --yes registers the account" register
  local folder="$HOME/My Documents"
  make_sample "$folder"
  api POST /paths "$(jq -nc --arg p "$folder" '{path: $p}')" >/dev/null
  check "backup of the configured paths completes with the full snapshot id" backup_ok
  local first=$SNAP second
  check "backup metadata has restic's summary" eval '[ "$(job_field "$JOB" \
    "[.metadata.files_new, .metadata.total_files_processed] | @csv")" = "5,5" ]'

  browse_listing
  browse_restore_elsewhere
  browse_restore_in_place
  browse_restore_patterns
  browse_exclusions_and_diff
  browse_same_day_retention
}

test_maintenance() {
  echo "== check on a sound and a damaged repository; a failed scheduled run"
  fresh_daemon maintenance || return
  check "init --yes registers the account" register
  local folder="$HOME/docs"
  make_sample "$folder"
  check "backup completes" backup_ok "$(jq -nc --arg p "$folder" '{paths: [$p]}')"
  check "automatic retention is done" wait_for 120 jobs_idle
  check "an empty list of paths is refused" \
    eval '[ "$(status_of POST /backup/start "{\"paths\": []}")" = 400 ]'
  check "check passes on a sound repository" \
    eval 'run_job /maintenance/check "{}" && job_status_is "$JOB" completed'
  local repo
  repo=$(api GET /status | jq -r .repository.location)
  check "status names the local repository" eval '[ "$(api GET /status | jq -r .repository.kind)" = local ] &&
    [ -d "$repo/snapshots" ]'
  check "account names the key file" eval '[ "$(api GET /account | jq -r .key_file)" = \
    "$XDG_CONFIG_HOME/stashwick/stashwick-key.pem" ]'
  rm -f "$repo"/index/*
  run_job /maintenance/check "{}"
  check "check fails on a damaged repository" job_status_is "$JOB" failed
  check "... with restic's finding" eval 'job_field "$JOB" .error | grep -q "not found"'

  # A scheduled run whose folder has gone: a failed job, not a silent log line.
  fresh_daemon maintenance-schedule || return
  check "init --yes registers the account (schedule)" register
  make_sample "$HOME/gone"
  api POST /paths "$(jq -nc --arg p "$HOME/gone" '{path: $p}')" >/dev/null
  api POST /schedules '{"name": "nightly", "type": "backup", "interval": "24h", "enabled": true}' >/dev/null
  rm -rf "$HOME/gone"
  stop_daemon
  # Make the schedule due: as if it had been created two days ago.
  local state="$DATA_DIR/state.json" tmp
  tmp=$(mktemp)
  jq '(.schedules[] | select(.name == "nightly")) |= (.created_at = "2020-01-01T00:00:00Z" | del(.last_run))' \
    "$state" >"$tmp" && mv "$tmp" "$state"
  start_daemon || { fail "daemon restarts" "$(tail -n 5 "$DAEMON_LOG")"; return; }
  failed_scheduled() {
    FAILED=$(api GET '/jobs?status=failed' | jq -r 'map(select(.metadata.schedule == "nightly")) | .[0].id // empty')
    [ -n "$FAILED" ]
  }
  check "the failed scheduled run is a failed job" wait_for 60 failed_scheduled
  check "... with the reason and how it was started" eval 'job_field "$FAILED" \
    "[.type, .metadata.trigger, .error] | @tsv" | grep -qF "backup	schedule	path not found"'
  check "the schedule shows the outcome" eval 'api GET /schedules | jq -e --arg j "$FAILED" \
    ".nightly | .last_status == \"failed\" and .last_job_id == \$j and (.last_error | test(\"not found\")) and .next_run != null" >/dev/null'
  check "the failure is logged" grep -q 'schedule "nightly" could not run' "$DAEMON_LOG"
}
