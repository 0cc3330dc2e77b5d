#!/usr/bin/env bash
# A throw-away PostgreSQL 15 catalogue with a streaming standby and automatic
# failover (pg_auto_failover, Debian's postgresql-15-auto-failover), for the
# failover suite: a monitor and two nodes, all on 127.0.0.1, in one folder.
#
#   pg-failover-test-server.sh start DIR     makes the monitor, the primary with
#                                            database "Net" (catalogue schema and
#                                            the logins of pg-test-server.sh, password
#                                            "plumbax") and the standby; prints
#                                            PORTS=<primary>,<standby> and writes it to
#                                            DIR/ports
#   pg-failover-test-server.sh stop DIR      stops every process of the cluster and
#                                            removes DIR
#   pg-failover-test-server.sh primary DIR   prints the port of the node that takes
#                                            writes now
#   pg-failover-test-server.sh kill-primary DIR
#                                            kills the primary's node (its keeper and
#                                            its server) with SIGKILL and prints
#                                            KILLED=<port>
#   pg-failover-test-server.sh wait-primary DIR PORT SECONDS
#                                            waits until the node on PORT takes writes
#                                            and its commits go through
#   pg-failover-test-server.sh rejoin DIR PORT SECONDS
#                                            starts the killed node on PORT again and
#                                            waits until it follows the new primary
#
# Replication is synchronous: the primary's synchronous_standby_names names the
# standby (pg_auto_failover's replication quorum) and synchronous_commit is on,
# so a commit is acknowledged only once the standby has it. When the primary is
# lost the monitor promotes the standby within seconds (its health checks are
# tightened below), and the new primary then takes writes alone until the other
# node rejoins.
#
# The nodes accept the catalogue's logins over TCP with their password; the
# cluster's own roles (the superuser, the monitor's health check, replication)
# are trusted on loopback, as pg_auto_failover sets up. Every process runs as the
# system user "postgres"; each node's processes form a process group of their
# own, so that one node can be killed alone.
set -euo pipefail

PG_BIN=${PG_BIN:-/usr/lib/postgresql/15/bin}
AUTOCTL=${AUTOCTL:-/usr/bin/pg_autoctl}
PG_USER=postgres
PASSWORD=plumbax
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
SCHEMA_DIR="$HERE/../catalogue/schema"
NODES=(node1 node2)

SCRIPT_NAME=pg-failover-test-server
USAGE='start|stop|primary|kill-primary DIR | wait-primary|rejoin DIR PORT SECONDS'
. "$HERE/test-server-common.sh"

# pg_autoctl keeps its configuration, state and pid files under these folders.
as_server_user() {
  runuser -u "$PG_USER" -- env PATH="$PG_BIN:/usr/bin:/bin" HOME="$DIR" \
    XDG_CONFIG_HOME="$DIR/config" XDG_DATA_HOME="$DIR/state" XDG_RUNTIME_DIR="$DIR/run" "$@"
}

free_port() {
  local candidate
  for _ in $(seq 50); do
    candidate=$(( 20000 + (RANDOM * 32768 + RANDOM) % 40000 ))
    port_in_use "$candidate" && continue
    grep -qx "$candidate" "$DIR/taken" 2>/dev/null && continue
    echo "$candidate" >>"$DIR/taken"
    echo "$candidate"
    return 0
  done
  die "no free loopback port found"
}

node_port() {
  cat "$DIR/$1.port"
}

node_of_port() {
  local name
  for name in monitor "${NODES[@]}"; do
    [ -f "$DIR/$name.port" ] && [ "$(node_port "$name")" = "$1" ] && { echo "$name"; return 0; }
  done
  die "no node on port $1 in $DIR"
}

# The pid of a node's pg_autoctl, the leader of its process group.
keeper_pid() {
  local file="$DIR/run/pg_autoctl$DIR/$1/pg_autoctl.pid"
  [ -f "$file" ] && head -n 1 "$file" 2>/dev/null || true
}

