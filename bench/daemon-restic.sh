#!/usr/bin/env bash
# The reference daemon against restic run directly, on one generated tree, in one run:
#   - backup (first and incremental) and restore through the daemon's API vs `restic` direct,
#     printed as medians and as the ratio daemon / direct (goal: <= 1.05); below each, the
#     daemon's own part of the job (its time beyond the restic run it made), which does not
#     move with restic's run-to-run spread, and restic direct plus that part / restic direct;
#   - the listing of a snapshot's top folder (GET /snapshots/{id}/files) on a snapshot of
#     BENCH_LIST_FILES files (goal: < 1 s).
# A benchmark, not a test: it prints figures and fails only when something does not work.
# BENCH_LIST=0 leaves the listing out.
#
#   bench/daemon-restic.sh [build-dir]
#   BENCH_FILES=20000 BENCH_MB=1100 BENCH_ROUNDS=3 BENCH_LIST_FILES=100000 (defaults below)
set -euo pipefail
files=${BENCH_FILES:-20000}
megabytes=${BENCH_MB:-1100}
rounds=${BENCH_ROUNDS:-3}
list_files=${BENCH_LIST_FILES:-100000}
source "$(dirname "$0")/lib/daemon.sh"
bench_init daemon-restic "${1:-}"
bench_needs restic curl jq python3 "$BACKEND"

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

# restic, timed: both sides run it through this wrapper, which notes how long each run took, so
# that the daemon's own time (a job's time less the restic run it made) shows apart from
# restic's run-to-run spread; the wrapper's start-up is paid on both sides alike.
mkdir -p "$work/timing"
restic_log=$work/restic-runs
cat >"$work/timing/restic" <<WRAPPER
#!/usr/bin/env bash
start=\$EPOCHREALTIME
$(command -v restic) "\$@"
status=\$?
echo "\$start \$EPOCHREALTIME \$*" >>"$restic_log"
exit \$status
WRAPPER
chmod +x "$work/timing/restic"
PATH=$work/timing:$PATH daemon_start
api POST /account/register '{}' >/dev/null
api PUT /mode '{"mode": "advanced", "acknowledge": true}' >/dev/null # no prune after each backup

# One python process starts each job and follows it on the daemon's event stream, which ends
# the moment the job does, and times restic run directly the same way: no polling interval and
# no process start-up of curl or jq is counted on either side, only what restic and the daemon
# do. Both sides run restic with the same options (the daemon's: --cache-dir, --json for a
# backup, progress at 2 lines a second).
cat >"$work/timed.py" <<'PYEOF'
import json, os, resource, subprocess, sys, time, urllib.request
url, runs = sys.argv[1], os.environ["RESTIC_RUNS"]
def call(method, path, body=None):
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request(url + "/api/v1" + path, data=data, method=method,
                                 headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=3600) as r:
        return json.loads(r.read())
def restic_seconds(since, command):
    # How long the runs of `restic <command>` noted since that offset of the log took.
    total = 0.0
    if not os.path.exists(runs):
        return total
    with open(runs) as f:
        f.seek(since)
        for line in f:
            begin, end, *args = line.split()
            if command in args:
                total += float(end) - float(begin)
    return total
def job(path, body):
    start = time.monotonic()
    job_id = call("POST", path, body)["id"]
    with urllib.request.urlopen(url + "/api/v1/jobs/%s/progress" % job_id, timeout=3600) as r:
        for _ in r:
            pass
    elapsed = time.monotonic() - start
    done = call("GET", "/jobs/" + job_id)
    if done["status"] != "completed":
        sys.exit("job %s ended %s: %s" % (job_id, done["status"], done.get("error")))
    return elapsed, done
def direct(argv):
    start = time.monotonic()
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL,
                   env=dict(os.environ, RESTIC_PROGRESS_FPS="2"))
    return time.monotonic() - start
what = sys.argv[2]
since = os.path.getsize(runs) if os.path.exists(runs) else 0
if what == "job":
    elapsed, done = job(sys.argv[3], json.loads(sys.argv[4]))
    command = "backup" if sys.argv[3].startswith("/backup") else "restore"
    print("%.3f %.3f" % (elapsed, restic_seconds(since, command)))
else:
    elapsed = direct(sys.argv[3:])
    command = "backup" if "backup" in sys.argv[3:] else "restore"
    print("%.3f %.3f %d" % (elapsed, restic_seconds(since, command),
                            resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss))
