#!/usr/bin/env bash
# The threaded parts under the thread sanitizer (build-tsan): the builds (frames rendered while
# the encoder writes), the page checks on every processor, the preview's cache and workers, the
# player's frames, sound and window part, and the window's runner and per-page sounds. Only the
# test programs that hold them are built, at -O1 with line tables only. A data race fails the
# run. Part of CI (.ci/run).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=build-tsan
# ccache when there is one (CI machines keep their cache between runs).
launcher=()
if command -v ccache >/dev/null 2>&1; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
mkdir -p "$BUILD"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" \
  -DVEMIDRAK_TSAN=ON -DVEMIDRAK_BENCH=OFF "${launcher[@]}" >"$BUILD/configure.log" ||
  { cat "$BUILD/configure.log"; exit 1; }
# Every program named here must exist: a renamed or removed one fails the run rather than
# leaving its tests out unnoticed.
targets=(build_test video_test form_test preview_test gui_test)
for t in "${targets[@]}"; do
  if ! ninja -C "$BUILD" -t query "$t" >/dev/null 2>&1; then
    echo "tsan: no test program $t in $BUILD (renamed? update scripts/tsan.sh)" >&2
    exit 1
  fi
done
cmake --build "$BUILD" -j "$(nproc)" --target "${targets[@]}"
# OpenCV's loops run on the calling thread: its pool is TBB, built without the sanitizer, whose
# hand-offs the sanitizer cannot see, so a pixel written on a pool thread and freed later by
# ours shows as a race (with the writer's stack lost). Every thread left is one of ours.
export OPENCV_FOR_THREADS_NUM=1
# A report ends the test program with a failure (exitcode 66), also when it happens at exit.
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$(pwd)/scripts/tsan.supp}
# The player's two frame-by-frame comparisons (with three whole builds; over a table of setting
# changes) are left out: they take minutes under the sanitizer, and the player's worker and its
# hand-over are exercised the same way by the shorter tests and the window's.
# Each group named here must hold a test: a renamed group fails the run instead of dropping out
# of it quietly. Extra arguments go to ctest (--repeat until-fail:3 to look for a rare race).
TEST_GROUPS=(BuildVideo Preflight Preview PreviewCache WindowPreview Runner PageSounds PlayerFrames
  PlayerWindow SoundOut)
for g in "${TEST_GROUPS[@]}"; do
  if ! ctest --test-dir "$BUILD" -N -R "^$g\\." | grep -q '^Total Tests: [1-9]'; then
    echo "tsan: no test of the group $g (renamed? update scripts/tsan.sh)" >&2
    exit 1
  fi
done
ctest --test-dir "$BUILD" -j "$(nproc)" --output-on-failure --no-tests=error "$@" \
  -R "^($(IFS='|'; echo "${TEST_GROUPS[*]}"))\\." \
  -E '^PlayerFrames\.(AreTheBuildsFramesAtPreviewSize|ASettingChangeKeepsWhatItCan)$'
