#!/usr/bin/env bash
# Configures and builds Vestrel into build/ (warnings are errors under CI).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VESTREL_BUILD_DIR:-$root/build}"
werror=OFF
if [ "${CI:-}" = "true" ]; then werror=ON; fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${VESTREL_BUILD_TYPE:-RelWithDebInfo}" \
      -DVESTREL_WERROR="$werror" >/dev/null
cmake --build "$build" -j "$(nproc)"
