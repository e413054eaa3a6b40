#!/usr/bin/env bash
# The main job of the suite on a demo installation:
#   scripts/run-demo.sh [--reset] [--no-start] <build dir> [demo dir]
# The demo dir (default <build dir>/demo) gets the programs, a ZOLAN.INI
# naming the data directory <demo dir>/daten/ by its full path, ADRESS with
# 200 German addresses, ADSELEK with those on the Christmas list, the side
# tables ADTELE, ADMEMO and ADSONST, the starter forms file and the standard
# form "A4 3x8 70x36". The demo's default printer is the PDF file
# <demo dir>/etiketten.pdf (its own settings file win.ini, so the user's
# printer set-up is left alone).
# An existing demo is kept: its programs are brought up to date, while its
# tables, forms, ZOLAN.INI and printer set-up stay as the user left them;
# only what is missing is made. --reset starts afresh.
# With a screen zoleti opens on the demo; without one the selection is
# printed into the PDF and its path is shown. --no-start only makes the
# demo installation (scripts/run-demo-server.sh builds on it).
set -euo pipefail
reset=0
start=1
while [ $# -gt 0 ]; do
  case "$1" in
  --reset) reset=1 ;;
  --no-start) start=0 ;;
  *) break ;;
  esac
  shift
done
build=$(cd "${1:-build/release}" && pwd)
demo=${2:-$build/demo}
mark=.zolan-demo

# Only a folder this script made (or the build tree's own demo) is ever
# emptied or filled: a mistyped path must not cost anybody their files.
if [ -e "$demo" ]; then
  demo=$(cd "$demo" && pwd)
  if [ ! -e "$demo/$mark" ] && [ "$demo" != "$build/demo" ] &&
     [ -n "$(ls -A "$demo")" ]; then
    echo "run-demo.sh: $demo is not empty and is no demo installation; choose another folder" >&2
    exit 1
  fi
  if [ "$reset" = 1 ]; then
    rm -rf "$demo"
  fi
fi
mkdir -p "$demo"
demo=$(cd "$demo" && pwd)
touch "$demo/$mark"
pdf="$demo/etiketten.pdf"

# The programs are replaced (also while one runs); other files beside them,
# such as the forms file etidat.dat, are the user's once they are there.
for f in "$build/bin/"*; do
  [ -f "$f" ] || continue
  if [ -x "$f" ]; then
    cp -f --remove-destination "$f" "$demo/"
  elif [ ! -e "$demo/$(basename "$f")" ]; then
    cp "$f" "$demo/"
  fi
done
"$build/labels/zoleti_demodata" "$demo"

export ZOLAN_WININI="$demo/win.ini"
if [ ! -e "$ZOLAN_WININI" ]; then
  printf '[windows]\r\ndevice=PDF,pdf,%s\r\n' "$pdf" > "$ZOLAN_WININI"
fi

[ "$start" = 1 ] || exit 0

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  echo "zoleti on the demo installation $demo"
  echo "(\"Drucken\" prints into $pdf)"
  echo "The address manager on the same addresses: (cd $demo && ZOLAN_WININI=$ZOLAN_WININI ./zoladr)"
  cd "$demo"
  exec ./zoleti
fi

echo "No screen: printing the selection of the demo installation $demo"
"$demo/zoleti" --print --output "$pdf"
echo "$pdf"
