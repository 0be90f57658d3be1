#!/usr/bin/env bash
# What the network path costs: backup and restore of one generated tree (about 1 GiB) through the
# reference daemon into a local repository, and into a REST repository server (rclone serve
# restic --private-repos, with a user and password) in a network namespace of its own, over HTTP
# and over HTTPS. Prints seconds per run and the ratio REST / local.
# A benchmark, not a test: it prints figures and fails only when something does not work.
# Needs root (ip netns); skipped otherwise. Pin it to cores with taskset to compare machines:
#
#   taskset -c 0,1 bench/remote.sh [build-dir]
#   BENCH_FILES=2000 BENCH_MB=1024 BENCH_REMOTE_TLS=1 (defaults)
set -euo pipefail
files=${BENCH_FILES:-2000}
megabytes=${BENCH_MB:-1024}
tls=${BENCH_REMOTE_TLS:-1}
source "$(dirname "$0")/lib/daemon.sh"
bench_init remote "${1:-}"
bench_needs restic rclone htpasswd openssl ip curl jq python3 "$BACKEND"
[ "$(id -u)" -eq 0 ] || { echo "remote: network namespaces need root; skipped"; exit 0; }
source "$bench_root/tests/system/remote-lib.sh"
bench_at_exit net_cleanup
net_setup 1 || { echo "remote: network namespaces cannot be made here; skipped"; exit 0; }

password="bench-$RANDOM$RANDOM"
htpasswd -B -b -c "$SERVER_DIR/htpasswd" bench "$password" >/dev/null 2>&1
rest_start http 8000 || { echo "the REST server did not start"; exit 1; }
if [ "$tls" = 1 ]; then rest_start https 8443 || { echo "the HTTPS server did not start"; exit 1; }; fi
client_start 1 || { echo "the daemon did not start"; exit 1; }
capi 1 POST /account/register '{}' >/dev/null
capi 1 PUT /mode '{"mode": "advanced", "acknowledge": true}' >/dev/null

echo "remote: generating $files files, $megabytes MiB"
tree=$(client_dir 1)/home/tree
make_tree "$tree" "$files" "$megabytes"

seconds_since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }'; }
# run_job <path> <body>: runs a job through the daemon; sets SECONDS_TAKEN and RECORD.
run_job() {
  local start id
  start=$(now)
  id=$(capi 1 POST "$1" "$2" | jq -r '.id // empty')
  [ -n "$id" ] || { echo "could not start $1" >&2; return 1; }
  RECORD=$(wait_job 1 "$id" 3600)
  SECONDS_TAKEN=$(seconds_since "$start")
  [ "$(jq -r .status <<<"$RECORD")" = completed ] || {
    echo "$1 failed: $(jq -r .error <<<"$RECORD")" >&2
    return 1
  }
}
rows=()
# measure <label> <repository update body>: backup and restore of the tree there.
measure() {
  local reply backup snapshot target
  reply=$(capi 1 PUT /repository "$2")
  [ -n "$(jq -r '.kind // empty' <<<"$reply")" ] || { echo "$1: $reply" >&2; return 1; }
  run_job /backup/start "{\"paths\": [\"$tree\"]}"
  backup=$SECONDS_TAKEN
  snapshot=$(jq -r .metadata.snapshot_id <<<"$RECORD")
  target=$(client_dir 1)/restored-${#rows[@]}
  run_job /restore/start "{\"snapshot_id\": \"$snapshot\", \"target\": \"$target\"}"
  diff -rq "$tree" "$target$tree" >/dev/null || { echo "$1: restored tree differs" >&2; return 1; }
  rm -rf "$target"
  rows+=("$1" "$backup" "$SECONDS_TAKEN")
}

measure local "{\"location\": \"$(client_dir 1)/local-repo\", \"create\": true}"
rm -rf "$(client_dir 1)/local-repo"
measure "REST over HTTP" "{\"location\": \"rest:http://$(server_ip 1):8000/bench/\",
  \"username\": \"bench\", \"password\": \"$password\", \"create\": true}"
if [ "$tls" = 1 ]; then
  rm -rf "$SERVER_DIR/repos/bench"
  measure "REST over HTTPS" "{\"location\": \"rest:https://$(server_ip 1):8443/bench/\",
    \"username\": \"bench\", \"password\": \"$password\",
    \"cacert_pem\": $(jq -Rs . <"$SERVER_DIR/cert.pem"), \"create\": true}"
fi

echo "remote: $files files, $megabytes MiB, first backup and full restore through the daemon"
printf '  %-16s %10s %10s %14s %14s\n' repository "backup s" "restore s" "backup ratio" "restore ratio"
for ((i = 0; i < ${#rows[@]}; i += 3)); do
  awk -v name="${rows[i]}" -v b="${rows[i + 1]}" -v r="${rows[i + 2]}" -v lb="${rows[1]}" \
    -v lr="${rows[2]}" 'BEGIN { printf "  %-16s %10.2f %10.2f %14.2f %14.2f\n", name, b, r, b / lb, r / lr }'
done
