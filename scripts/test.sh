#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test suite; then runs the
# threaded cutting engine's suite again under ThreadSanitizer.
# Extra arguments go to the first ctest run only (for example: scripts/test.sh -L nc),
# and skip the sanitizer pass.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh default
ctest --preset default "$@"
if [ $# -eq 0 ]; then
  if [ ! -f build/tsan/build.ninja ]; then
    cmake --preset tsan >/dev/null
  fi
  cmake --build build/tsan -j "$(nproc)" --target test_engine cut_program
  ctest --preset tsan -L engine
fi
