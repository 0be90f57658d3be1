#!/usr/bin/env bash
# `stashwick status` on the reference daemon against curl fetching the same
# replies over one connection, measured in the same run (goal: <= 1.1x curl).
#   bench/status.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${RUNS:-100}
source bench/lib/daemon.sh
bench_init status.sh "${1:-}"
bench_needs "$CLI" "$BACKEND" hyperfine
daemon_start

curl_cmd="curl -s -o /dev/null -o /dev/null -o /dev/null -o /dev/null -o /dev/null"
for path in health status status/tor status/server account; do curl_cmd+=" $url/api/v1/$path"; done
csv=$work/times.csv
hyperfine --shell=none --warmup 10 --runs "$runs" --style none --export-csv "$csv" \
  "$curl_cmd" "$CLI --backend-url $url status" >/dev/null 2>&1
{ read -r _; read -r curl_line; read -r cli_line; } <"$csv"
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
read -r -a curl_argv <<<"$curl_cmd"
curl_kib=$(peak "${curl_argv[@]}")
cli_kib=$(peak "$CLI" --backend-url "$url" status)
awk -F, -v c="$curl_line" -v s="$cli_line" -v ck="$curl_kib" -v sk="$cli_kib" 'BEGIN {
  split(c, a, ","); split(s, b, ",");
  printf "status on the reference daemon (%s, hyperfine means):\n", "5 GETs on one connection";
  printf "  %-34s %7.1f ms                peak %5.1f MiB\n", "curl, same 5 GETs (anchor)", a[2] * 1000, ck / 1024;
  printf "  %-34s %7.1f ms  %5.2fx curl  peak %5.1f MiB\n", "stashwick status", b[2] * 1000, b[2] / a[2], sk / 1024 }'
