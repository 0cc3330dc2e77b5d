#!/usr/bin/env bash
# A throw-away SQL Server-compatible catalogue server for the integration
# suites, on 127.0.0.1 only, built on the test server script named by
# VELMORA_SQLSERVER_TEST_SERVER (default: the repository's own,
# tests/sqlserver/test-server.sh).
#
#   sqlserver-test-server.sh start DIR [COLLATION]
#                      starts a server on a free loopback port with that server
#                      collation (default sql_latin1_general_cp1_ci_as), creates
#                      database "Net", loads catalogue/schema/sqlserver.sql,
#                      upgrade-sqlserver.sql, grants-sqlserver.sql and
#                      grants-maintainer-sqlserver.sql the way a maintainer
#                      does (with tsql),
#                      creates the logins below; prints PORT=<n> and writes it
#                      to DIR/port, the sysadmin login to DIR/admin
#   sqlserver-test-server.sh stop DIR     stops the server and removes DIR
#   sqlserver-test-server.sh halt DIR     stops the server, keeps its data and port
#   sqlserver-test-server.sh resume DIR   starts a halted server on the same port
#   sqlserver-test-server.sh owner-rights DIR
#                      gives the triggers and procedures of dbo their owner's
#                      rights (see below), after a catalogue was made anew
#                      (velmora-admin init, or the README's recipe)
#
# Logins, with the program's password "plumbax":
#   velmora         the program's login, in role velmora_program
#   velmora_keeper  a maintainer's login, in role velmora_upkeep
#   velmora_admin   a sysadmin, for test fixtures
#
# The test server does not support DENY: when @@version names it, the grants
# file's "deny" lines are left out (and only then). Nor does it support a
# procedure's "with execute as owner": there the clause is left out and the
# procedure is given its owner's rights underneath (emulate_ownership_chaining).
#
# Exit status 77 and one line "SQL Server test server not found at PATH" when
# the test server script is missing: the suites then report themselves skipped.
set -euo pipefail

SCRIPT_NAME=sqlserver-test-server
USAGE='start DIR [COLLATION] | stop DIR | halt DIR | resume DIR | owner-rights DIR'
. "$(dirname "${BASH_SOURCE[0]}")/test-server-common.sh"

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
SERVER=${VELMORA_SQLSERVER_TEST_SERVER:-$HERE/../tests/sqlserver/test-server.sh}
SCHEMA="$HERE/../catalogue/schema/sqlserver.sql"
UPGRADE="$HERE/../catalogue/schema/upgrade-sqlserver.sql"
GRANTS="$HERE/../catalogue/schema/grants-sqlserver.sql"
MAINTAINER_GRANTS="$HERE/../catalogue/schema/grants-maintainer-sqlserver.sql"
PASSWORD=plumbax
SKIPPED=77

require_server_script() {
  if [ ! -f "$SERVER" ]; then
    echo "SQL Server test server not found at $SERVER"
    exit $SKIPPED
  fi
}

admin_value() {
  sed -n "s/^$1=//p" "$DIR/admin"
}

# Runs T-SQL from stdin with tsql as LOGIN/PASSWORD; fails on any error
# message of severity 11 or more, showing it.
tsql_as() {
  local login=$1 password=$2 database=${3:-}
  local output errors status=0
  errors=$(mktemp)
  output=$(TDSVER=7.4 tsql -H 127.0.0.1 -p "$(cat "$DIR/port")" -U "$login" -P "$password" \
             ${database:+-D "$database"} -o q 2>"$errors") || status=$?
  if [ $status -ne 0 ] || grep -qE '^Msg [0-9]+ \(severity (1[1-9]|2[0-9])' "$errors"; then
    cat "$errors" >&2
    rm -f "$errors"
    return 1
  fi
  rm -f "$errors"
  printf '%s\n' "$output"
}

as_admin() {
  tsql_as "$(admin_value LOGIN)" "$(admin_value PASSWORD)" "$@"
}

