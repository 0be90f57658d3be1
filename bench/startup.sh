#!/usr/bin/env bash
# Start-up cost of whole stashwick processes, measured against /bin/true:
# mean wall time over repeated runs (hyperfine, else a timing loop) and peak
# resident memory (GNU time). Targets: within 2 ms of /bin/true, under 10 MiB.
# With valgrind installed it also counts the instructions each run executes
# (callgrind, dynamic loader included): unlike wall time, that count does not
# move with the machine's load, so it is the figure to compare across changes.
#
#   bench/startup.sh [path/to/stashwick]
#   RUNS=500 bench/startup.sh        more runs for steadier figures
#   STRICT=1 bench/startup.sh        exit 1 when a target is missed
#   INSTRUCTIONS=0 bench/startup.sh  skip the instruction counts
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${1:-${BUILD_DIR:-build}/src/cli/stashwick}
runs=${RUNS:-200}
[ -x "$bin" ] || { echo "startup.sh: $bin is not an executable; build it first" >&2; exit 1; }
bin=$(readlink -f "$bin")

# No user configuration may change what is measured: `help status` reads it.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME=$scratch XDG_CONFIG_HOME=$scratch/.config
unset STASHWICK_BACKEND_URL NO_COLOR

names=("true" "--version" "--help" "help status")
commands=("/bin/true" "$bin --version" "$bin --help" "$bin help status")

declare -A mean_ms
if command -v hyperfine >/dev/null; then
  csv=$scratch/times.csv
  hyperfine --shell=none --warmup 20 --runs "$runs" --style none --export-csv "$csv" \
    "${commands[@]}" >/dev/null 2>&1
  # Columns: command,mean,stddev,median,user,system,min,max (seconds).
  i=0
  while IFS=, read -r _ mean _; do
    mean_ms[${names[$i]}]=$(awk -v s="$mean" 'BEGIN { printf "%.3f", s * 1000 }')
    i=$((i + 1))
  done < <(tail -n +2 "$csv")
  method="hyperfine, $runs runs each after 20 warm-up runs"
else
  for i in "${!commands[@]}"; do
    read -r -a argv <<<"${commands[$i]}"
    for _ in $(seq 20); do "${argv[@]}" >/dev/null 2>&1 || true; done
    start=$(date +%s%N)
    for _ in $(seq "$runs"); do "${argv[@]}" >/dev/null 2>&1 || true; done
    end=$(date +%s%N)
    mean_ms[${names[$i]}]=$(awk -v a="$start" -v b="$end" -v n="$runs" \
      'BEGIN { printf "%.3f", (b - a) / n / 1e6 }')
  done
  method="timing loop (hyperfine not found), $runs runs each"
fi

# Peak resident set size in KiB: the largest of a few runs.
peak_kib() {
  local best=0 kib
  read -r -a argv <<<"$1"
  for _ in 1 2 3 4 5; do
    kib=$(/usr/bin/time -f %M "${argv[@]}" 2>&1 >/dev/null | tail -1)
    [ "$kib" -gt "$best" ] && best=$kib
  done
  echo "$best"
}

# Instructions of one run, as callgrind counts them.
instructions() {
  local argv
  read -r -a argv <<<"$1"
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "${argv[@]}" 2>&1 >/dev/null |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
count_instructions=0
[ "${INSTRUCTIONS:-1}" != 0 ] && command -v valgrind >/dev/null && count_instructions=1

echo "stashwick start-up ($method)"
printf '%-14s %10s %12s %8s %12s %14s\n' "run" "mean ms" "over true" "ratio" "peak KiB" "instructions"
base=${mean_ms[true]}
missed=0
for i in "${!commands[@]}"; do
  name=${names[$i]}
  ms=${mean_ms[$name]}
  if [ -x /usr/bin/time ]; then kib=$(peak_kib "${commands[$i]}"); else kib="n/a"; fi
  if [ "$count_instructions" = 1 ]; then ir=$(instructions "${commands[$i]}"); else ir="n/a"; fi
  read -r over ratio < <(awk -v m="$ms" -v b="$base" \
    'BEGIN { printf "%+.3f %.2f\n", m - b, (b > 0 ? m / b : 0) }')
  verdict=""
  if [ "$name" != "true" ]; then
    awk -v o="$over" 'BEGIN { exit !(o > 2.0) }' && { verdict+=" time>2ms"; missed=1; }
    if [ "$kib" != "n/a" ] && [ "$kib" -ge 10240 ]; then verdict+=" mem>=10MiB"; missed=1; fi
  fi
  printf '%-14s %10s %12s %7sx %12s %14s%s\n' "$name" "$ms" "$over" "$ratio" "$kib" "$ir" "$verdict"
done
if [ "$missed" -eq 0 ]; then echo "targets met (<= 2 ms over /bin/true, < 10 MiB)"; else echo "targets missed"; fi
[ "${STRICT:-0}" = 1 ] && [ "$missed" -ne 0 ] && exit 1
exit 0
