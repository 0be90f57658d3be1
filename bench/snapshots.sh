#!/usr/bin/env bash
# Whole-process figures for long snapshot lists, each as a ratio to an anchor
# measured in the same run: `stashwick snapshots --json` and the table against
# `jq .` on the same reply (goal: at most 0.5x its time, peak memory at most 2x
# the reply's size), plus a million-snapshot list. Medians of interleaved runs.
#
#   bench/snapshots.sh [build-dir]
#   COUNT=100000 RUNS=5 bench/snapshots.sh
set -euo pipefail
cd "$(dirname "$0")/.."
count=${COUNT:-100000}
runs=${RUNS:-5}
source bench/lib/daemon.sh
bench_init snapshots.sh "${1:-}"
server=$build/bench/bench_reply_server
bench_needs "$CLI" "$server" jq
pids=()
bench_at_exit 'for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done'

# A reply shaped like the daemon's: 64-character ids, one to three paths, tags.
make_reply() {
  awk -v n="$1" 'BEGIN {
    srand(7); printf "[";
    for (i = 0; i < n; i++) {
      id = sprintf("%08x%056d", i * 2654435761 % 4294967296, i);
      t = 1700000000 + int(rand() * 50000000);
      stamp = strftime("%Y-%m-%dT%H:%M:%S", t, 1) sprintf(".%09dZ", int(rand() * 1e9));
      paths = "\"/home/user/documents/project-" (i % 97) "\"";
      if (i % 3 == 0) paths = paths ",\"/etc\",\"/var/lib/data/" (i % 13) "\"";
      tags = (i % 2 == 0) ? ",\"tags\":{\"daily\":\"true\",\"host\":\"h" (i % 5) "\"}" : "";
      printf "%s{\"id\":\"%s\",\"time\":\"%s\",\"hostname\":\"host-%d\",\"paths\":[%s]%s,\"size\":%d}",
        (i ? "," : ""), id, stamp, i % 7, paths, tags, int(rand() * 1e10);
    }
    printf "]";
  }'
}

serve() {  # serve <reply-file>: starts the stand-in, sets $url
  local portfile=$work/port.$RANDOM
  "$server" "$portfile" "$1" >/dev/null 2>&1 &
  pids+=($!)
  wait_for 10 test -s "$portfile" || { echo "snapshots.sh: the reply server did not start"; exit 1; }
  url="http://127.0.0.1:$(cat "$portfile")"
}

# Median wall seconds and the largest peak RSS (KiB) of `runs` runs of a command.
measure() {
  local -a times=() peaks=()
  local out
  for _ in $(seq "$runs"); do
    /usr/bin/time -o "$work/time" -f "%e %M" "$@" >/dev/null 2>&1 || true
    out=$(tail -1 "$work/time")
    times+=("${out% *}")
    peaks+=("${out#* }")
  done
  local median peak
  median=$(printf '%s\n' "${times[@]}" | median)
  peak=$(printf '%s\n' "${peaks[@]}" | sort -g | tail -1)
  echo "$median $peak"
}

row() {  # row <name> <seconds> <peak-kib> <anchor-seconds> <reply-bytes>
  awk -v n="$1" -v s="$2" -v k="$3" -v a="$4" -v b="$5" 'BEGIN {
    printf "  %-34s %7.2f s  %5.2fx jq   peak %6.1f MiB = %4.2fx reply\n",
      n, s, (a > 0 ? s / a : 0), k / 1024, k * 1024 / b }'
}

run_size() {
  local n=$1 reply=$work/reply-$1.json
  make_reply "$n" >"$reply"
  local bytes
  bytes=$(stat -c %s "$reply")
  serve "$reply"
  echo "$n snapshots, reply $(awk -v b="$bytes" 'BEGIN { printf "%.1f", b / 1048576 }') MiB ($runs runs each, medians):"
  read -r jq_s jq_k < <(measure jq . "$reply")
  read -r json_s json_k < <(measure "$CLI" --backend-url "$url" snapshots --json)
  read -r table_s table_k < <(measure "$CLI" --backend-url "$url" snapshots --no-color)
  row "jq . (anchor)" "$jq_s" "$jq_k" "$jq_s" "$bytes"
  row "stashwick snapshots --json" "$json_s" "$json_k" "$jq_s" "$bytes"
  row "stashwick snapshots (table)" "$table_s" "$table_k" "$jq_s" "$bytes"
}

echo "snapshot lists (goal: <= 0.5x jq time, peak <= 2x reply)"
run_size "$count"
if [ "${MILLION:-1}" = 1 ]; then
  runs=${MILLION_RUNS:-1}
  run_size 1000000
fi
