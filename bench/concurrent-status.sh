#!/usr/bin/env bash
# 200 callers asking the reference daemon's /status at once over kept-alive connections,
# against /health (which does no work) on the same daemon in the same run: p99 of each
# (goal: /status p99 <= 100 ms), medians of interleaved rounds, and the daemon's peak memory.
#   bench/concurrent-status.sh [build-dir]
#   CONCURRENCY=200 REQUESTS=4000 ROUNDS=3 bench/concurrent-status.sh
set -euo pipefail
cd "$(dirname "$0")/.."
concurrency=${CONCURRENCY:-200}
requests=${REQUESTS:-4000}
rounds=${ROUNDS:-3}
source bench/lib/daemon.sh
bench_init concurrent-status.sh "${1:-}"
bench_needs "$BACKEND" ab
daemon_start

# A registered account: /status then does all it does for a user.
api POST /account/register '{}' >/dev/null

p99() {  # p99 <path>: the 99th percentile in ms of one ab run
  ab -k -q -c "$concurrency" -n "$requests" "$url/api/v1/$1" 2>/dev/null | awk '$1 == "99%" { print $2 }'
}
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
