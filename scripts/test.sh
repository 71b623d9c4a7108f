#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test suite.
# Extra arguments go to ctest (for example: scripts/test.sh -L nc).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh default
ctest --preset default "$@"
