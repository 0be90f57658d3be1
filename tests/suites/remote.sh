#!/usr/bin/env bash
# Backups that leave the machine: a repository server in a network namespace of its own
# (rclone serve restic --private-repos with per-user passwords, over HTTP and HTTPS with a
# self-signed certificate, and an SFTP server), two client namespaces each with its own
# daemon, key and command line. Namespaces, addresses and processes are made here and
# removed at the end; nothing leaves the namespaces (private addresses, no routes out).
#
#   BUILD_DIR=build-dir bash tests/suites/remote.sh      (as root; skipped otherwise)
#   KEEP_WORK=1 ...                                      keeps the work directory for a look
# Ends with "N passed, N failed".
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath -m -- "${BUILD_DIR:-$root/build}")
CLI=$build/src/cli/stashwick
BACKEND=$build/src/daemon/stashwick-backend

source "$root/tests/system/lib.sh"
[ -x "$CLI" ] || skip "stashwick was not built in $build"
[ -x "$BACKEND" ] || skip "stashwick-backend was not built in $build"
for tool in restic rclone htpasswd openssl ip curl jq cmp ssh ssh-keygen; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/bootstrap installs it)"
done
[ -x /usr/sbin/sshd ] || skip "sshd is not installed (scripts/bootstrap installs openssh-server)"
[ "$(id -u)" -eq 0 ] || skip "network namespaces need root (ip netns); run as root to include this suite"

work=$(mktemp -d "${TMPDIR:-/tmp}/stashwick-remote.XXXXXX")
source "$root/tests/system/remote-lib.sh"
finish() {
  net_cleanup
  if [ -n "${KEEP_WORK:-}" ]; then echo "work dir kept: $work"; else rm -rf "$work"; fi
}
trap finish EXIT
trap 'exit 130' INT TERM

if ! net_setup 2; then
  net_cleanup
  rm -rf "$work"
  trap - EXIT
  skip "network namespaces cannot be made here (ip netns add failed)"
fi

# Passwords with characters a URL must encode, different for each user.
PW_ALICE="al:ce@p%ss-$RANDOM$RANDOM"
PW_BOB="b/b#p?ss-$RANDOM$RANDOM"
htpasswd -B -b -c "$SERVER_DIR/htpasswd" alice "$PW_ALICE" >/dev/null 2>&1
htpasswd -B -b "$SERVER_DIR/htpasswd" bob "$PW_BOB" >/dev/null 2>&1
printf '%s\n' "$PW_ALICE" >"$work/alice.pw"
printf '%s\n' "$PW_BOB" >"$work/bob.pw"
# A password as it would look inside a URL.
urlencoded() { jq -rn --arg s "$1" '$s | @uri'; }
# no_secret [grep options] <file...>: none of them holds either password, plain or
# URL-encoded.
no_secret() {
  local s
  for s in "$PW_ALICE" "$PW_BOB" "$(urlencoded "$PW_ALICE")" "$(urlencoded "$PW_BOB")"; do
    grep -qF "$@" -e "$s" 2>/dev/null && return 1
  done
  return 0
}

HTTP1="rest:http://$(server_ip 1):8000"
HTTPS2="rest:https://$(server_ip 2):8443"

echo "== namespaces and servers"
check "client namespaces have no route beyond the server" \
  eval '! ip netns exec "$(client_ns 1)" ip route get 1.1.1.1 >/dev/null 2>&1 &&
    ! ip netns exec "$(client_ns 2)" ip route get "$(server_ip 1)" >/dev/null 2>&1'
check "REST server answers over HTTP" rest_start http 8000
check "REST server answers over HTTPS with its own certificate" rest_start https 8443
check "REST server refuses a request without credentials" \
  eval '[ "$(in_client 1 curl -s -o /dev/null -w "%{http_code}" "http://$(server_ip 1):8000/alice/config")" = 401 ]'

# The SFTP server: key login only, for the keys of the two clients.
ssh-keygen -q -t ed25519 -N '' -f "$SERVER_DIR/ssh_host_ed25519_key"
mkdir -p /run/sshd "$SERVER_DIR/sftp"
cat >"$SERVER_DIR/sshd_config" <<EOF
Port 22
ListenAddress 0.0.0.0
HostKey $SERVER_DIR/ssh_host_ed25519_key
AuthorizedKeysFile $SERVER_DIR/authorized_keys
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
UsePAM no
StrictModes no
PidFile $SERVER_DIR/sshd.pid
Subsystem sftp internal-sftp
EOF

