#!/usr/bin/env bash
# 200 callers asking the reference daemon's /status at once over kept-alive connections,
# against /health (which does no work) on the same daemon in the same run: p99 of each
# (goal: /status p99 <= 100 ms), medians of interleaved rounds, and the daemon's peak memory.
#   bench/concurrent-status.sh [build-dir]
#   CONCURRENCY=200 REQUESTS=4000 ROUNDS=3 bench/concurrent-status.sh
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(readlink -f "${1:-${BUILD_DIR:-build}}")
daemon=$build/src/daemon/stashwick-backend
concurrency=${CONCURRENCY:-200}
requests=${REQUESTS:-4000}
rounds=${ROUNDS:-3}
[ -x "$daemon" ] || { echo "concurrent-status.sh: $daemon is not built; skipped"; exit 0; }
command -v ab >/dev/null || { echo "concurrent-status.sh: ab (apache2-utils) not installed; skipped"; exit 0; }

scratch=$(mktemp -d)
daemon_pid=
cleanup() {
  [ -n "$daemon_pid" ] && kill "$daemon_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
export HOME=$scratch XDG_CONFIG_HOME=$scratch/config XDG_DATA_HOME=$scratch/data XDG_CACHE_HOME=$scratch/cache

port=$((20000 + RANDOM % 20000))
url=http://127.0.0.1:$port/api/v1
"$daemon" serve --listen "127.0.0.1:$port" >"$scratch/daemon.log" 2>&1 &
daemon_pid=$!
for _ in $(seq 100); do curl -sf "$url/health" >/dev/null 2>&1 && break; sleep 0.1; done
curl -sf "$url/health" >/dev/null || { echo "concurrent-status.sh: the daemon did not start"; exit 0; }
# A registered account: /status then does all it does for a user.
curl -s -X POST -H 'Content-Type: application/json' -d '{}' "$url/account/register" >/dev/null

p99() {  # p99 <path>: the 99th percentile in ms of one ab run
  ab -k -q -c "$concurrency" -n "$requests" "$url/$1" 2>/dev/null | awk '$1 == "99%" { print $2 }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
health=() status=()
for _ in $(seq "$rounds"); do
  health+=("$(p99 health)")
  status+=("$(p99 status)")
done
h=$(printf '%s\n' "${health[@]}" | median)
s=$(printf '%s\n' "${status[@]}" | median)
peak=$(awk '/VmHWM/ { print $2 }' "/proc/$daemon_pid/status")
echo "$concurrency concurrent callers over kept-alive connections ($requests requests, median of $rounds rounds):"
awk -v h="$h" -v s="$s" -v k="$peak" 'BEGIN {
  printf "  %-34s p99 %5d ms\n", "/health (anchor)", h;
  printf "  %-34s p99 %5d ms  %5.2fx /health  (goal <= 100 ms)  daemon peak %.1f MiB\n",
    "/status", s, (h > 0 ? s / h : 0), k / 1024 }'
