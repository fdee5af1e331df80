#!/usr/bin/env bash
# Configures and builds Vestrel into build/ (warnings are errors under CI).
# VESTREL_BUILD_DIR: another build folder; VESTREL_CMAKE_ARGS: more cmake options, split on spaces
# (README: "Sanitizer builds").
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VESTREL_BUILD_DIR:-$root/build}"
werror=OFF
if [ "${CI:-}" = "true" ]; then werror=ON; fi
read -r -a extra <<<"${VESTREL_CMAKE_ARGS:-}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${VESTREL_BUILD_TYPE:-RelWithDebInfo}" \
      -DVESTREL_WERROR="$werror" "${extra[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)"