alive() {
  [ -n "$1" ] && kill -0 "$1" 2>/dev/null
}

postmaster_pid() {
  local file="$DIR/$1/postmaster.pid"
  [ -f "$file" ] && head -n 1 "$file" 2>/dev/null || true
}

# Runs a node's pg_autoctl in the background, in a session of its own.
run_keeper() {
  local name=$1
  as_server_user setsid --fork "$AUTOCTL" run --pgdata "$DIR/$name" >>"$DIR/$name.log" 2>&1 </dev/null
}

sql() {
  local port=$1 user=$2 database=$3
  shift 3
  "$PG_BIN/psql" -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$port" -U "$user" -d "$database" "$@"
}

# Waits until the server on a port answers a statement.
wait_ready() {
  local port=$1 seconds=$2
  for _ in $(seq $(( seconds * 5 ))); do
    sql "$port" "$PG_USER" postgres -c 'select 1' >/dev/null 2>&1 && return 0
    sleep 0.2
  done
  die "the server on port $port does not answer after ${seconds}s"
}

takes_writes() {
  [ "$(sql "$1" "$PG_USER" postgres -At -c 'select not pg_is_in_recovery()' 2>/dev/null)" = t ]
}

# A node's state as the monitor last heard it from the node.
node_state() {
  sql "$(node_port monitor)" "$PG_USER" pg_auto_failover -At \
    -c "select reportedstate from pgautofailover.node where nodename = '$1'" 2>/dev/null || true
}

# Waits until a node's state, as the monitor reports it, is one of the given.
wait_state() {
  local name=$1 seconds=$2
  shift 2
  local state=""
  for _ in $(seq $(( seconds * 5 ))); do
    state=$(node_state "$name")
    for wanted in "$@"; do
      [ "$state" = "$wanted" ] && return 0
    done
    sleep 0.2
  done
  echo "pg-failover-test-server: $name is \"$state\" after ${seconds}s, not $*" >&2
  return 1
}

show_logs() {
  local name
  for name in monitor "${NODES[@]}"; do
    [ -f "$DIR/$name.log" ] || continue
    echo "---- last lines of $DIR/$name.log ----" >&2
    tail -n 15 "$DIR/$name.log" >&2 || true
  done
}

# Ends one node: its keeper's process group, then a server left without it.
end_node() {
  local name=$1 signal=$2 pid
  pid=$(keeper_pid "$name")
  if alive "$pid"; then
    kill "-$signal" -- "-$pid" 2>/dev/null || true
    for _ in $(seq 100); do alive "$pid" || break; sleep 0.1; done
    alive "$pid" && kill -KILL -- "-$pid" 2>/dev/null || true
  fi
  pid=$(postmaster_pid "$name")
  if alive "$pid" && grep -q postgres "/proc/$pid/cmdline" 2>/dev/null; then
    kill "-$signal" "$pid" 2>/dev/null || true
    for _ in $(seq 100); do alive "$pid" || break; sleep 0.1; done
    alive "$pid" && kill -KILL "$pid" 2>/dev/null || true
  fi
  for _ in $(seq 50); do alive "$pid" || break; sleep 0.1; done
}

# A server killed outright leaves its shared memory segment behind.
remove_shared_memory() {
  local name=$1 line shmid
  [ -f "$DIR/$name/postmaster.pid" ] || return 0
  line=$(sed -n 7p "$DIR/$name/postmaster.pid" 2>/dev/null || true)
  shmid=$(awk '{print $2}' <<<"$line")
  [ -n "$shmid" ] || return 0
  if ipcs -m | awk -v id="$shmid" '$2 == id && $6 == 0 {found = 1} END {exit !found}'; then
    ipcrm -m "$shmid" 2>/dev/null || true
  fi
}

stop_all() {
  local name
  for name in "${NODES[@]}" monitor; do
    [ -d "$DIR/$name" ] || [ -f "$DIR/$name.port" ] || continue
    end_node "$name" TERM
    remove_shared_memory "$name"
  done
}

