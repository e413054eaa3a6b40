#!/usr/bin/env bash
# The main job of the suite on a demo installation in the build tree:
#   scripts/run-demo.sh <build dir>
# <build dir>/demo gets the programs, a ZOLAN.INI naming the data directory
# demo/daten, ADRESS with 200 German addresses, ADSELEK with those on the
# Christmas list, the starter forms file and the standard form "A4 3x8
# 70x36". The demo's default printer is the PDF file demo/etiketten.pdf (its
# own settings file, so the user's printer set-up is left alone).
# With a screen zoleti opens on the demo; without one the selection is
# printed into the PDF and its path is shown.
set -euo pipefail
build=$(cd "${1:-build/release}" && pwd)
demo="$build/demo"
pdf="$demo/etiketten.pdf"

rm -rf "$demo"
mkdir -p "$demo"
cp -a "$build/bin/." "$demo/"
"$build/labels/zoleti_demodata" "$demo"

export ZOLAN_WININI="$demo/win.ini"
printf '[windows]\r\ndevice=PDF,pdf,%s\r\n' "$pdf" > "$ZOLAN_WININI"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  echo "zoleti on the demo installation $demo"
  echo "(\"Drucken\" prints into $pdf)"
  echo "The address manager on the same addresses: (cd $demo && ./zoladr)"
  cd "$demo"
  exec ./zoleti
fi

echo "No screen: printing the selection of the demo installation $demo"
"$demo/zoleti" --print --output "$pdf"
echo "$pdf"
