#!/usr/bin/env bash
# Installs every missing Debian package (build, run time and tests; the few only the tests use
# when no target is named), then configures and builds into ./build: the targets named as
# arguments (./scripts/setup.sh vemidrak-video), or everything, test programs included, when
# none is named. Safe to run again: installed packages are skipped.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  cmake ninja-build pkg-config g++
  libopencv-dev
  libmupdf-dev libmujs-dev libgumbo-dev libopenjp2-7-dev libjbig2dec0-dev libharfbuzz-dev
  libjpeg62-turbo-dev zlib1g-dev libfreetype-dev
  libturbojpeg0-dev libpng-dev libwebp-dev liblcms2-dev
  libqrcodegencpp-dev libyaml-cpp-dev nlohmann-json3-dev libcli11-dev libsndfile1-dev
  tcl8.6-dev tk8.6-dev libsdl2-dev
  googletest libgtest-dev libbenchmark-dev
  clang-format             # CI: the formatting check
  clang libclang-rt-14-dev  # fuzz/run.sh: libFuzzer and the sanitizers
  clang-tidy                # CI: scripts/tidy.sh
  ffmpeg fontconfig fonts-noto-cjk fonts-noto-color-emoji  # the window's emoji in colour
  dpkg-dev desktop-file-utils  # the Debian package: scripts/package.sh, scripts/check-package.sh
  lintian appstream bash-completion  # scripts/check-package.sh: the package's checks
  man-db                       # the manual pages' tests (man formats them)
  imagemagick                  # scripts/make-icon.sh; window screenshots in the tests
  xvfb x11-apps                # window tests: a private X server, xwd for screenshots
  openbox                      # window tests: the window placed under a real window manager
  zbar-tools
  espeak-ng
)

# Only for the test command (./scripts/setup.sh with no target): the main job does not need them.
TEST_PACKAGES=(
  parallel                     # tests/batch_test.cpp: the batch recipe of docs/BATCH.md
)
if [ $# -eq 0 ]; then PACKAGES+=("${TEST_PACKAGES[@]}"); fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -q
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Extra configure arguments may come from the environment (CI: -DVEMIDRAK_WERROR=ON).
# shellcheck disable=SC2086
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${VEMIDRAK_CMAKE_ARGS:-}
if [ $# -gt 0 ]; then
  cmake --build build -j "$(nproc)" --target "$@"
else
  cmake --build build -j "$(nproc)"
fi

# A short synthetic music track for the demo (made once with ffmpeg's own generators).
mkdir -p build/demo
if [ ! -s build/demo/music.wav ]; then
  ffmpeg -y -loglevel error -f lavfi \
    -i "aevalsrc=0.2*sin(2*PI*(220+110*floor(mod(t\,4)))*t)*exp(-2*mod(t\,0.5))|0.2*sin(2*PI*(330+55*floor(mod(t\,4)))*t)*exp(-2*mod(t\,0.5)):s=44100:d=8" \
    build/demo/music.wav
fi
