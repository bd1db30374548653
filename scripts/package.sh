#!/usr/bin/env bash
# Builds the Debian package from a clean build folder (build-package/ unless one is named):
#   build-package/vemidrak_<version>_<arch>.deb
# The package installs the three programs in /usr/bin and their resources in
# /usr/share/vemidrak; see scripts/check-package.sh for a check of the result.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-package}

rm -rf "$dir"
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="$PWD"  # reuse the objects of ./build
fi
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVEMIDRAK_TESTS=OFF -DVEMIDRAK_BENCH=OFF "${launcher[@]}"
cmake --build "$dir" -j "$(nproc)"
(cd "$dir" && cpack -G DEB)
ls "$dir"/vemidrak_*.deb
