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
count=${BENCH_LIST_FILES:-100000}
rounds=${BENCH_LIST_ROUNDS:-5}
source "$(dirname "$0")/lib/daemon.sh"
bench_init snapshot-files "${1:-}"
bench_needs restic curl jq python3 "$BACKEND"
index_dir=$XDG_CACHE_HOME/stashwick/browse

echo "snapshot-files: generating $count empty files in 20 x 100 folders"
tree=$work/many
make_empty_tree "$tree" "$count"

daemon_start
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
daemon_stop
rm -rf "$index_dir"
daemon_start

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
[ -f "$index" ] || { echo "the snapshot was not indexed:"; tail -n 5 "$DAEMON_LOG"; exit 1; }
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
