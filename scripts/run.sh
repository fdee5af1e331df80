#!/usr/bin/env bash
# Installs what is missing, builds and starts Vestrel.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"
build="${VESTREL_BUILD_DIR:-$root/build}"
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run: no display found (DISPLAY/WAYLAND_DISPLAY unset); start it from a desktop session" >&2
  exit 1
fi
exec "$build/bin/vestrel" "$@"
