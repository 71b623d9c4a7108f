#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test suite; then runs them
# again under AddressSanitizer + UndefinedBehaviorSanitizer, and the threaded
# cutting engine's suite under ThreadSanitizer.
# Extra arguments go to the first ctest run only (for example: scripts/test.sh -L nc),
# and skip the sanitizer passes.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/check_includes.sh
scripts/build.sh default
ctest --preset default "$@"
if [ $# -eq 0 ]; then
  scripts/build.sh asan
  ctest --preset asan
  if [ ! -f build/tsan/build.ninja ]; then
    cmake --preset tsan >/dev/null
  fi
  cmake --build build/tsan -j "$(nproc)" --target test_engine cut_program
  ctest --preset tsan -L engine
fi
