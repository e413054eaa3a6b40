#!/usr/bin/env bash
# A throwaway PostgreSQL server for the tests, the benchmarks and the server demo.
#
#   scripts/pg-server.sh start DIR [--fast]   a new cluster in the empty directory DIR,
#                                             started; prints the URI of its database
#   scripts/pg-server.sh stop DIR             stops it and removes DIR (quiet when no
#                                             server is there, so it fits a trap)
#
# The server listens on a Unix socket in DIR/socket only (no TCP port), so it
# never meets another server or another user. Run as root, it runs as the
# unprivileged user "nobody" (PostgreSQL refuses to run as root); DIR must
# then lie where "nobody" can reach it (mktemp -d does).
#
# The database is "zolan", owned by the role "zolan", which the socket trusts.
# A second role, "zolan_pw", must give its password (scram-sha-256); that
# password is random and stands in DIR/pgpass, the password file format of
# libpq (PGPASSFILE), for the tests of password logins.
# --fast turns off syncing to the disk (fsync): for tests only.
set -euo pipefail

die() {
  echo "pg-server: $*" >&2
  exit 1
}

bindir() {
  local d
  for d in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V -r); do
    [ -x "$d/initdb" ] && [ -x "$d/pg_ctl" ] && { echo "$d"; return; }
  done
  command -v pg_ctl >/dev/null 2>&1 && { dirname "$(command -v pg_ctl)"; return; }
  die "PostgreSQL is not installed (Debian package postgresql)"
}

# Runs a command as the server's user.
as_server() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u nobody -- "$@"
  else
    "$@"
  fi
}

start() {
  local dir=$1 fast=${2:-}
  [ -d "$dir" ] || die "$dir is not a directory"
  dir=$(cd "$dir" && pwd)
  local bin
  bin=$(bindir)
  mkdir -p "$dir/socket"
  chmod 0755 "$dir"
  if [ "$(id -u)" -eq 0 ]; then
    chown nobody "$dir" "$dir/socket"
  fi
  local pw
  pw=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
  (umask 077 && printf '*:*:*:zolan_pw:%s\n' "$pw" > "$dir/pgpass")
  as_server "$bin/initdb" -D "$dir/data" -U zolan -A trust -E UTF8 --locale=C.UTF-8 --no-sync \
    --no-instructions > "$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; die "initdb failed"; }
  # Only the socket; the password role first, everyone else trusted there.
  as_server sh -c "cat > '$dir/data/pg_hba.conf'" <<'EOF'
local all zolan_pw scram-sha-256
local all all trust
EOF
  local opts="-c listen_addresses= -c unix_socket_directories=$dir/socket -c unix_socket_permissions=0777 -c max_connections=200 -c shared_buffers=128MB"
  if [ "$fast" = "--fast" ]; then
    opts="$opts -c fsync=off -c synchronous_commit=off -c full_page_writes=off"
  fi
  as_server "$bin/pg_ctl" -D "$dir/data" -o "$opts" -l "$dir/server.log" -w -t 60 start \
    > /dev/null || { cat "$dir/server.log" >&2; die "the server did not start"; }
  local psql=("$bin/psql" -X -q -v ON_ERROR_STOP=1 -h "$dir/socket" -U zolan -d postgres)
  "${psql[@]}" -c "CREATE DATABASE zolan OWNER zolan" > /dev/null
  "${psql[@]}" -c "CREATE ROLE zolan_pw LOGIN PASSWORD '$pw'" > /dev/null
  "${psql[@]}" -d zolan -c "GRANT ALL ON SCHEMA public TO zolan_pw" > /dev/null
  echo "postgresql://zolan@/zolan?host=$dir/socket"
}

stop() {
  local dir=$1
  [ -d "$dir" ] || return 0
  if [ -f "$dir/data/postmaster.pid" ]; then
    as_server "$(bindir)/pg_ctl" -D "$dir/data" -m immediate -w stop > /dev/null 2>&1 || true
  fi
  rm -rf "$dir"
}

case "${1:-}" in
start) [ $# -ge 2 ] || die "usage: $0 start DIR [--fast]"; start "$2" "${3:-}" ;;
stop) [ $# -ge 2 ] || die "usage: $0 stop DIR"; stop "$2" ;;
*) die "usage: $0 start DIR [--fast] | stop DIR" ;;
esac
