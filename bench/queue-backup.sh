#!/usr/bin/env bash
# A burst of backup requests at the reference daemon's job queue: 5,000 POST /backup/start
# over 32 kept-alive connections while one backup runs (held, so that the queue is what is
# measured, not restic), twice:
#   - identical requests: they join the one waiting backup (one job, whatever the count);
#   - requests that differ (a tag of their own): at most 100 wait, the rest get 429 QUEUE_FULL.
# For each: the time for the burst and per request, the answers by status, how many jobs it
# added, and how many times the daemon wrote its state file meanwhile (the job table is written
# once per batch of changes, not once per job).
# A benchmark, not a test: it prints figures and fails only when something does not work.
#
#   bench/queue-backup.sh [build-dir]
#   BENCH_QUEUE_REQUESTS=5000 BENCH_QUEUE_CONNECTIONS=32 (defaults)
set -euo pipefail
requests=${BENCH_QUEUE_REQUESTS:-5000}
connections=${BENCH_QUEUE_CONNECTIONS:-32}
source "$(dirname "$0")/lib/daemon.sh"
bench_init queue-backup "${1:-}"
bench_needs restic curl jq python3 "$BACKEND"
data_dir=$XDG_DATA_HOME/stashwick

# restic as the daemon runs it, except that a backup waits while $work/hold exists: the first
# backup of the burst stays running, and every later one waits in the queue.
real_restic=$(command -v restic)
cat >"$work/restic" <<EOF
#!/bin/sh
for arg; do
  if [ "\$arg" = backup ]; then
    while [ -e "$work/hold" ]; do sleep 0.05; done
    break
  fi
done
exec "$real_restic" "\$@"
EOF
chmod +x "$work/restic"
bench_at_exit 'rm -f "$work/hold"'

daemon_start --restic "$work/restic"
api POST /account/register '{}' >/dev/null
mkdir -p "$HOME/docs"
printf 'some data\n' >"$HOME/docs/a.txt"

# Counts the state file's writes (each is a rename onto state.json) until told to stop.
python3 - "$data_dir" "$work/writes" <<'EOF' &
import ctypes, os, select, signal, struct, sys
folder, out = sys.argv[1], sys.argv[2]
libc = ctypes.CDLL(None, use_errno=True)
fd = libc.inotify_init1(os.O_NONBLOCK)
IN_MOVED_TO = 0x80
if fd < 0 or libc.inotify_add_watch(fd, folder.encode(), IN_MOVED_TO) < 0:
    sys.exit("inotify: " + os.strerror(ctypes.get_errno()))
count = 0
def report(*_):
    with open(out, "w") as f:
        f.write("%d\n" % count)
signal.signal(signal.SIGUSR1, report)
signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
open(out + ".ready", "w").close()
while True:
    try:
        ready, _, _ = select.select([fd], [], [], 1)
    except InterruptedError:
        continue
    if not ready:
        continue
    data = os.read(fd, 65536)
    at = 0
    while at < len(data):
        _, _, _, size = struct.unpack_from("iIII", data, at)
        name = data[at + 16 : at + 16 + size].rstrip(b"\0")
        if name == b"state.json":
            count += 1
        at += 16 + size
EOF
watch_pid=$!
bench_at_exit 'kill "$watch_pid" 2>/dev/null; wait "$watch_pid" 2>/dev/null'
for _ in $(seq 1 100); do [ -e "$work/writes.ready" ] && break; sleep 0.05; done
writes() {
  rm -f "$work/writes"
  kill -USR1 "$watch_pid"
  for _ in $(seq 1 100); do [ -s "$work/writes" ] && break; sleep 0.02; done
  cat "$work/writes"
}

# burst <label> <distinct 0|1>: the requests, then one line of figures.
burst() {
  local label=$1 distinct=$2 before after jobs_before jobs_after
  jobs_before=$(api GET /jobs | jq length)
  before=$(writes)
  python3 - "$url/api/v1/backup/start" "$HOME/docs" "$requests" "$connections" "$distinct" \
    >"$work/burst.out" <<'EOF'
import collections, http.client, json, sys, threading, time, urllib.parse
url, folder, count, conns, distinct = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5] == "1"
target = urllib.parse.urlsplit(url)
statuses = collections.Counter()
ids = set()
lock = threading.Lock()
def worker(first):
    c = http.client.HTTPConnection(target.hostname, target.port, timeout=120)
    for i in range(first, count, conns):
        body = {"paths": [folder]}
        if distinct:
            body["tags"] = {"burst": str(i)}
        c.request("POST", target.path, json.dumps(body), {"Content-Type": "application/json"})
        r = c.getresponse()
        reply = r.read()
        with lock:
            statuses[r.status] += 1
            if r.status == 200:
                ids.add(json.loads(reply).get("job_id") or json.loads(reply).get("id"))
    c.close()
start = time.monotonic()
threads = [threading.Thread(target=worker, args=(k,)) for k in range(conns)]
for t in threads: t.start()
for t in threads: t.join()
took = time.monotonic() - start
print("%.3f %s %d" % (took, ",".join("%d:%d" % kv for kv in sorted(statuses.items())), len(ids)))
EOF
  after=$(writes)
  jobs_after=$(api GET /jobs | jq length)
  read -r took answers ids <"$work/burst.out"
  awk -v label="$label" -v n="$requests" -v t="$took" -v a="$answers" -v ids="$ids" \
    -v w=$((after - before)) -v j=$((jobs_after - jobs_before)) 'BEGIN {
    printf "  %-32s %6.2f s  %6.3f ms/request  answers %s  job ids %d  jobs added %d  state writes %d\n",
      label, t, t * 1000 / n, a, ids, j, w }'
}

touch "$work/hold"
echo "queue-backup: $requests POST /backup/start over $connections connections, one backup held running:"
burst "identical requests (join)" 0
burst "distinct requests (cap 100)" 1
pending=$(api GET '/jobs?status=pending' | jq length)
echo "  waiting jobs at the end: $pending (cap 100)"
rm -f "$work/hold"
