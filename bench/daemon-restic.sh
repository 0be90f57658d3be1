#!/usr/bin/env bash
# The reference daemon against restic run directly, on one generated tree, in one run:
#   - backup (first and incremental) and restore through the daemon's API vs `restic` direct,
#     printed as medians and as the ratio daemon / direct (goal: <= 1.05);
#   - the listing of a snapshot's top folder (GET /snapshots/{id}/files) on a snapshot of
#     BENCH_LIST_FILES files (goal: < 1 s).
# A benchmark, not a test: it prints figures and fails only when something does not work.
#
#   bench/daemon-restic.sh [build-dir]
#   BENCH_FILES=20000 BENCH_MB=1100 BENCH_ROUNDS=3 BENCH_LIST_FILES=100000 (defaults below)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m -- "${1:-${BUILD_DIR:-$root/build}}")
BACKEND=$build/src/daemon/stashwick-backend
files=${BENCH_FILES:-20000}
megabytes=${BENCH_MB:-1100}
rounds=${BENCH_ROUNDS:-3}
list_files=${BENCH_LIST_FILES:-100000}
for tool in restic curl jq python3; do
  command -v "$tool" >/dev/null || { echo "daemon-restic: $tool is not installed; skipped"; exit 0; }
done
[ -x "$BACKEND" ] || { echo "daemon-restic: $BACKEND not built; skipped"; exit 0; }

work=$(mktemp -d "${TMPDIR:-/tmp}/stashwick-bench.XXXXXX")
daemon_pid=
finish() {
  [ -n "$daemon_pid" ] && kill "$daemon_pid" 2>/dev/null && wait "$daemon_pid" 2>/dev/null
  rm -rf "$work"
}
trap finish EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"

now() { date +%s.%N; }
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# A tree of $2 files holding $3 MiB of incompressible data in folders of 100.
make_tree() {
  python3 - "$1" "$2" "$3" <<'EOF'
import os, sys
root, count, mib = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
size = (mib << 20) // max(count, 1)
for i in range(count):
    d = os.path.join(root, "d%04d" % (i // 100))
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "f%06d.bin" % i), "wb") as f:
        f.write(os.urandom(size))
EOF
}
# Changes every tenth file.
touch_tree() {
  python3 - "$1" <<'EOF'
import os, sys
for n, (d, _, names) in enumerate(os.walk(sys.argv[1])):
    for i, name in enumerate(sorted(names)):
        if i % 10 == 0:
            with open(os.path.join(d, name), "r+b") as f:
                f.write(os.urandom(64))
EOF
}

echo "daemon-restic: generating $files files, $megabytes MiB"
tree=$work/tree
make_tree "$tree" "$files" "$megabytes"

"$BACKEND" serve --listen 127.0.0.1:0 >"$work/daemon.log" 2>&1 &
daemon_pid=$!
url=
for _ in $(seq 1 300); do
  url=$(sed -n 's|.*listening on \(http://127.0.0.1:[0-9]*\)/api/v1/.*|\1|p' "$work/daemon.log" | tail -1)
  [ -n "$url" ] && break
  sleep 0.1
done
[ -n "$url" ] || { echo "daemon did not start:"; cat "$work/daemon.log"; exit 1; }
api() {
  local args=(-sS -m 600 -X "$1" "$url/api/v1$2")
  [ $# -ge 3 ] && args+=(-H 'Content-Type: application/json' --data-binary "$3")
  curl "${args[@]}"
}
api POST /account/register '{}' >/dev/null
api PUT /mode '{"mode": "advanced", "acknowledge": true}' >/dev/null # no prune after each backup

# job <path> <body>: runs a job through the API, polling every 20 ms; prints the job's reply.
job() {
  local id status
  id=$(api POST "$1" "$2" | jq -r '.id // empty')
  [ -n "$id" ] || { echo "could not start $1" >&2; return 1; }
  while :; do
    status=$(api GET "/jobs/$id" | jq -r .status)
    case $status in
      completed) api GET "/jobs/$id"; return 0 ;;
      failed | cancelled) api GET "/jobs/$id" >&2; return 1 ;;
    esac
    sleep 0.02
  done
}

export RESTIC_REPOSITORY=$work/direct-repo RESTIC_PASSWORD=bench-password
restic init -q
direct_cache=$work/direct-cache

timed() {
  local t0 t1
  t0=$(now)
  "$@" >/dev/null
  t1=$(now)
  echo "$t1 - $t0" | bc -l
}
daemon_backup() { job /backup/start "$(jq -nc --arg p "$tree" '{paths: [$p]}')"; }
direct_backup() { restic --cache-dir="$direct_cache" backup --json -q -- "$tree"; }

printf '%-34s %10s %10s %7s\n' "figure (median of runs)" "daemon s" "restic s" "ratio"
report() { printf '%-34s %10.2f %10.2f %7.2f\n' "$1" "$2" "$3" "$(echo "$2 / $3" | bc -l)"; }

d_first=$(timed daemon_backup)
r_first=$(timed direct_backup)
report "first backup" "$d_first" "$r_first"

d_times=() r_times=()
for _ in $(seq 1 "$rounds"); do
  touch_tree "$tree"
  d_times+=("$(timed daemon_backup)")
  r_times+=("$(timed direct_backup)")
done
report "backup after 10% changed" "$(printf '%s\n' "${d_times[@]}" | median)" \
  "$(printf '%s\n' "${r_times[@]}" | median)"

snapshot=$(api GET /snapshots | jq -r '.[0].id')
direct_snapshot=$(restic --cache-dir="$direct_cache" snapshots --json latest | jq -r '.[0].id')
d_times=() r_times=()
for i in $(seq 1 "$rounds"); do
  d_times+=("$(timed job /restore/start "$(jq -nc --arg s "$snapshot" --arg t "$work/restore-d$i" \
    '{snapshot_id: $s, target: $t}')")")
  r_times+=("$(timed restic --cache-dir="$direct_cache" restore -q --target="$work/restore-r$i" -- "$direct_snapshot")")
  rm -rf "$work/restore-d$i" "$work/restore-r$i"
done
report "restore" "$(printf '%s\n' "${d_times[@]}" | median)" "$(printf '%s\n' "${r_times[@]}" | median)"

# Listing a large snapshot's top folder.
echo
echo "daemon-restic: generating $list_files empty files for the listing"
python3 - "$work/many" "$list_files" <<'EOF'
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    d = os.path.join(root, "top%02d" % (i % 20), "mid%03d" % ((i // 20) % 100))
    os.makedirs(d, exist_ok=True)
    open(os.path.join(d, "file%07d" % i), "w").close()
EOF
many=$(job /backup/start "$(jq -nc --arg p "$work/many" '{paths: [$p]}')" | jq -r .metadata.snapshot_id)
list() { curl -sS -m 600 -G --data-urlencode "path=$1" "$url/api/v1/snapshots/$many/files"; }
for n in 1 2 3; do
  t=$(timed list "$work/many")
  printf '%-34s %10.2f s (goal < 1 s)\n' "list top folder of $list_files, run $n" "$t"
done
t=$(timed list "$work/many/top07/mid042")
printf '%-34s %10.2f s\n' "list a leaf folder" "$t"
t=$(timed restic --cache-dir="$XDG_CACHE_HOME/stashwick/restic" version)
printf '%-34s %10.2f s (restic start-up, for scale)\n' "restic version" "$t"
