# shellcheck shell=bash
# Machines of their own for repository-server tests (sourced by tests/suites/remote.sh and
# bench/remote.sh): network namespaces made here, one "server" and any number of "clients",
# each client joined to the server by a veth pair with private addresses and no route
# anywhere else. Needs root, iproute2, rclone, openssl and curl; the caller sets $work (a
# scratch directory) and $BACKEND / $CLI (the built programs).
#
#   net_setup 2                      # server + clients 1 and 2, or non-zero when impossible
#   rest_start http 8000             # rclone serve restic --private-repos in the server
#   client_start 1                   # client 1's own daemon (own HOME, XDG dirs, key, port)
#   in_client 1 "$CLI" status        # anything in client 1's namespace and environment
#   net_cleanup                      # every process in the namespaces, then the namespaces

net_tag=sw$$
NS_SERVER=${net_tag}srv
SERVER_DIR=$work/server
net_clients=0

# The server's address as client n sees it, and the client's own.
server_ip() { echo "10.231.$1.1"; }
client_ip() { echo "10.231.$1.2"; }
client_ns() { echo "${net_tag}c$1"; }

# net_setup <clients>: the namespaces, their loopbacks and the veth pairs.
net_setup() {
  local n ns
  ip netns add "$NS_SERVER" 2>/dev/null || return 1
  ip -n "$NS_SERVER" link set lo up || return 1
  mkdir -p "$SERVER_DIR/repos"
  for n in $(seq 1 "$1"); do
    ns=$(client_ns "$n")
    ip netns add "$ns" || return 1
    net_clients=$n
    ip -n "$ns" link set lo up || return 1
    ip link add "${net_tag}s$n" netns "$NS_SERVER" type veth peer name "${net_tag}c$n" netns "$ns" ||
      return 1
    ip -n "$NS_SERVER" addr add "$(server_ip "$n")/24" dev "${net_tag}s$n" || return 1
    ip -n "$ns" addr add "$(client_ip "$n")/24" dev "${net_tag}c$n" || return 1
    ip -n "$NS_SERVER" link set "${net_tag}s$n" up || return 1
    ip -n "$ns" link set "${net_tag}c$n" up || return 1
  done
}

# Every process still running in one of our namespaces is ended (they are ours: nothing
# else can enter them), then the namespaces go.
net_cleanup() {
  local ns pids n
  local all=("$NS_SERVER")
  for n in $(seq 1 "$net_clients"); do all+=("$(client_ns "$n")"); done
  for ns in "${all[@]}"; do
    pids=$(ip netns pids "$ns" 2>/dev/null)
    [ -n "$pids" ] && kill $pids 2>/dev/null
  done
  for ns in "${all[@]}"; do
    wait_for 10 eval "[ -z \"\$(ip netns pids $ns 2>/dev/null)\" ]" || {
      pids=$(ip netns pids "$ns" 2>/dev/null)
      [ -n "$pids" ] && kill -KILL $pids 2>/dev/null
    }
    ip netns del "$ns" 2>/dev/null
  done
}

in_server() { ip netns exec "$NS_SERVER" "$@"; }

# A self-signed certificate for every server address, made once.
make_certificate() {
  local n names=""
  [ -f "$SERVER_DIR/cert.pem" ] && return 0
  for n in $(seq 1 "$net_clients"); do names+="${names:+,}IP:$(server_ip "$n")"; done
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
    -subj "/CN=stashwick test repository server" -addext "subjectAltName=$names" \
    -keyout "$SERVER_DIR/key.pem" -out "$SERVER_DIR/cert.pem" >/dev/null 2>&1
}

# rest_start <http|https> <port>: the REST server on every server address, each user in
# their own repository below $SERVER_DIR/repos (--private-repos) with the users and
# passwords of $SERVER_DIR/htpasswd (or none when it does not exist). Sets REST_PID_<port>.
rest_start() {
  local scheme=$1 port=$2 args=(serve restic --private-repos --addr "0.0.0.0:$2")
  [ -f "$SERVER_DIR/htpasswd" ] && args+=(--htpasswd "$SERVER_DIR/htpasswd")
  if [ "$scheme" = https ]; then
    make_certificate || return 1
    args+=(--cert "$SERVER_DIR/cert.pem" --key "$SERVER_DIR/key.pem")
  fi
  # (ip netns exec execs rclone, so $! is rclone itself.)
  ip netns exec "$NS_SERVER" rclone "${args[@]}" "$SERVER_DIR/repos" \
    >>"$SERVER_DIR/rest-$port.log" 2>&1 &
  local pid=$!
  disown "$pid"
  printf -v "REST_PID_$port" '%s' "$pid"
  # Up once it answers at all (401 without credentials).
  wait_for 20 eval "in_server curl -sk -o /dev/null -m 2 $scheme://127.0.0.1:$port/ ||
    ! kill -0 $pid 2>/dev/null" && kill -0 "$pid" 2>/dev/null
}