echo "== two clients, each with its own daemon, key and private repository"
big=$work/big
mkdir -p "$big"
for part in 1 2 3; do head -c 16M /dev/urandom >"$big/part-$part.bin"; done
for n in 1 2; do
  dir=$(client_dir "$n")
  check "client $n: daemon starts in its namespace" client_start "$n"
  check "client $n: init registers the account" \
    eval 'swc '"$n"' init --yes --key-output "'"$dir"'/key.pem" >"'"$dir"'/init.out" 2>&1'
  check "client $n: advanced mode (no retention run after each backup)" \
    eval 'swc '"$n"' mode advanced --yes >/dev/null 2>&1'
  ssh-keygen -q -t ed25519 -N '' -f "$dir/home/.ssh/id_ed25519"
  cat "$dir/home/.ssh/id_ed25519.pub" >>"$SERVER_DIR/authorized_keys"
  echo "$(server_ip "$n") $(cut -d' ' -f1,2 "$SERVER_DIR/ssh_host_ed25519_key.pub")" \
    >"$dir/home/.ssh/known_hosts"
  # Different folders with different content.
  mkdir -p "$dir/home/folder-$n/nested"
  make_sample "$dir/home/folder-$n"
  head -c 300000 /dev/urandom >"$dir/home/folder-$n/nested/client-$n.bin"
done

# --- wrong password, untrusted certificate: clear errors, nothing changed -----------------
swc 1 repository set "$HTTP1/alice/" --user alice --password-file - \
  >"$work/wrong.out" 2>&1 <<<"not-the-password-$RANDOM"
rc=$?
check "client 1: a wrong password is refused" test "$rc" -ne 0
check "client 1: ... with the server's reason" grep -qE "401|Unauthorized" "$work/wrong.out"
check "client 1: ... and the location stays local" \
  eval '[ "$(swc 1 --json repository | jq -r .kind)" = local ]'

swc 2 repository set "$HTTPS2/bob/" --user bob --password-file "$work/bob.pw" \
  >"$work/untrusted.out" 2>&1
rc=$?
check "client 2: an untrusted certificate is refused" test "$rc" -ne 0
check "client 2: ... saying so" grep -qiE "certificate|x509" "$work/untrusted.out"
check "client 2: ... and the location stays local" \
  eval '[ "$(swc 2 --json repository | jq -r .kind)" = local ]'

# --- the private repositories -------------------------------------------------------------
check "client 1: repository set over HTTP creates alice's repository" \
  eval 'swc 1 repository set "$HTTP1/alice/" --user alice --password-file "$work/alice.pw" \
    >"$work/set1.out" 2>&1'
check "client 2: repository set over HTTPS with --cacert creates bob's repository" \
  eval 'swc 2 repository set "$HTTPS2/bob/" --user bob --password-file - \
    --cacert "$SERVER_DIR/cert.pem" <"$work/bob.pw" >"$work/set2.out" 2>&1'
check "the server holds one repository per user" \
  eval '[ -f "$SERVER_DIR/repos/alice/config" ] && [ -f "$SERVER_DIR/repos/bob/config" ]'
