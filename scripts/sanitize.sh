#!/usr/bin/env bash
# The whole suite under the address and undefined-behaviour sanitizers. build-sanitize (the
# "sanitize" preset: clang, -O1, line tables only, no benchmarks) is also the fuzz build: every
# library carries libFuzzer's coverage and the fuzz targets are built with the rest, so a fuzz
# target that no longer compiles fails here too. A leak, an invalid access or undefined
# behaviour fails its test. Part of CI (.ci/run).
set -euo pipefail
cd "$(dirname "$0")/.."
launcher=()
if command -v ccache >/dev/null 2>&1; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
mkdir -p build-sanitize
# A build-sanitize of an older layout (made with g++) cannot change its compiler in place.
if [ -f build-sanitize/CMakeCache.txt ] &&
  ! grep -q '^CMAKE_CXX_COMPILER:.*clang++' build-sanitize/CMakeCache.txt; then
  rm -rf build-sanitize && mkdir build-sanitize
fi
cmake --preset sanitize "${launcher[@]}" >build-sanitize/configure.log ||
  { cat build-sanitize/configure.log; exit 1; }
cmake --build --preset sanitize -j "$(nproc)"
# fontconfig keeps its caches to the end of the process: not ours (scripts/lsan.supp).
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$(pwd)/scripts/lsan.supp}
ctest --preset sanitize -j "$(nproc)"
