#!/usr/bin/env bash
# Opening a large snapshot's folders through the reference daemon
# (GET /api/v1/snapshots/{id}/files, goal: the top folder of a 100,000-file snapshot in < 1 s):
#   - the first open of a snapshot the daemon has not indexed yet (restic lists the folder);
#   - how long indexing the whole snapshot takes, and the index's size on disk;
#   (request times as curl measures them, without curl's own start-up)
#   - opens answered from the index (top folder, a leaf folder, by "latest" and a short id),
#     and `stashwick snapshots ls latest <top>` end to end;
#   - the daemon's peak memory (VmHWM) after indexing.
# A benchmark, not a test: it prints figures and fails only when something does not work.
#
#   bench/snapshot-files.sh [build-dir]
#   BENCH_LIST_FILES=100000 BENCH_LIST_ROUNDS=5 (defaults)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m -- "${1:-${BUILD_DIR:-$root/build}}")
BACKEND=$build/src/daemon/stashwick-backend
CLI=$build/src/cli/stashwick
count=${BENCH_LIST_FILES:-100000}
rounds=${BENCH_LIST_ROUNDS:-5}
for tool in restic curl jq python3; do
  command -v "$tool" >/dev/null || { echo "snapshot-files: $tool is not installed; skipped"; exit 0; }
done
[ -x "$BACKEND" ] || { echo "snapshot-files: $BACKEND not built; skipped"; exit 0; }

work=$(mktemp -d "${TMPDIR:-/tmp}/stashwick-bench-files.XXXXXX")
daemon_pid=
stop_daemon() {
  if [ -n "$daemon_pid" ]; then
    kill "$daemon_pid" 2>/dev/null && wait "$daemon_pid" 2>/dev/null
    daemon_pid=
  fi
  return 0
}
finish() {
  stop_daemon
  rm -rf "$work"
}
trap finish EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
index_dir=$XDG_CACHE_HOME/stashwick/browse

now() { date +%s.%N; }
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
timed() {
  local t0 t1
  t0=$(now)
  "$@" >/dev/null
  t1=$(now)
  echo "$t1 - $t0" | bc -l
}

url=
start_daemon() {
  local port=${url##*:}
  "$BACKEND" serve --listen "127.0.0.1:${port:-0}" >>"$work/daemon.log" 2>&1 &
  daemon_pid=$!
  url=
  for _ in $(seq 1 300); do
    url=$(sed -n 's|.*listening on \(http://127.0.0.1:[0-9]*\)/api/v1/.*|\1|p' "$work/daemon.log" | tail -1)
    [ -n "$url" ] && curl -fs -m 2 -o /dev/null "$url/api/v1/health" && return 0
    sleep 0.1
  done
  echo "daemon did not start:"
  cat "$work/daemon.log"
  exit 1
}
api() {
  local args=(-sS -m 600 -X "$1" "$url/api/v1$2")
  [ $# -ge 3 ] && args+=(-H 'Content-Type: application/json' --data-binary "$3")
  curl "${args[@]}"
}

echo "snapshot-files: generating $count empty files in 20 x 100 folders"
tree=$work/many
python3 - "$tree" "$count" <<'EOF'
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    d = os.path.join(root, "top%02d" % (i % 20), "mid%03d" % ((i // 20) % 100))
    os.makedirs(d, exist_ok=True)
    open(os.path.join(d, "file%07d" % i), "w").close()
EOF

start_daemon
api POST /account/register '{}' >/dev/null
api PUT /mode '{"mode": "advanced", "acknowledge": true}' >/dev/null # no prune after the backup
job=$(api POST /backup/start "$(jq -nc --arg p "$tree" '{paths: [$p]}')" | jq -r .id)
while :; do
  case $(api GET "/jobs/$job" | jq -r .status) in
    completed) break ;;
    failed | cancelled) api GET "/jobs/$job" >&2; exit 1 ;;
  esac
  sleep 0.1
done
snapshot=$(api GET "/jobs/$job" | jq -r .metadata.snapshot_id)
index=$index_dir/$snapshot.idx

# A daemon just started, that has not indexed the snapshot (nothing is indexed before the
# first listing).
stop_daemon
rm -rf "$index_dir"
start_daemon

# list <snapshot> <folder>: prints the request's time as curl measures it (connect to last byte),
# which leaves out starting curl itself on a busy machine.
list() {
  curl -fsS -m 600 -o /dev/null -w '%{time_total}\n' -G --data-urlencode "path=$2" \
    "$url/api/v1/snapshots/$1/files"
}
printf '%-46s %9s\n' "figure ($count files)" "seconds"
row() { printf '%-46s %9.3f %s\n' "$1" "$2" "${3:-}"; }

row "top folder, first open (not indexed)" "$(list "$snapshot" "$tree")" "(restic lists it)"
t0=$(now)
for _ in $(seq 1 6000); do [ -f "$index" ] && break; sleep 0.05; done
[ -f "$index" ] || { echo "the snapshot was not indexed:"; tail -n 5 "$work/daemon.log"; exit 1; }
row "indexing the whole snapshot (after it)" "$(echo "$(now) - $t0" | bc -l)" \
  "($(du -k "$index" | cut -f1) KiB on disk)"

requests() { for _ in $(seq 1 "$rounds"); do list "$@"; done | median; }
row "top folder, indexed (median of $rounds)" "$(requests "$snapshot" "$tree")" "(goal < 1 s)"
row "leaf folder, indexed" "$(requests "$snapshot" "$tree/top07/mid042")"
row "top folder by a short id" "$(requests "${snapshot:0:8}" "$tree")"
row "top folder by latest" "$(requests latest "$tree")"
if [ -x "$CLI" ]; then
  row "stashwick snapshots ls latest <top> (wall)" \
    "$(for _ in $(seq 1 "$rounds"); do timed "$CLI" --backend-url "$url" snapshots ls latest "$tree"; done | median)"
fi
row "restic version (start-up, for scale)" "$(timed restic version)"
printf '%-46s %9s\n' "daemon peak memory (VmHWM)" "$(awk '/VmHWM/ {print $2 " " $3}' "/proc/$daemon_pid/status")"