create_node() {
  local name=$1 port=$2
  as_server_user "$AUTOCTL" create postgres --pgdata "$DIR/$name" --pgport "$port" --pgctl "$PG_BIN/pg_ctl" \
    --hostname 127.0.0.1 --listen 127.0.0.1 --auth trust --no-ssl --name "$name" \
    --monitor "postgres://autoctl_node@127.0.0.1:$(node_port monitor)/pg_auto_failover?sslmode=disable" \
    >>"$DIR/$name.log" 2>&1 || die "pg_autoctl could not create $name"
}

start() {
  [ -x "$PG_BIN/initdb" ] || die "PostgreSQL 15 is not installed (no $PG_BIN/initdb)"
  [ -x "$AUTOCTL" ] || die "pg_auto_failover is not installed (no $AUTOCTL; Debian package postgresql-15-auto-failover)"
  id "$PG_USER" >/dev/null 2>&1 || die "system user $PG_USER does not exist"

  if [ -e "$DIR" ]; then
    stop_all
    rm -rf "$DIR"
  fi
  mkdir -p "$DIR/config" "$DIR/state" "$DIR/run"
  # The servers' sockets are in the system's folder, one per port.
  install -d -o "$PG_USER" -g "$PG_USER" -m 2775 /var/run/postgresql
  chown -R "$PG_USER:" "$DIR"
  chmod 755 "$DIR"

  trap 'status=$?; if [ $status -ne 0 ]; then show_logs; stop_all; fi' EXIT

  # The monitor, with health checks every second: a lost primary is noticed
  # after about two seconds instead of twenty.
  free_port >"$DIR/monitor.port"
  as_server_user "$AUTOCTL" create monitor --pgdata "$DIR/monitor" --pgport "$(node_port monitor)" \
    --pgctl "$PG_BIN/pg_ctl" --hostname 127.0.0.1 --listen 127.0.0.1 --auth trust --no-ssl \
    >>"$DIR/monitor.log" 2>&1 || die "pg_autoctl could not create the monitor"
  cat >>"$DIR/monitor/postgresql.conf" <<'EOF'

# throw-away test monitor: notice a lost node within seconds
pgautofailover.health_check_period = 1000
pgautofailover.health_check_timeout = 1000
pgautofailover.health_check_max_retries = 1
pgautofailover.health_check_retry_delay = 500
pgautofailover.node_considered_unhealthy_timeout = 2000
pgautofailover.primary_demote_timeout = 3000
pgautofailover.startup_grace_period = 1000
EOF
  run_keeper monitor

  # The primary: its settings, logins and catalogue are copied to the standby
  # by the standby's base backup.
  free_port >"$DIR/node1.port"
  free_port >"$DIR/node2.port"
  local primary standby
  primary=$(node_port node1)
  standby=$(node_port node2)
  wait_ready "$(node_port monitor)" 60
  create_node node1 "$primary"
  cat >>"$DIR/node1/postgresql.conf" <<'EOF'

# throw-away test server; commits still wait for the standby
max_connections = 100
fsync = off
checkpoint_completion_target = 0
log_min_messages = warning
log_min_error_statement = panic
EOF
  # The catalogue's logins with their password, before pg_auto_failover's rules.
  sed -i "1i host all velmora,velmora_keeper,velmora_admin 127.0.0.1/32 scram-sha-256" "$DIR/node1/pg_hba.conf"
  run_keeper node1
  wait_state node1 60 single
  wait_ready "$primary" 60

  sql "$primary" "$PG_USER" postgres <<EOF
create role velmora_admin login createrole password '$PASSWORD';
create role velmora login password '$PASSWORD';
create role velmora_keeper login password '$PASSWORD';
create database "Net" owner velmora_admin encoding 'UTF8' template template0;
EOF
  export PGPASSWORD=$PASSWORD
  local file
  for file in postgresql upgrade-postgresql grants-postgresql grants-maintainer-postgresql; do
    sql "$primary" velmora_admin Net -1 -f "$SCHEMA_DIR/$file.sql" 2>>"$DIR/schema.log" ||
      die "loading $file.sql failed"
  done
  sql "$primary" velmora_admin Net -c 'grant velmora_upkeep to velmora_keeper'
  sql "$primary" "$PG_USER" postgres -c 'revoke connect, temporary on database postgres, template1 from public' \
    -c 'grant connect on database postgres to pgautofailover_monitor'
  sql "$primary" "$PG_USER" Net -c 'revoke execute on function lo_creat(integer), lo_create(oid), lo_from_bytea(oid, bytea) from public'
  # The standby's base backup starts from a checkpoint; one now leaves it little to write.
  sql "$primary" "$PG_USER" postgres -c checkpoint

  create_node node2 "$standby"
  run_keeper node2
  wait_state node2 120 secondary
  wait_state node1 60 primary

  # A commit waits for the standby.
  local names
  names=$(sql "$primary" "$PG_USER" postgres -At -c 'show synchronous_standby_names')
  [ -n "$names" ] || die "the primary does not replicate synchronously"
  sql "$primary" velmora Net -c 'select count(*) from Net' >/dev/null ||
    die "the program's login cannot reach the catalogue on port $primary"

  trap - EXIT
  echo "$primary,$standby" >"$DIR/ports"
  echo "PORTS=$primary,$standby"
}

