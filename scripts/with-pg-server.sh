#!/usr/bin/env bash
# Runs a command beside a throwaway PostgreSQL server (scripts/pg-server.sh)
# and stops the server on every way out (end, failure, Ctrl+C, termination):
#   scripts/with-pg-server.sh [--fast] COMMAND ARGS...
# The command finds the server's URI in ZOLAN_TEST_PG and the password file
# of its password role in ZOLAN_TEST_PGPASS. --fast: no syncing (tests only).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
fast=
if [ "${1:-}" = "--fast" ]; then fast=--fast; shift; fi
[ $# -ge 1 ] || { echo "usage: $0 [--fast] COMMAND ARGS..." >&2; exit 2; }

dir=$(mktemp -d -t zolan-pg.XXXXXX)
child=
cleanup() { "$here/pg-server.sh" stop "$dir"; }
# A signal ends the command first; the server goes on the way out.
stop_child() {
  [ -n "$child" ] && kill "-$1" "$child" 2>/dev/null && wait "$child" 2>/dev/null
  exit "$2"
}
trap cleanup EXIT
trap 'stop_child INT 130' INT
trap 'stop_child TERM 143' TERM
trap 'stop_child HUP 129' HUP

ZOLAN_TEST_PG=$("$here/pg-server.sh" start "$dir" $fast)
export ZOLAN_TEST_PG
export ZOLAN_TEST_PGPASS="$dir/pgpass"
# In the background, so that a signal to this script is handled at once.
"$@" <&0 &
child=$!
status=0
wait "$child" || status=$?
child=
exit $status
