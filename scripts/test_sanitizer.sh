#!/usr/bin/env bash
# Builds Vestrel under a sanitizer in a folder of its own and runs the whole test suite there
# (README: "Sanitizer builds"): `address` (AddressSanitizer + UBSan, build-asan/) or `thread`
# (ThreadSanitizer, build-tsan/). Further arguments go to ctest.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
case "${1:-}" in
  address) option=VESTREL_SANITIZE_ADDRESS build="$root/build-asan" ;;
  thread) option=VESTREL_SANITIZE_THREAD build="$root/build-tsan" ;;
  *) echo "usage: $0 address|thread [ctest options]" >&2; exit 2 ;;
esac
shift
bash "$root/scripts/setup.sh"
VESTREL_BUILD_DIR="$build" VESTREL_CMAKE_ARGS="-D$option=ON" bash "$root/scripts/build.sh"
ctest --test-dir "$build" --output-on-failure -j 2 "$@"
