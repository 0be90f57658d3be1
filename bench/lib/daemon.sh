# shellcheck shell=bash
# What the benchmarks share: a throw-away home, skipping when something is missing, and the
# reference daemon started for the run the way the system tests start it (tests/system/lib.sh:
# its own HOME and XDG dirs, a loopback port of its own, up once it answers /health).
# Source it, then:
#
#   bench_init <name> [build dir]  messages start with "<name>: "; $build is the build directory
#                                  (the argument, else $BUILD_DIR, else build/), $BACKEND and $CLI
#                                  the programs in it (unless set already); $work is a new scratch
#                                  directory; HOME and the XDG dirs (exported) lie below it.
#                                  On exit the daemon is stopped and $work removed.
#   bench_needs <tool|path>...     skips the benchmark (exit 0) when a tool is not installed or a
#                                  program (a path) was not built
#   bench_at_exit <command>        one more thing to do on exit (a string to eval), before $work goes
#   daemon_start [serve options]   $BACKEND serve on a port of its own; returns once it answers
#                                  /health, exits when it does not start. Sets $url
#                                  (http://127.0.0.1:<port>) and $daemon_pid. Started again after
#                                  daemon_stop it keeps its port. Its log: $DAEMON_LOG
#   daemon_stop                    stops it (TERM) and waits until it has gone
#   api <method> <path> [json]     one request to its API (10 minutes at most); prints the body
#   wait_for <seconds> <command...>  polls the condition until it holds or time runs out
#   now, median, timed <command...>, make_tree <dir> <files> <MiB>, make_empty_tree <dir> <files>

bench_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source "$bench_root/tests/system/lib.sh"

bench_name=bench
work=
url=
daemon_pid=
bench_exit_steps=()
API_TIMEOUT=600

bench_init() {
  bench_name=$1
  build=$(realpath -m -- "${2:-${BUILD_DIR:-$bench_root/build}}")
  BACKEND=${BACKEND:-$build/src/daemon/stashwick-backend}
  CLI=${CLI:-$build/src/cli/stashwick}
  work=$(mktemp -d "${TMPDIR:-/tmp}/stashwick-bench-${1%.sh}.XXXXXX")
  trap bench_finish EXIT
  trap 'exit 130' INT TERM
  new_env daemon
  unset STASHWICK_BACKEND_URL NO_COLOR
}

bench_at_exit() { bench_exit_steps+=("$1"); }

bench_finish() {
  set +e
  local step
  for step in "${bench_exit_steps[@]}"; do eval "$step"; done
  sys_cleanup
  [ -n "$work" ] && rm -rf "$work"
  return 0
}

bench_needs() {
  local what
  for what in "$@"; do
    if [[ $what == */* ]]; then
      [ -x "$what" ] || { echo "$bench_name: $what is not built; skipped"; exit 0; }
    else
      command -v "$what" >/dev/null || { echo "$bench_name: $what is not installed; skipped"; exit 0; }
    fi
  done
}

daemon_start() {
  start_daemon "$@" || exit 1
  url=$DAEMON_URL
  daemon_pid=$DAEMON_PID
}

daemon_stop() {
  stop_daemon || { echo "$bench_name: the daemon did not stop" >&2; exit 1; }
  daemon_pid=
}

now() { date +%s.%N; }
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
# timed <command...>: the command's wall seconds (its output dropped).
timed() {
  local t0 t1
  t0=$(now)
  "$@" >/dev/null
  t1=$(now)
  echo "$t1 - $t0" | bc -l
}

# make_empty_tree <dir> <files>: that many empty files in 20 x 100 folders (top??/mid???/).
make_empty_tree() {
  python3 - "$1" "$2" <<'PYEOF'
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    d = os.path.join(root, "top%02d" % (i % 20), "mid%03d" % ((i // 20) % 100))
    os.makedirs(d, exist_ok=True)
    open(os.path.join(d, "file%07d" % i), "w").close()
PYEOF
}

# make_tree <dir> <files> <MiB>: that many files of incompressible data, in folders of 100.
make_tree() {
  python3 - "$1" "$2" "$3" <<'PYEOF'
import os, sys
root, count, mib = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
size = (mib << 20) // max(count, 1)
for i in range(count):
    d = os.path.join(root, "d%04d" % (i // 100))
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "f%06d.bin" % i), "wb") as f:
        f.write(os.urandom(size))
PYEOF
}
