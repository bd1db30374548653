#!/usr/bin/env bash
# clang-tidy (Debian's 14) with the repository's .clang-tidy over the libraries and front ends,
# on ./build's compile database. GCC-only flags are dropped from a copy of the database.
# Takes a few minutes on two cores; not part of CI.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p build/tidy
sed 's/ -fvect-cost-model=dynamic//g' build/compile_commands.json > build/tidy/compile_commands.json
run-clang-tidy -p build/tidy -j "$(nproc)" -quiet "$(pwd)/(src|apps)/.*\.cpp$"