# rest_stop <port> [signal]
rest_stop() {
  local var=REST_PID_$1
  local pid=${!var:-}
  [ -n "$pid" ] || return 0
  kill "-${2:-TERM}" "$pid" 2>/dev/null
  wait_for 20 eval "! kill -0 $pid 2>/dev/null"
}

# client_dir <n>: the throw-away home of client n.
client_dir() { echo "$work/client$1"; }

# in_client <n> <command...>: runs in client n's namespace with its HOME and XDG dirs.
in_client() {
  local n=$1 dir
  dir=$(client_dir "$n")
  shift
  ip netns exec "$(client_ns "$n")" env HOME="$dir/home" XDG_CONFIG_HOME="$dir/config" \
    XDG_DATA_HOME="$dir/data" XDG_CACHE_HOME="$dir/cache" NO_COLOR=1 "$@"
}

# client_start <n>: client n's daemon on a loopback port of its own namespace (client_url n).
# Its home folder is also mounted over the login user's real home inside the daemon's own mount
# namespace, as ssh (restic's SFTP transport) reads ~/.ssh from there, not from $HOME.
client_start() {
  local n=$1 dir real_home port=
  dir=$(client_dir "$n")
  real_home=$(getent passwd "$(id -un)" | cut -d: -f6)
  mkdir -p "$dir/home/.ssh" "$dir/config" "$dir/data" "$dir/cache"
  chmod 700 "$dir/home/.ssh"
  ip netns exec "$(client_ns "$n")" env HOME="$real_home" XDG_CONFIG_HOME="$dir/config" \
    XDG_DATA_HOME="$dir/data" XDG_CACHE_HOME="$dir/cache" \
    bash -c 'mount --bind "$1" "$2" && exec "$3" serve --listen 127.0.0.1:0' _ \
    "$dir/home" "$real_home" "$BACKEND" >"$dir/daemon.log" 2>&1 &
  local pid=$!
  disown "$pid"
  printf -v "DAEMON_PID_$n" '%s' "$pid"
  wait_for 20 eval 'port=$(listening_port "$dir/daemon.log" 0); [ -n "$port" ] || ! kill -0 $pid 2>/dev/null' &&
    [ -n "$port" ] || return 1
  printf -v "CLIENT_PORT_$n" '%s' "$port"
  wait_for 20 eval "in_client $n curl -fs -m 2 -o /dev/null $(client_url "$n")/api/v1/health ||
    ! kill -0 $pid 2>/dev/null" && kill -0 "$pid" 2>/dev/null
}

# client_url <n>: where client n's daemon answers, inside its namespace.
client_url() {
  local var=CLIENT_PORT_$1
  echo "http://127.0.0.1:${!var}"
}

# The command line of client n.
swc() {
  local n=$1
  shift
  in_client "$n" "$CLI" --backend-url "$(client_url "$n")" "$@"
}

# capi <n> <method> <path> [json body]: one request to client n's daemon; prints the body.
capi() {
  local n=$1 args=(-sS -m 30 -X "$2" "$(client_url "$1")/api/v1$3")
  [ $# -ge 4 ] && args+=(-H 'Content-Type: application/json' --data-binary "$4")
  in_client "$n" curl "${args[@]}"
}

# wait_job <n> <job id> <seconds>: until the job has ended; prints its final record.
wait_job() {
  local n=$1 id=$2 status
  wait_for "$3" eval 'status=$(capi '"$n"' GET /jobs/'"$id"' | jq -r .status 2>/dev/null);
    case $status in completed | failed | cancelled) ;; *) false ;; esac'
  capi "$n" GET "/jobs/$id"
}
