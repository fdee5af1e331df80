#!/usr/bin/env bash
# Builds Vestrel and its Debian package: build/vestrel_<version>_<arch>.deb.
# Install it with: apt install ./build/vestrel_*.deb
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"
build="${VESTREL_BUILD_DIR:-$root/build}"
cmake --build "$build" --target package
ls -l "$build"/vestrel_*.deb