swc 1 --json repository >"$work/show1.json" 2>&1
check "client 1: repository shows the REST server with the password as ***" \
  eval 'jq -e --arg l "$HTTP1/alice/" ".kind == \"rest\" and .has_password and .username == \"alice\" and
    .location == (\$l | sub(\"http://\"; \"http://alice:***@\"))" "$work/show1.json" >/dev/null'
swc 2 --json repository >"$work/show2.json" 2>&1
check "client 2: repository shows the trusted certificate" \
  eval 'jq -e ".kind == \"rest\" and .cacert" "$work/show2.json" >/dev/null'

for n in 1 2; do
  dir=$(client_dir "$n")
  check "client $n: backup to the server completes" \
    eval 'swc '"$n"' backup "'"$dir"'/home/folder-'"$n"'" >"'"$dir"'/backup.out" 2>&1'
  check "client $n: restore from the server completes" \
    eval 'swc '"$n"' restore latest --target "'"$dir"'/restored" >"'"$dir"'/restore.out" 2>&1'
  check "client $n: restored files are byte-for-byte the originals" \
    eval 'same_tree "'"$dir"'/home/folder-'"$n"'" "'"$dir"'/restored'"$dir"'/home/folder-'"$n"'" &&
      cmp -s "'"$dir"'/home/folder-'"$n"'/nested/client-'"$n"'.bin" \
        "'"$dir"'/restored'"$dir"'/home/folder-'"$n"'/nested/client-'"$n"'.bin"'
done
check "client 1 sees only its own snapshot" \
  eval '[ "$(swc 1 --json snapshots | jq -r "[.[].paths[]] | join(\",\")")" = "$(client_dir 1)/home/folder-1" ]'
check "client 2 sees only its own snapshot" \
  eval '[ "$(swc 2 --json snapshots | jq -r "[.[].paths[]] | join(\",\")")" = "$(client_dir 2)/home/folder-2" ]'
check "alice cannot read bob's repository on the server" \
  eval 'code=$(in_client 1 curl -s -o /dev/null -w "%{http_code}" -u "alice:$PW_ALICE" \
    "http://$(server_ip 1):8000/bob/config"); [ "$code" != 200 ] && [ "$code" != 000 ]'
check "client 1 cannot switch to bob's repository with alice's password" \
  eval '! swc 1 repository set "$HTTP1/bob/" --user alice --password-file "$work/alice.pw" \
    >"$work/cross.out" 2>&1 && [ "$(swc 1 --json repository | jq -r .location)" = "$(jq -r .location "$work/show1.json")" ]'
check "client 2 cannot open alice's repository with bob's password" \
  eval '! swc 2 repository set "$HTTPS2/alice/" --user bob --password-file "$work/bob.pw" \
    >"$work/cross2.out" 2>&1'

# --- credentials that stop working: the job fails saying why, and nothing is lost ----------
echo "== refused at backup time"
printf 'not-the-password\n' >"$work/wrong.pw"
config_before=$(cat "$SERVER_DIR/repos/alice/config" "$SERVER_DIR/repos/bob/config" | sha256sum)
swc 1 repository set "$HTTP1/alice/" --user alice --password-file "$work/wrong.pw" --no-create \
  >/dev/null 2>&1
swc 1 backup "$(client_dir 1)/home/folder-1" >"$work/backup-401.out" 2>&1
rc=$?
check "client 1: a backup with a password the server refuses fails" test "$rc" -ne 0
check "client 1: ... saying the server refused it" grep -qE "401 Unauthorized" "$work/backup-401.out"
swc 2 repository set "$HTTPS2/bob/" --user bob --password-file "$work/bob.pw" --no-cacert \
  --no-create >/dev/null 2>&1
swc 2 backup "$(client_dir 2)/home/folder-2" >"$work/backup-x509.out" 2>&1
rc=$?
check "client 2: a backup to a server whose certificate is no longer trusted fails" test "$rc" -ne 0
check "client 2: ... saying so" grep -qE "x509: certificate signed by unknown authority" \
  "$work/backup-x509.out"
check "neither refused backup made a new repository" \
  eval '[ "$(cat "$SERVER_DIR/repos/alice/config" "$SERVER_DIR/repos/bob/config" | sha256sum)" = "$config_before" ]'
swc 1 repository set "$HTTP1/alice/" --user alice --password-file "$work/alice.pw" >/dev/null 2>&1
swc 2 repository set "$HTTPS2/bob/" --user bob --password-file "$work/bob.pw" \
  --cacert "$SERVER_DIR/cert.pem" >/dev/null 2>&1
check "client 1: with the right password again, its snapshot is still there" \
  eval '[ "$(swc 1 --json snapshots | jq length)" = 1 ]'
check "client 2: with the certificate trusted again, its snapshot is still there" \
  eval '[ "$(swc 2 --json snapshots | jq length)" = 1 ]'

# --- the server goes away in the middle of a backup ---------------------------------------
echo "== server down mid-backup"
cp -a "$big" "$(client_dir 1)/home/big"
job=$(capi 1 POST /backup/start "{\"paths\": [\"$(client_dir 1)/home/big\"]}" | jq -r '.id // empty')
check "client 1: a large backup starts" test -n "$job"
# The restic of this backup (its command line names the folder), once it runs.
backup_restic() {
  local p
  for p in $(ip netns pids "$(client_ns 1)"); do
    tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null | grep -q "restic.* backup .*/home/big" &&
      { echo "$p"; return 0; }
  done
  return 1
}
# restic holds its lock in the repository while it works: the backup is under way. It is held
# still while the server goes away, so that it cannot finish first.
check "client 1: the backup is under way on the server" \
  wait_for 60 eval 'restic_pid=$(backup_restic) &&
    ls "$SERVER_DIR/repos/alice/locks" 2>/dev/null | grep -q .'
kill -STOP "$restic_pid" 2>/dev/null
for p in $(ip netns pids "$(client_ns 1)"); do
  tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null
  echo
done >"$work/command-lines.txt"
check "restic runs for the backup, with no password on any command line" \
  eval 'grep -q "restic.* backup" "$work/command-lines.txt" && no_secret "$work/command-lines.txt"'
rest_stop 8000 KILL
kill -CONT "$restic_pid" 2>/dev/null
# restic retries each failed request for about a minute before giving up.
final=$(wait_job 1 "$job" 600)
echo "$final" >"$work/down-job.json"
check "client 1: the backup job fails" eval '[ "$(jq -r .status <<<"$final")" = failed ]'
echo "     status: $(jq -r .status <<<"$final" 2>/dev/null)"
check "client 1: ... with a clear reason" \
  eval 'jq -r .error <<<"$final" | grep -qF "the repository server cannot be reached: dial tcp"'
echo "     reason: $(jq -r .error <<<"$final" | head -c 300)"
check "client 1: the job's record holds no password" no_secret "$work/down-job.json"
check "REST server comes back" rest_start http 8000
check "client 1: check passes on the repository afterwards" \
  eval 'swc 1 check >"$work/check.out" 2>&1'
check "client 1: the next backup succeeds" \
  eval 'swc 1 backup "$(client_dir 1)/home/big" >"$work/backup-again.out" 2>&1'
check "client 1: the large tree restores byte-for-byte" \
  eval 'swc 1 restore latest --target "$work/restored-big" >/dev/null 2>&1 &&
    same_tree "$big" "$work/restored-big$(client_dir 1)/home/big"'

# --- SFTP ----------------------------------------------------------------------------------
echo "== SFTP"
ip netns exec "$NS_SERVER" /usr/sbin/sshd -D -e -f "$SERVER_DIR/sshd_config" \
  >>"$SERVER_DIR/sshd.log" 2>&1 &
disown $!
check "SFTP server starts" wait_for 20 eval '[ -s "$SERVER_DIR/sshd.pid" ]'
user=$(id -un)
check "client 1: repository set sftp: creates the repository with key login" \
  eval 'swc 1 repository set "sftp:$user@$(server_ip 1):$SERVER_DIR/sftp/client1" \
    >"$work/sftp-set.out" 2>&1 && [ -f "$SERVER_DIR/sftp/client1/config" ]'
check "client 1: backup over SFTP completes" \
  eval 'swc 1 backup "$(client_dir 1)/home/folder-1" >"$work/sftp-backup.out" 2>&1'
check "client 1: restore over SFTP is byte-for-byte" \
  eval 'swc 1 restore latest --target "$work/sftp-restored" >/dev/null 2>&1 &&
    same_tree "$(client_dir 1)/home/folder-1" "$work/sftp-restored$(client_dir 1)/home/folder-1"'

# --- secrets -------------------------------------------------------------------------------
for n in 1 2; do
  dir=$(client_dir "$n")
  swc "$n" --json jobs >"$dir/jobs.json" 2>&1
  capi "$n" GET /status >"$dir/status.json"
  # The daemon's 0600 state file is where the credentials live; nothing else may hold them.
  check "client $n: no password in replies, logs or outputs" \
    eval 'no_secret -r --exclude=state.json "$dir" "$work"/*.out "$work"/*.json'
  check "client $n: the state file holding the credentials is 0600" \
    eval '[ "$(stat -c %a "$dir/data/stashwick/state.json")" = 600 ]'
done

summary
