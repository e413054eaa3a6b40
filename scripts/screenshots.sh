#!/usr/bin/env bash
# Writes pictures of the programs' windows into screenshots/, headless. Every
# <folder>/<name>_screenshots tool of the build takes the output directory
# and the build's program directory.
set -euo pipefail
build=$(cd "${1:-build/release}" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/screenshots"
mkdir -p "$out"
export QT_QPA_PLATFORM=offscreen
mkdir -p -m 0700 "$build/xdg-runtime"
export XDG_RUNTIME_DIR="$build/xdg-runtime"
shopt -s nullglob
status=0
tools=("$build"/*/*_screenshots)
if [ ${#tools[@]} -eq 0 ]; then
  echo "No screenshot tools in $build" >&2
  exit 1
fi
for tool in "${tools[@]}"; do
  echo "== $(basename "$tool")"
  "$tool" "$out" "$build/bin" || status=1
done
exit $status
