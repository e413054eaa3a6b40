#!/usr/bin/env bash
# The main job of the suite on a demo installation in the build tree.
set -euo pipefail
build=${1:-build/release}
echo "Built programs in $build/bin:"
ls "$build/bin" 2>/dev/null || echo "(none yet)"
