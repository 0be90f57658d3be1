# shellcheck shell=bash
# Command-line cases of the whole-system suite (sourced by tests/suites/system.sh) for looking
# inside snapshots with the real daemon and restic: `snapshots ls` by "latest" and short ids,
# restoring single items to a folder and in place, `snapshots diff` after changes, and the
# errors a user meets on the way.

# on_terminal <answer> <command...>: runs the command on a pseudo-terminal, typing the answer.
on_terminal() {
  local answer=$1
  shift
  printf '%s\n' "$answer" | script -qec "$(printf '%q ' "$@")" /dev/null
}

# The steps of test_cli_browse, in order; they use its locals (folder, first, short, second).

# Listing by "latest" and by short id.
cli_browse_listing() {
  sw snapshots ls latest "$folder" >"$T/ls1.out" 2>&1
  check "snapshots ls latest <folder> names the snapshot and the folder" \
    grep -qxF "Snapshot $short: $folder" "$T/ls1.out"
  check "... lists its entries, folders first" eval '[ "$(awk "/^MODE/ {on = 1; next}
    on && NF {print \$NF}" "$T/ls1.out" | head -n 3 | tr "\n" "|")" = "nested/|spaces.txt|notes.txt|" ]'
  check "... and counts them" grep -qxF "3 item(s)" "$T/ls1.out"
  check "snapshots ls <short id> lists the top of the snapshot" \
    eval 'sw snapshots ls "$short" | grep -qE " $(cut -d/ -f2 <<<"$folder")/\$"'
  check "snapshots ls --json lists a nested folder" eval 'sw --json snapshots ls "$short" \
    "$folder/nested" | jq -e --arg s "$first" ".snapshot_id == \$s and
      [.entries[].name] == [\"deeper\", \"empty\", \"random.bin\"] and
      (.entries[] | select(.name == \"random.bin\") | .size == 65536)" >/dev/null'
  check "the daemon shows the snapshot by its short id" \
    eval '[ "$(api GET "/snapshots/$short" | jq -r .id)" = "$first" ]'
}

# Restoring single items elsewhere.
cli_browse_restore_items() {
  sw restore latest "$folder/nested/random.bin" --target "$T/one" >"$T/r1.out" 2>&1
  check "restore latest <file> --target completes" [ $? -eq 0 ]
  check "the file lands at <target>/<original path> byte for byte" \
    cmp "$folder/nested/random.bin" "$T/one$folder/nested/random.bin"
  check "... alone" eval '[ "$(find "$T/one" -type f | wc -l)" = 1 ]'
  check "the summary says where it landed" \
    grep -qF "Restored to: $T/one$folder/nested/random.bin" "$T/r1.out"
  check "restore <short id> <folder> --target brings the folder back" \
    eval 'sw restore "$short" "$folder/nested" --target "$T/two" >/dev/null 2>&1 &&
      same_tree "$folder/nested" "$T/two$folder/nested" && [ ! -e "$T/two$folder/notes.txt" ]'
}

# Restoring in place, with and without asking.
cli_browse_in_place() {
  printf 'scribbled over\n' >"$folder/notes.txt"
  check "--to-original without --yes and without a terminal refuses" \
    eval '! sw restore latest "$folder/notes.txt" --to-original >"$T/r3.out" 2>&1 &&
      grep -qF "pass --yes" "$T/r3.out"'
  if command -v script >/dev/null; then
    on_terminal n "$CLI" --backend-url "$DAEMON_URL" restore latest "$folder/notes.txt" \
      --to-original >"$T/r4.out" 2>&1
    check "--to-original on a terminal asks before overwriting" grep -qF "Restore in place? [y/N]" "$T/r4.out"
    check "... and answered no changes nothing" eval 'grep -qF "nothing was changed" "$T/r4.out" &&
      grep -qF "scribbled over" "$folder/notes.txt"'
  else
    echo "skip the terminal question of --to-original: script (util-linux) is not installed"
  fi
  check "restore --to-original --yes puts the file back" \
    eval 'sw restore latest "$folder/notes.txt" --to-original --yes >"$T/r5.out" 2>&1 &&
      cmp "$T/original/notes.txt" "$folder/notes.txt"'
  check "... and says so" grep -qF "Restored to: $folder/notes.txt" "$T/r5.out"
}

# A comparison after changes; sets second.
cli_browse_diff() {
  printf 'new\n' >"$folder/added.txt"
  rm "$folder/name with spaces.txt"
  printf 'more\n' >>"$folder/notes.txt"
  second=$(sw --json backup "$folder" 2>/dev/null | jq -r '.snapshot_id // empty')
  check "a second backup completes" [ "${#second}" = 64 ]
  sw snapshots diff "$short" "${second:0:8}" >"$T/d1.out" 2>&1
  check "snapshots diff counts what was added, removed and changed" eval '
    grep -qE "^  Added: 1 " "$T/d1.out" && grep -qE "^  Removed: 1 " "$T/d1.out" &&
    grep -qxF "  Changed: 1" "$T/d1.out"'
  sw snapshots diff "$short" "${second:0:8}" --verbose >"$T/d2.out" 2>&1
  check "snapshots diff --verbose names every path" eval '
    grep -qF "+ $folder/added.txt" "$T/d2.out" && grep -qF -- "- $folder/name with spaces.txt" "$T/d2.out" &&
    grep -qF "M $folder/notes.txt" "$T/d2.out"'
  check "snapshots diff --json has full ids, lists and counts" eval 'sw --json snapshots diff "$short" \
    "${second:0:8}" | jq -e --arg a "$first" --arg b "$second" --arg f "$folder" \
    ".from == \$a and .to == \$b and .summary.added == 1 and .summary.removed == 1 and
     .summary.changed == 1 and .added[0].path == (\$f + \"/added.txt\")" >/dev/null'
}

# The errors a user meets.
cli_browse_errors() {
  local want args ls_args
  while IFS='|' read -r want args; do
    eval "ls_args=($args)"
    check "snapshots ls $args fails saying: $want" eval '! sw snapshots ls "${ls_args[@]}" \
      >"$T/e.out" 2>&1 && grep -qF -- "$want" "$T/e.out"'
  done <<EOF
path must be absolute|latest docs
no folder /no/such in snapshot ${second:0:8}|latest /no/such
snapshot "ffffffff" not found|ffffffff /
invalid snapshot id|"x.y" /
is a file in snapshot ${second:0:8}, not a folder|latest "$folder/notes.txt"
EOF
  check "restore of an unknown snapshot fails saying so" eval '! sw restore ffffffff "$folder/notes.txt" \
    --target "$T/never" >"$T/e.out" 2>&1 && grep -qiF "not found" "$T/e.out" && [ ! -e "$T/never" ]'
  check "snapshots diff with an unknown snapshot fails saying so" \
    eval '! sw snapshots diff ffffffff "$short" >"$T/e.out" 2>&1 && grep -qF "\"ffffffff\" not found" "$T/e.out"'
}

test_cli_browse() {
  echo "== snapshots ls, restore of single items and snapshots diff with the command line"
  fresh_daemon cli-browse registered || return
  sw mode advanced --yes >/dev/null 2>&1 # no retention run after each backup

  local folder="$HOME/My Documents"
  make_sample "$folder"
  cp -a "$folder" "$T/original"
  local first second
  first=$(sw --json backup "$folder" 2>"$T/b1.err" | jq -r '.snapshot_id // empty')
  check "backup --json names the full snapshot id" [ "${#first}" = 64 ]
  [ "${#first}" = 64 ] || { fail "no snapshot to look into" "$(tail -n 3 "$T/b1.err")"; return; }
  local short=${first:0:8}

  cli_browse_listing
  cli_browse_restore_items
  cli_browse_in_place
  cli_browse_diff
  cli_browse_errors
  stop_daemon
}
