#!/usr/bin/env bash
# Builds everything with the address and undefined-behaviour sanitizers (build-sanitize) and
# runs the whole test suite there. Takes a while: it is not part of CI.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset sanitize
cmake --build --preset sanitize -j "$(nproc)"
ctest --preset sanitize -j "$(nproc)"
