#!/usr/bin/env bash
# Builds everything with the address and undefined-behaviour sanitizers (build-sanitize: -O1,
# line tables only, no benchmarks) and runs the whole test suite there. A leak, an invalid
# access or undefined behaviour fails its test. Part of CI (.ci/run).
set -euo pipefail
cd "$(dirname "$0")/.."
launcher=()
if command -v ccache >/dev/null 2>&1; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
mkdir -p build-sanitize
cmake --preset sanitize "${launcher[@]}" >build-sanitize/configure.log ||
  { cat build-sanitize/configure.log; exit 1; }
cmake --build --preset sanitize -j "$(nproc)"
# fontconfig keeps its caches to the end of the process: not ours (scripts/lsan.supp).
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$(pwd)/scripts/lsan.supp}
ctest --preset sanitize -j "$(nproc)"
