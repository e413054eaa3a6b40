#!/usr/bin/env bash
# Installs the Debian packages the suite needs, and those named as arguments
# (make fuzz adds its compiler); quick when all are present.
set -euo pipefail
# poppler-utils: tests read printed PDFs back; fonts-liberation2: the usual
# Windows font names map to metric-compatible fonts; qt6-translations-l10n:
# Qt's own dialogs and buttons in German; sqlite3: the shell that reads the
# tables with the collation extension; pxlib-dev: zolcopy decodes the values
# of old Paradox tables with it, and the tests write such tables with it.
# libpq-dev: the engine's PostgreSQL store; postgresql: the throwaway server of
# the tests, the benchmarks and `make run-server` (scripts/pg-server.sh).
PKGS=(cmake ninja-build g++ make libgtest-dev libsqlite3-dev qt6-base-dev qt6-multimedia-dev
      qt6-translations-l10n poppler-utils fonts-dejavu-core fonts-liberation2 ccache
      clang-format sqlite3 pxlib-dev libpq-dev postgresql "$@")
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then SUDO=sudo
  else
    echo "These Debian packages are missing: ${missing[*]}" >&2
    echo "Run this script as root (or with password-less sudo) to install them:" >&2
    echo "  sudo $0" >&2
    exit 1
  fi
else SUDO=
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