# One unpacked engine for every server of this build: the test server script
# unpacks into DIR/engine unless it is there already, so a hard-linked copy
# of a shared unpacking saves a few seconds and some disk per server.
seed_engine() {
  local cache tarball
  cache=$(dirname "$DIR")/.sqlserver-engine
  tarball=$(dirname "$SERVER")/$(sed -n 's/^TARBALL=\$HERE\///p' "$SERVER" | head -n 1)
  [ -f "$tarball" ] || return 0
  mkdir -p "$cache"
  (
    flock 9
    if [ ! -x "$cache/engine/babelfish/bin/postgres" ] || [ "$tarball" -nt "$cache/engine" ]; then
      rm -rf "$cache/engine"
      mkdir -p "$cache/engine"
      tar -xJf "$tarball" -C "$cache/engine"
    fi
  ) 9>"$cache/lock"
  mkdir -p "$DIR/server"
  cp -al "$cache/engine" "$DIR/server/engine"
}

launch() {
  local port=$1 collation=$2
  bash "$SERVER" start "$DIR/server" "$port" "$collation" >"$DIR/launch.log" 2>&1
}

start() {
  local collation=${1:-sql_latin1_general_cp1_ci_as}
  require_server_script
  command -v tsql >/dev/null || die "tsql is not installed (Debian package freetds-bin)"
  local file
  for file in "$SCHEMA" "$UPGRADE" "$GRANTS" "$MAINTAINER_GRANTS"; do
    [ -r "$file" ] || die "$file not found"
  done

  if [ -e "$DIR" ]; then
    stop
  fi
  mkdir -p "$DIR"
  chmod 755 "$DIR"
  seed_engine

  trap 'status=$?; if [ $status -ne 0 ]; then stop_server || true; fi' EXIT
  local port="" candidate
  for _ in $(seq 8); do
    candidate=$(( 20000 + (RANDOM * 32768 + RANDOM) % 40000 ))
    port_in_use "$candidate" && continue
    port_in_use $(( candidate + 1 )) && continue
    if launch "$candidate" "$collation"; then
      port=$candidate
      break
    fi
    stop_server || true
    grep -qE 'could not bind|Address already in use|is not listening' "$DIR/launch.log" || {
      cat "$DIR/launch.log" >&2
      die "the test server did not start"
    }
  done
  [ -n "$port" ] || { cat "$DIR/launch.log" >&2; die "no free loopback port found"; }
  printf '%s\n' "$port" >"$DIR/port"
  grep -E '^(LOGIN|PASSWORD)=' "$DIR/launch.log" >"$DIR/admin"
  printf 'COLLATION=%s\n' "$collation" >>"$DIR/admin"

  load_catalogue

  # The program's login must reach the catalogue with its own password.
  printf 'select count(*) from Net\ngo\n' | tsql_as velmora "$PASSWORD" Net >/dev/null ||
    die "the program's login cannot reach the catalogue on port $port"

  trap - EXIT
  echo "PORT=$port"
}

# What a maintainer does on a new server: the database, the logins, then the
# schema and the grants as they stand in catalogue/schema/.
load_catalogue() {
  local version keep_deny=1
  version=$(printf 'select @@version\ngo\n' | as_admin) || die "cannot ask the server's version"
  case "$version" in
    *Babelfish*) keep_deny=0 ;;
  esac
  as_admin >/dev/null <<EOF || die "creating database Net and the logins failed"
create database Net
go
create login velmora with password = '$PASSWORD', default_database = Net
go
create login velmora_keeper with password = '$PASSWORD', default_database = Net
go
create login velmora_admin with password = '$PASSWORD', default_database = Net
go
alter server role sysadmin add member velmora_admin
go
EOF
  local file
  for file in "$SCHEMA" "$UPGRADE" "$GRANTS" "$MAINTAINER_GRANTS"; do
    {
      if [ $keep_deny = 1 ]; then
        cat "$file"
      else
        grep -viE '^[[:space:]]*deny[[:space:]]' "$file" | sed -E 's/^([[:space:]]*)with execute as owner as[[:space:]]*$/\1as/I'
      fi
      printf '\ngo\n'
    } | as_admin Net >/dev/null || die "loading $file failed"
  done
  [ $keep_deny = 1 ] || emulate_ownership_chaining || die "setting the triggers' rights failed"
  as_admin Net >/dev/null <<EOF || die "making velmora_keeper a maintainer failed"
