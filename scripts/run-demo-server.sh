#!/usr/bin/env bash
# The main job of `make run` with the tables on a throwaway PostgreSQL server:
#   scripts/run-demo-server.sh [--reset] <build dir> [demo dir]
# The demo dir (default <build dir>/demo-server) is a demo installation as
# scripts/run-demo.sh makes it, its SQLite tables in <demo dir>/daten/. A
# server of its own is started (scripts/with-pg-server.sh), the demo's tables
# are copied onto it with zolcopy, and ZOLAN.INI names the server as the data
# directory ([Adress] and [Zoleti] Daten). Then zoleti runs as in `make run`:
# with a screen it opens on the addresses on the server; without one the
# selection is printed into <demo dir>/etiketten.pdf. The server and its
# tables go when the script ends, however it ends; the next run starts a new one.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ "${1:-}" != "--on-server" ]; then
  reset=
  if [ "${1:-}" = "--reset" ]; then
    reset=--reset
    shift
  fi
  build=$(cd "${1:-build/release}" && pwd)
  demo=${2:-$build/demo-server}
  "$here/run-demo.sh" $reset --no-start "$build" "$demo"
  demo=$(cd "$demo" && pwd)
  # The rest runs beside the server, which stops on every way out.
  exec "$here/with-pg-server.sh" "$0" --on-server "$demo"
fi

demo=$2
uri=$ZOLAN_TEST_PG
pdf="$demo/etiketten.pdf"
export ZOLAN_WININI="$demo/win.ini"
echo "PostgreSQL server of the demo: $uri"

# The demo's tables onto the server, as an office moves its own: zolcopy
# (it fails, and so does this script, unless every table came over whole).
"$demo/zolcopy" --replace "$demo/daten" "$uri/"

# ZOLAN.INI (Windows-1252, CR LF) names the server; everything else in it stays.
ini="$demo/ZOLAN.INI"
tmp=$(mktemp "$demo/.ZOLAN.INI.XXXXXX")
LC_ALL=C awk -v value="$uri/" '
  { line = $0; sub(/\r$/, "", line) }
  line ~ /^[ \t]*\[/ { section = tolower(line); gsub(/[][ \t]/, "", section) }
  (section == "adress" || section == "zoleti") && tolower(line) ~ /^[ \t]*daten[ \t]*=/ {
    printf "Daten=%s\r\n", value
    next
  }
  { print }' "$ini" > "$tmp"
mv -f "$tmp" "$ini"

cd "$demo"
# zoleti takes this script's place, so that a signal reaches it directly.
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  echo "zoleti on the demo installation $demo, its tables on the server"
  echo "(\"Drucken\" prints into $pdf; the server stops when zoleti ends)"
  echo "The address manager on the same server meanwhile: (cd $demo && ZOLAN_WININI=$ZOLAN_WININI ./zoladr)"
  exec ./zoleti
fi
echo "No screen: printing the selection from the server into $pdf"
exec ./zoleti --print --output "$pdf"
