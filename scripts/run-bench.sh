#!/usr/bin/env bash
# Runs every benchmark of the Release build, each in a fresh scratch directory.
set -euo pipefail
build=$(cd "${1:-build/release}" && pwd)
export QT_QPA_PLATFORM=offscreen
mkdir -p -m 0700 "$build/xdg-runtime"
export XDG_RUNTIME_DIR="$build/xdg-runtime"
shopt -s nullglob
status=0
for b in "$build"/bench/*_bench; do
  scratch=$(mktemp -d)
  echo "== $(basename "$b")"
  (cd "$scratch" && "$b") || status=1
  rm -rf "$scratch"
done
exit $status
