#!/usr/bin/env bash
# `stashwick status` on the reference daemon against curl fetching the same
# replies over one connection, measured in the same run (goal: <= 1.1x curl).
#   bench/status.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(readlink -f "${1:-${BUILD_DIR:-build}}")
bin=$build/src/cli/stashwick
daemon=$build/src/daemon/stashwick-backend
runs=${RUNS:-100}
for tool in "$bin" "$daemon"; do
  [ -x "$tool" ] || { echo "status.sh: $tool is not built; skipped"; exit 0; }
done
command -v hyperfine >/dev/null || { echo "status.sh: hyperfine not installed; skipped"; exit 0; }

scratch=$(mktemp -d)
daemon_pid=
cleanup() {
  [ -n "$daemon_pid" ] && kill "$daemon_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
export HOME=$scratch XDG_CONFIG_HOME=$scratch/config XDG_DATA_HOME=$scratch/data
unset STASHWICK_BACKEND_URL NO_COLOR

port=$((20000 + RANDOM % 20000))
url=http://127.0.0.1:$port
"$daemon" serve --listen "127.0.0.1:$port" --data-dir "$scratch/data" \
  --config-dir "$scratch/config" >"$scratch/daemon.log" 2>&1 &
daemon_pid=$!
for _ in $(seq 100); do
  curl -sf "$url/api/v1/health" >/dev/null 2>&1 && break
  sleep 0.1
done
curl -sf "$url/api/v1/health" >/dev/null || { echo "status.sh: the daemon did not start"; exit 0; }

curl_cmd="curl -s -o /dev/null -o /dev/null -o /dev/null -o /dev/null -o /dev/null"
for path in health status status/tor status/server account; do curl_cmd+=" $url/api/v1/$path"; done
csv=$scratch/times.csv
hyperfine --shell=none --warmup 10 --runs "$runs" --style none --export-csv "$csv" \
  "$curl_cmd" "$bin --backend-url $url status" >/dev/null 2>&1
{ read -r _; read -r curl_line; read -r cli_line; } <"$csv"
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
read -r -a curl_argv <<<"$curl_cmd"
curl_kib=$(peak "${curl_argv[@]}")
cli_kib=$(peak "$bin" --backend-url "$url" status)
awk -F, -v c="$curl_line" -v s="$cli_line" -v ck="$curl_kib" -v sk="$cli_kib" 'BEGIN {
  split(c, a, ","); split(s, b, ",");
  printf "status on the reference daemon (%s, hyperfine means):\n", "5 GETs on one connection";
  printf "  %-34s %7.1f ms                peak %5.1f MiB\n", "curl, same 5 GETs (anchor)", a[2] * 1000, ck / 1024;
  printf "  %-34s %7.1f ms  %5.2fx curl  peak %5.1f MiB\n", "stashwick status", b[2] * 1000, b[2] / a[2], sk / 1024 }'
