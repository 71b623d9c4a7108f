#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test suite; then runs them
# again under AddressSanitizer + UndefinedBehaviorSanitizer, runs every fuzz
# harness briefly, and the threaded cutting engine's suite under ThreadSanitizer.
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
  # Every fuzz harness a few seconds on its corpus, under the same
  # sanitizers: a reader that a mutated file crashes fails the test command.
  if [ ! -f build/fuzz/build.ninja ]; then
    CC=clang CXX=clang++ cmake -S fuzz -B build/fuzz -G Ninja >/dev/null
  fi
  cmake --build build/fuzz -j "$(nproc)"
  fuzz/run.sh all -max_total_time=4
  if [ ! -f build/tsan/build.ninja ]; then
    cmake --preset tsan >/dev/null
  fi
  cmake --build build/tsan -j "$(nproc)" --target test_engine cut_program
  ctest --preset tsan -L engine
fi