stop() {
  [ -e "$DIR" ] || return 0
  stop_all
  local name
  for name in "${NODES[@]}" monitor; do
    alive "$(postmaster_pid "$name")" && die "the server of $name in $DIR does not stop"
  done
  rm -rf "$DIR"
}

primary() {
  local name
  for name in "${NODES[@]}"; do
    if takes_writes "$(node_port "$name")"; then
      node_port "$name"
      return 0
    fi
  done
  die "no node takes writes"
}

kill_primary() {
  local port name
  port=$(primary)
  name=$(node_of_port "$port")
  end_node "$name" KILL
  echo "KILLED=$port"
}

# A promoted standby holds its commits (synchronous_standby_names still names
# a standby) until the monitor has given up the old primary and moved the node
# on to wait_primary: only then do writes go through.
wait_primary() {
  local port=$1 seconds=$2 name
  name=$(node_of_port "$port")
  for _ in $(seq $(( seconds * 10 ))); do
    case "$(node_state "$name")" in
      wait_primary | primary) takes_writes "$port" && return 0 ;;
    esac
    sleep 0.1
  done
  show_logs
  die "the node on port $port takes no writes after ${seconds}s"
}

rejoin() {
  local port=$1 seconds=$2 name
  name=$(node_of_port "$port")
  alive "$(keeper_pid "$name")" && die "$name is running"
  remove_shared_memory "$name"
  rm -f "$DIR/$name/postmaster.pid"
  run_keeper "$name"
  wait_state "$name" "$seconds" secondary || { show_logs; die "$name did not rejoin"; }
}

[ $# -ge 2 ] || usage
[ "$(id -u)" -eq 0 ] || die "run as root: the cluster runs as the system user $PG_USER"
DIR=$(absolute "$2")
DIR=${DIR%/}
[ -n "$DIR" ] && [ "$DIR" != / ] || die "refusing folder '$2'"
case "$1" in
  start) [ $# -eq 2 ] || usage; start ;;
  stop) [ $# -eq 2 ] || usage; stop ;;
  primary) [ $# -eq 2 ] || usage; primary ;;
  kill-primary) [ $# -eq 2 ] || usage; kill_primary ;;
  wait-primary) [ $# -eq 4 ] || usage; wait_primary "$3" "$4" ;;
  rejoin) [ $# -eq 4 ] || usage; rejoin "$3" "$4" ;;
  *) usage ;;
esac
