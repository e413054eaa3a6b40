#!/usr/bin/env bash
# Runs every benchmark of the Release build, each in a fresh scratch directory,
# beside a throwaway PostgreSQL server (scripts/with-pg-server.sh starts it and
# stops it on every way out) whose URI the server benchmarks find in
# ZOLAN_BENCH_PG. A ZOLAN_BENCH_PG set by the caller names a server of one's
# own instead (the benchmarks make and drop tables in its database).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${ZOLAN_BENCH_PG:-}" ]; then
  # Syncing stays on: the figures are those of a server as an office runs it.
  exec "$here/with-pg-server.sh" bash -c 'ZOLAN_BENCH_PG=$ZOLAN_TEST_PG exec "$0" "$@"' "$0" "$@"
fi
export ZOLAN_BENCH_PG
build=$(cd "${1:-build/release}" && pwd)
export QT_QPA_PLATFORM=offscreen
mkdir -p -m 0700 "$build/xdg-runtime"
export XDG_RUNTIME_DIR="$build/xdg-runtime"
shopt -s nullglob
status=0
child=
scratch=
# A signal ends the running benchmark too, before the server goes.
stop() {
  [ -n "$child" ] && kill "-$1" "$child" 2>/dev/null && wait "$child" 2>/dev/null
  [ -n "$scratch" ] && rm -rf "$scratch"
  exit "$2"
}
trap 'stop INT 130' INT
trap 'stop TERM 143' TERM
trap 'stop HUP 129' HUP
for b in "$build"/bench/*_bench; do
  scratch=$(mktemp -d)
  echo "== $(basename "$b")"
  (cd "$scratch" && exec "$b") <&0 &
  child=$!
  wait "$child" || status=1
  child=
  rm -rf "$scratch"
  scratch=
done
exit $status