PYEOF
export RESTIC_RUNS=$restic_log
# timed_job <path> <body>: "<seconds> <seconds of the restic run it made>"
timed_job() { python3 "$work/timed.py" "$url" job "$1" "$2"; }
# timed_direct <restic arguments...>: "<seconds> <seconds restic ran>"
timed_direct() {
  local out
  out=$(python3 "$work/timed.py" "$url" direct "$work/timing/restic" --cache-dir="$direct_cache" "$@")
  echo "${out##* }" >>"$work/direct-peaks"  # runs in a subshell: the file keeps it
  echo "${out% *}"
}
job() {  # job <path> <body>: runs a job to its end; prints the job's reply
  local id
  id=$(api POST "$1" "$2" | jq -r '.id // empty')
  [ -n "$id" ] || { echo "could not start $1" >&2; return 1; }
  curl -sS -N -m 3600 "$url/api/v1/jobs/$id/progress" >/dev/null
  api GET "/jobs/$id"
}

export RESTIC_REPOSITORY=$work/direct-repo RESTIC_PASSWORD=bench-password
restic init -q
direct_cache=$work/direct-cache
backup_body=$(jq -nc --arg p "$tree" '{paths: [$p]}')

# pair <name> <daemon command...> -- <direct command...>: one daemon run and one direct run,
# the order alternating between rounds, with written data flushed before each. Prints
# "<daemon s> <the daemon's own s> <direct s>": the daemon's own part is what its job took
# beyond its restic run, less what the direct run took beyond restic's (starting a process and
# the timing wrapper, alike on both sides).
round=0
pair() {
  local d r
  sync
  if ((round % 2 == 0)); then
    d=$(timed_job "$1" "$2"); sync; r=$(timed_direct "${@:3}")
  else
    r=$(timed_direct "${@:3}"); sync; d=$(timed_job "$1" "$2")
  fi
  round=$((round + 1))
  echo "$d $r" | awk '{ printf "%.3f %.3f %.3f\n", $1, ($1 - $2) - ($3 - $4), $3 }'
}

# Each figure: the daemon's job against restic run directly; below it, the daemon's own part
# of the job (its time less the restic run it made), and restic direct plus that part against
# restic direct.
printf '%-34s %10s %10s %7s\n' "figure (median of runs)" "daemon s" "restic s" "ratio"
report() {
  printf '%-34s %10.2f %10.2f %7.2f\n' "$1" "$2" "$4" "$(echo "$2 / $4" | bc -l)"
  printf '%-34s %10.3f %10s %7.3f\n' "  of which the daemon's own" "$3" "" \
    "$(echo "($4 + $3) / $4" | bc -l)"
}

read -r d_first o_first r_first < <(pair /backup/start "$backup_body" backup --json -- "$tree")
report "first backup" "$d_first" "$o_first" "$r_first"

d_times=() o_times=() r_times=()
for _ in $(seq 1 "$rounds"); do
  touch_tree "$tree"
  read -r d o r < <(pair /backup/start "$backup_body" backup --json -- "$tree")
  d_times+=("$d") o_times+=("$o") r_times+=("$r")
done
report "backup after 10% changed" "$(printf '%s\n' "${d_times[@]}" | median)" \
  "$(printf '%s\n' "${o_times[@]}" | median)" "$(printf '%s\n' "${r_times[@]}" | median)"

snapshot=$(api GET /snapshots | jq -r '.[0].id')
direct_snapshot=$(restic --cache-dir="$direct_cache" snapshots --json latest | jq -r '.[0].id')
d_times=() o_times=() r_times=()
for i in $(seq 1 "$rounds"); do
  read -r d o r < <(pair /restore/start "$(jq -nc --arg s "$snapshot" --arg t "$work/restore-d$i" \
    '{snapshot_id: $s, target: $t}')" restore --target="$work/restore-r$i" -- "$direct_snapshot")
  d_times+=("$d") o_times+=("$o") r_times+=("$r")
  rm -rf "$work/restore-d$i" "$work/restore-r$i"
done
report "restore" "$(printf '%s\n' "${d_times[@]}" | median)" \
  "$(printf '%s\n' "${o_times[@]}" | median)" "$(printf '%s\n' "${r_times[@]}" | median)"
awk -v d="$(awk '/VmHWM/ { print $2 }' "/proc/$daemon_pid/status")" -v r="$(sort -g "$work/direct-peaks" | tail -1)" 'BEGIN {
  printf "%-34s daemon %.1f MiB (restic it runs not counted), restic direct %.1f MiB\n",
    "peak memory", d / 1024, r / 1024 }'

if [ "${BENCH_LIST:-1}" = 0 ]; then exit 0; fi
# Listing a large snapshot's top folder.
echo
echo "daemon-restic: generating $list_files empty files for the listing"
make_empty_tree "$work/many" "$list_files"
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
