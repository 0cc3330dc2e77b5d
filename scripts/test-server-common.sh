# Functions shared by the throw-away test servers' scripts; sourced, not run.
# The sourcing script sets SCRIPT_NAME (its messages' first word) and USAGE
# (its usage line, without "usage: $0").

die() {
  echo "$SCRIPT_NAME: $*" >&2
  exit 1
}

usage() {
  echo "usage: $0 $USAGE" >&2
  exit 2
}

absolute() {
  case "$1" in
    /*) printf '%s\n' "$1" ;;
    *) printf '%s/%s\n' "$(pwd)" "$1" ;;
  esac
}

# True when something listens on loopback TCP port $1.
port_in_use() {
  ss -ltnH "( sport = :$1 )" 2>/dev/null | grep -q .
}