create user velmora_keeper for login velmora_keeper
go
alter role velmora_upkeep add member velmora_keeper
go
EOF
}

# Stops the server and waits until its postmaster is gone: the test server
# script's own stop may return while a fast shutdown is still under way.
# SQL Server runs a trigger's statements on tables of the trigger's owner
# without checking the caller's rights (ownership chaining), which the
# history trigger relies on: the program's user may not touch UsersMHistory.
# The test server checks the caller's rights inside a trigger and supports
# no EXECUTE AS, so there every trigger of dbo that writes another table
# runs with its owner's rights, as on SQL Server.
emulate_ownership_chaining() {
  local port
  port=$(( $(cat "$DIR/port") + 1 ))
  runuser -u postgres -- "$DIR/server/engine/babelfish/bin/psql" -X -q -v ON_ERROR_STOP=1 \
    -h "$DIR/server/run" -p "$port" -U postgres -d babelfish_db >/dev/null <<'SQL'
do $$
declare f record;
begin
  for f in select p.oid::regprocedure as signature from pg_proc p join pg_namespace n on n.oid = p.pronamespace
           where p.prorettype = 'trigger'::regtype and n.nspname = 'dbo' and lower(p.prosrc) like '%insert into%'
  loop
    execute format('alter function %s security definer', f.signature);
  end loop;
  -- The procedures declared "with execute as owner" (loaded without it).
  for f in select p.oid::regprocedure as signature from pg_proc p join pg_namespace n on n.oid = p.pronamespace
           where p.prokind = 'p' and n.nspname = 'dbo' and lower(p.proname) in ('usersm_restore')
  loop
    execute format('alter procedure %s security definer', f.signature);
  end loop;
end $$;
SQL
}

stop_server() {
  local pid
  pid=$(head -n 1 "$DIR/server/data/postmaster.pid" 2>/dev/null || true)
  if [ -f "$SERVER" ] && [ -d "$DIR/server" ]; then
    bash "$SERVER" stop "$DIR/server" >/dev/null 2>&1 || true
  fi
  [ -n "$pid" ] || return 0
  for _ in $(seq 300); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -QUIT "$pid" 2>/dev/null || true
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  return 1
}

stop() {
  [ -e "$DIR" ] || return 0
  stop_server || die "the server in $DIR does not stop"
  rm -rf "$DIR"
}

halt() {
  [ -f "$DIR/port" ] || die "no server in $DIR"
  stop_server || die "the server in $DIR does not stop"
}

server_running() {
  local pid
  pid=$(head -n 1 "$DIR/server/data/postmaster.pid" 2>/dev/null || true)
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null
}

resume() {
  [ -f "$DIR/port" ] || die "no server in $DIR"
  server_running && return 0
  launch "$(cat "$DIR/port")" "$(admin_value COLLATION)" || {
    cat "$DIR/launch.log" >&2
    die "the server did not start again on port $(cat "$DIR/port")"
  }
}

[ $# -ge 2 ] || usage
DIR=$(absolute "$2")
DIR=${DIR%/}
[ -n "$DIR" ] && [ "$DIR" != / ] || die "refusing folder '$2'"
case "$1" in
  start) start "${3:-}" ;;
  stop) stop ;;
  halt) require_server_script; halt ;;
  resume) require_server_script; resume ;;
  owner-rights) require_server_script; [ -f "$DIR/port" ] || die "no server in $DIR"; emulate_ownership_chaining || die "setting the triggers' rights failed" ;;
  *) usage ;;
esac
