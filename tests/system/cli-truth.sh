# Command-line cases of the whole-system suite (sourced by tests/suites/system.sh): every
# flag the command line sends is honoured by the reference daemon with restic, relative
# paths mean the user's working directory, and maintenance does real work. Cases that need
# daemon endpoints a daemon may lack (maintenance/forget, restore patterns) are skipped,
# with a line saying so, against a daemon without them.

# Whether the daemon offers POST /maintenance/forget (404: it does not).
daemon_has_forget() {
  local code
  code=$(curl -s -o /dev/null -w '%{http_code}' -m 10 -X POST -H 'Content-Type: application/json' \
    -d '{"keep_last":1000}' "$DAEMON_URL/api/v1/maintenance/forget/preview")
  [ "$code" != 404 ]
}

test_cli_truth() {
  echo "== command-line flags reach restic through the reference daemon"
  fresh_daemon cli-truth registered || return
  sw mode advanced --yes >/dev/null 2>&1

  local folder="$HOME/docs"
  mkdir -p "$folder/cache" "$folder/keep"
  printf 'a\n' >"$folder/keep/a.txt"
  printf 'b\n' >"$folder/keep/b.log"
  printf 'c\n' >"$folder/keep/c.pdf"
  printf 'Signature: 8a477f597d28d172789f06886806bc55\n' >"$folder/cache/CACHEDIR.TAG"
  printf 'cached\n' >"$folder/cache/blob"
  printf '# logs\n*.log\n\n' >"$T/excludes"

  check "backup of a relative path with --exclude-file completes" \
    eval '(cd "$HOME" && sw backup docs --exclude-file "$T/excludes") >"$T/b1.out" 2>&1'
  check "backup prints its job id" grep -qE "Backup job [^ ]+ started" "$T/b1.out"
  check "the snapshot holds the absolute path" eval 'sw --json snapshots |
    jq -e --arg p "$folder" "[.[0].paths[]] == [\$p]" >/dev/null'
  check "restore of a relative target completes" \
    eval '(cd "$T" && sw restore latest --target out1) >"$T/r1.out" 2>&1'
  check "the excluded file was not backed up" [ ! -e "$T/out1$folder/keep/b.log" ]
  check "the other files were" same_tree "$folder/keep/a.txt" "$T/out1$folder/keep/a.txt"

  check "backup --stdin backs up exactly the listed file" \
    eval 'printf "%s\n" "$folder/keep/c.pdf" | sw backup --stdin >"$T/b2.out" 2>&1'
  check "the --stdin snapshot lists only that file" eval 'sw --json snapshots |
    jq -e --arg p "$folder/keep/c.pdf" "[.[0].paths[]] == [\$p]" >/dev/null'
  check "backup --stdin with an empty list fails before anything is sent" \
    eval '! sw backup --stdin </dev/null >/dev/null 2>&1'
  check "... and made no snapshot" says "2 snapshot(s)" sw snapshots

  check "check passes on a sound repository" says "Repository is healthy!" sw check
  check "unlock completes" says "Repository is unlocked" sw unlock

  if daemon_has_forget; then
    check "the cache directory (CACHEDIR.TAG) was not backed up" [ ! -e "$T/out1$folder/cache/blob" ]
    check "restore --include restores only the matching files" \
      eval 'sw restore "$(sw --json snapshots | jq -r ".[1].id")" --target "$T/out2" \
        --include "*.txt" >"$T/r2.out" 2>&1'
    check "... the matching file is there" [ -f "$T/out2$folder/keep/a.txt" ]
    check "... the others are not" [ ! -e "$T/out2$folder/keep/c.pdf" ]
    check "restore --verify says what was verified" \
      eval 'sw restore latest --target "$T/out3" --verify | grep -q "Verified: "'
    check "check --read-data-subset 1/2 reads part of the data and passes" \
      says "Check type: partial (1/2)" sw check --read-data-subset 1/2
    check "check --read-data passes on a sound repository" says "Repository is healthy!" \
      sw check --read-data
    check "check --read-data-subset refuses what restic cannot read" \
      eval '! sw check --read-data-subset 0/2 >"$T/subset.out" 2>&1 &&
        grep -qF "invalid data subset" "$T/subset.out"'
    check "unlock --force removes all locks" says "Repository is unlocked" sw unlock --force
    check "forget --dry-run lists what it would keep and remove" \
      eval 'sw forget --keep-last 1 --dry-run >"$T/preview.out" 2>&1 &&
        grep -qF "Snapshots to keep: 2" "$T/preview.out" &&
        grep -qF "Snapshots to remove: 0" "$T/preview.out" && grep -qF "within 24h" "$T/preview.out"'
    check "... and removed nothing" says "2 snapshot(s)" sw snapshots
    check "forget --keep-last 1 keeps every snapshot of the last 24 hours" \
      eval 'sw forget --keep-last 1 >"$T/forget.out" 2>&1 && sw snapshots | grep -qF "2 snapshot(s)"'
    check "forget --prune completes after the daemon says so" \
      eval 'printf "y\n" | sw forget --keep-last 1 --prune >"$T/prune.out" 2>&1 &&
        grep -qF "Retention policy applied" "$T/prune.out" || { cat "$T/prune.out" >&2; false; }'
  else
    echo "skip restore patterns and forget: this daemon has no /maintenance/forget"
  fi

  # A damaged repository: one data file gone. check must fail with restic's finding.
  local pack
  # (The XDG data folder is itself named "data": look inside the repository only.)
  pack=$(find "$DATA_DIR/repo/data" -type f 2>/dev/null | head -n 1)
  if [ -n "$pack" ]; then
    rm -f -- "$pack"
    check "check fails on a damaged repository" eval '! sw check >"$T/check.out" 2>&1'
    check "... without claiming health" eval '! grep -qF "healthy" "$T/check.out"'
    check "... saying the failure once" \
      eval '[ "$(grep -o "repository check failed:" "$T/check.out" | wc -l)" = 1 ]'
  else
    fail "the repository's data files are found under $DATA_DIR/repo/data"
  fi
  stop_daemon
}

test_cli_simulation() {
  echo "== the command line marks what the reference daemon simulates"
  fresh_daemon cli-simulation registered || return
  check "status warns that network features are simulated" \
    eval 'sw status 2>&1 | grep -qF "Network features are simulated by this daemon"'
  check "status marks Tor as simulated" says "Tor Connection (simulated)" sw status
  check "status --json passes the simulation member through" \
    eval 'sw --json status | jq -e ".backend.simulation.enabled == true" >/dev/null'
  check "pay creates a payment intent with an address" \
    eval 'sw --json pay --credits 1 | jq -e ".payment_address | length > 0" >/dev/null'
  stop_daemon
}
