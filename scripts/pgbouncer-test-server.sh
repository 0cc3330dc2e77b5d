#!/usr/bin/env bash
# A throw-away PgBouncer in transaction pooling mode, listening on 127.0.0.1
# only, in front of the PostgreSQL test server of scripts/pg-test-server.sh:
# what a deployment puts between a great many installations and the one
# catalogue server. Every transaction (every statement of the program, which
# opens none of its own) may run on another server connection.
#
#   pgbouncer-test-server.sh start DIR PG-DIR [POOL-SIZE [MAX-CLIENTS]]
#          starts the pooler on a free loopback port for database "Net" of the
#          server whose folder is PG-DIR; at most POOL-SIZE (default 4) server
#          connections per login, at most MAX-CLIENTS (default 1000) clients;
#          prints PORT=<n> on stdout and writes it to DIR/port
#   pgbouncer-test-server.sh stop DIR
#          stops the pooler and removes DIR
#
# The logins and the password are those of pg-test-server.sh. The pooler runs
# as the system user "postgres" (it refuses to run as root).
set -euo pipefail

SCRIPT_NAME=pgbouncer-test-server
USAGE='start DIR PG-DIR [POOL-SIZE [MAX-CLIENTS]] | stop DIR'
. "$(dirname "${BASH_SOURCE[0]}")/test-server-common.sh"

RUN_USER=postgres
PASSWORD=plumbax
LOGINS=(velmora velmora_keeper velmora_admin)

pooler_pid() {
  local pid
  pid=$(cat "$DIR/pgbouncer.pid" 2>/dev/null || true)
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null && grep -q pgbouncer "/proc/$pid/cmdline" 2>/dev/null; then
    printf '%s\n' "$pid"
  fi
}

stop_pooler() {
  local pid
  pid=$(pooler_pid)
  [ -n "$pid" ] || return 0
  kill -INT "$pid" 2>/dev/null || true
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null || true
}

write_config() {
  local port=$1
  cat >"$DIR/pgbouncer.ini" <<EOF
[databases]
Net = host=127.0.0.1 port=$PG_PORT dbname=Net

[pgbouncer]
listen_addr = 127.0.0.1
listen_port = $port
unix_socket_dir =
auth_type = scram-sha-256
auth_file = $DIR/userlist.txt
pool_mode = transaction
default_pool_size = $POOL_SIZE
min_pool_size = 0
reserve_pool_size = 0
max_client_conn = $MAX_CLIENTS
max_db_connections = 0
server_reset_query =
server_lifetime = 3600
server_idle_timeout = 600
logfile = $DIR/pgbouncer.log
pidfile = $DIR/pgbouncer.pid
log_connections = 0
log_disconnections = 0
EOF
}

start() {
  command -v pgbouncer >/dev/null || die "pgbouncer is not installed"
  id "$RUN_USER" >/dev/null 2>&1 || die "system user $RUN_USER does not exist"
  PG_PORT=$(cat "$PG_DIR/port" 2>/dev/null) || die "no PostgreSQL test server in $PG_DIR"

  if [ -e "$DIR" ]; then
    stop_pooler
    rm -rf "$DIR"
  fi
  mkdir -p "$DIR"
  : >"$DIR/userlist.txt"
  for login in "${LOGINS[@]}"; do
    printf '"%s" "%s"\n' "$login" "$PASSWORD" >>"$DIR/userlist.txt"
  done
  chown -R "$RUN_USER:" "$DIR"
  chmod 700 "$DIR"
  chmod 600 "$DIR/userlist.txt"

  local port="" attempt candidate
  for attempt in $(seq 20); do
    candidate=$(( 20000 + (RANDOM * 32768 + RANDOM) % 40000 ))
    port_in_use "$candidate" && continue
    write_config "$candidate"
    chown "$RUN_USER:" "$DIR/pgbouncer.ini"
    rm -f "$DIR/pgbouncer.pid"
    (ulimit -n 4096 2>/dev/null || true; runuser -u "$RUN_USER" -- pgbouncer -d -q "$DIR/pgbouncer.ini") || true
    for _ in $(seq 100); do
      port_in_use "$candidate" && [ -n "$(pooler_pid)" ] && break
      sleep 0.05
    done
    if port_in_use "$candidate" && [ -n "$(pooler_pid)" ]; then
      port=$candidate
      break
    fi
    stop_pooler
  done
  if [ -z "$port" ]; then
    tail -n 20 "$DIR/pgbouncer.log" >&2 2>/dev/null || true
    die "the pooler did not start"
  fi
  printf '%s\n' "$port" >"$DIR/port"
  chmod 755 "$DIR"

  # The program's login must reach the catalogue through the pooler.
  if ! PGPASSWORD=$PASSWORD psql -X -q -h 127.0.0.1 -p "$port" -U velmora -d Net \
       -c 'select count(*) from Net' >/dev/null; then
    tail -n 20 "$DIR/pgbouncer.log" >&2 2>/dev/null || true
    stop_pooler
    die "the program's login cannot reach the catalogue through the pooler on port $port"
  fi
  echo "PORT=$port"
}

stop() {
  [ -e "$DIR" ] || return 0
  stop_pooler
  [ -z "$(pooler_pid)" ] || die "the pooler in $DIR does not stop"
  rm -rf "$DIR"
}

[ $# -ge 2 ] || usage
[ "$(id -u)" -eq 0 ] || die "run as root: the pooler is started as the system user $RUN_USER"
DIR=$(absolute "$2")
DIR=${DIR%/}
[ -n "$DIR" ] && [ "$DIR" != / ] || die "refusing folder '$2'"
case "$1" in
  start)
    [ $# -ge 3 ] && [ $# -le 5 ] || usage
    PG_DIR=$(absolute "$3")
    POOL_SIZE=${4:-4}
    MAX_CLIENTS=${5:-1000}
    start
    ;;
  stop)
    [ $# -eq 2 ] || usage
    stop
    ;;
  *) usage ;;
esac
