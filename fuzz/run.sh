#!/usr/bin/env bash
# Fuzzes every reader of outside data:
#   fuzz/run.sh SECONDS [NAME ...]     explores for SECONDS per target (by hand, as long as you like)
#   fuzz/run.sh --runs N [NAME ...]    N inputs per target from a fixed seed over a fresh copy of
#                                      the kept corpus: the same inputs on every run (CI)
#   fuzz/run.sh --build                only configures and builds every target
#
# Configures and builds the fuzz targets in build-sanitize (clang, libFuzzer, address and
# undefined-behaviour sanitizers; the same build runs the suite in scripts/sanitize.sh, CI's
# blocking build of the targets), then runs each target fuzz_NAME for SECONDS seconds, starting
# from a copy of fuzz/corpus/NAME (the copy grows; the repository's corpus stays as it is) plus
# the replayed files of fuzz/regressions/NAME; as many targets at a time as there are processors.
# Prints per target the executions, the time and the findings (crashes, timeouts, running out
# of memory, leaks, broken results), kept in build-sanitize/findings/NAME.
# Exits 1 when anything was found, 2 on a usage or build error, else 0.
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

BUILD_ONLY=0
RUNS=0
if [ "${1:-}" = --build ]; then BUILD_ONLY=1; set -- 1; fi
if [ "${1:-}" = --runs ]; then
  RUNS=${2:-}
  shift 2 || true
  set -- 1 "$@"
fi
if [ $# -lt 1 ] || ! [[ "$1" =~ ^[0-9]+$ ]] || [ "$1" -lt 1 ] || ! [[ "$RUNS" =~ ^[0-9]+$ ]]; then
  echo "usage: fuzz/run.sh SECONDS|--runs N [NAME ...]   (names: page_name image script narration wav settings)" >&2
  exit 2
fi
SECONDS_PER_TARGET=$1
shift
NAMES=("$@")
if [ ${#NAMES[@]} -eq 0 ]; then NAMES=(page_name image script narration wav settings); fi

# The fuzz targets live in the sanitizer build (scripts/sanitize.sh: clang, libFuzzer's coverage,
# the address and undefined-behaviour sanitizers), configured here when it is not yet.
BUILD=$ROOT/build-sanitize
started=$(date +%s)
echo "== build ($BUILD)"
mkdir -p "$BUILD"
if [ ! -f "$BUILD/CMakeCache.txt" ] || ! grep -q '^VEMIDRAK_FUZZ:BOOL=ON' "$BUILD/CMakeCache.txt"; then
  launcher=()
  if command -v ccache >/dev/null 2>&1; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
  rm -rf "$BUILD/CMakeCache.txt" "$BUILD/CMakeFiles"  # an older layout's (g++, no fuzzing)
  cmake --preset sanitize "${launcher[@]}" >"$BUILD/fuzz-configure.log" 2>&1 ||
    { cat "$BUILD/fuzz-configure.log" >&2; exit 2; }
fi
targets=()
for n in "${NAMES[@]}"; do targets+=("fuzz_$n"); done
cmake --build "$BUILD" -j "$(nproc)" --target "${targets[@]}" >"$BUILD/fuzz-build.log" 2>&1 ||
  { tail -50 "$BUILD/fuzz-build.log" >&2; exit 2; }
echo "   built in $(($(date +%s) - started)) s"
if [ "$BUILD_ONLY" -eq 1 ]; then exit 0; fi

# Inputs the readers write go to a private folder, not the machine's temporary folder.
export TMPDIR=$BUILD/tmp
mkdir -p "$TMPDIR"
# Memory: the address sanitizer ends a run above 3 GB at once (libFuzzer's own limit first
# prints a heap profile that can take many minutes); one allocation above 3 GB is reported too.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=0:hard_rss_limit_mb=3072}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# One target: fuzzes, then writes its report (a summary line, and for a finding the first error
# line, the log and the inputs) to $BUILD/logs/NAME.report, and NAME.found after a finding.
fuzz_one() {
  local n=$1
  local work=$BUILD/corpus/$n findings=$BUILD/findings/$n log=$BUILD/logs/$n.log
  local report=$BUILD/logs/$n.report
  rm -f "$BUILD/logs/$n.found"
  # A counted run starts from the kept corpus alone, so that it replays the same inputs.
  if [ "$RUNS" -gt 0 ]; then rm -rf "$work"; fi
  mkdir -p "$work" "$findings"
  cp -n "$ROOT/fuzz/corpus/$n/"* "$work/" 2>/dev/null
  local dirs=("$work")
  if [ -d "$ROOT/fuzz/regressions/$n" ]; then dirs+=("$ROOT/fuzz/regressions/$n"); fi
  local t0 t1 status runs new
  t0=$(date +%s.%N)
  # A page image may be up to 200 megapixels: a tiny file claiming that size is decoded in full
  # (up to 1.4 GB and tens of seconds with the sanitizers) and is no finding: allow for it.
  local budget=(-max_total_time="$SECONDS_PER_TARGET")
  # A counted run has a time guard too (FUZZ_GUARD seconds, 120 by default), so that a slow
  # machine ends it rather than CI's own limit; the report line says how many inputs ran.
  if [ "$RUNS" -gt 0 ]; then budget=(-runs="$RUNS" -seed=1 -max_total_time="${FUZZ_GUARD:-120}"); fi
  "$BUILD/fuzz/fuzz_$n" "${budget[@]}" -timeout=90 -rss_limit_mb=0 \
    -malloc_limit_mb=3072 -print_final_stats=1 -artifact_prefix="$findings/" "${dirs[@]}" \
    >"$log" 2>&1
  status=$?
  t1=$(date +%s.%N)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  new=$(find "$findings" -type f -newermt "@${t0%.*}" | wc -l)
  if [ "$status" -ne 0 ] && [ "$new" -eq 0 ]; then new=1; fi  # died without leaving an input
  printf '%-16s %8s runs %7.1f s  %d finding(s)\n' "fuzz_$n" "${runs:-?}" \
    "$(awk "BEGIN{print $t1 - $t0}")" "$new" >"$report"
  if [ "$new" -gt 0 ]; then
    grep -m1 -E 'ERROR: (AddressSanitizer|libFuzzer|LeakSanitizer)|runtime error|rss limit|what\(\)' \
      "$log" | sed 's/^/    /' >>"$report"
    echo "    log: $log" >>"$report"
    find "$findings" -type f -newermt "@${t0%.*}" | sed 's/^/    input: /' >>"$report"
    touch "$BUILD/logs/$n.found"
  fi
}

# Targets run side by side, one per processor (FUZZ_JOBS overrides).
JOBS=${FUZZ_JOBS:-$(nproc)}
mkdir -p "$BUILD/logs"
for n in "${NAMES[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$JOBS" ]; do wait -n; done
  fuzz_one "$n" &
done
wait
found=0
for n in "${NAMES[@]}"; do
  cat "$BUILD/logs/$n.report"
  if [ -e "$BUILD/logs/$n.found" ]; then found=1; fi
done

if [ "$RUNS" -gt 0 ]; then per="$RUNS runs (seed 1)"; else per="$SECONDS_PER_TARGET s"; fi
echo "== $(($(date +%s) - started)) s in all, $per per target, $JOBS at a time"
if [ "$found" -ne 0 ]; then
  echo "findings: reproduce with build-sanitize/fuzz/fuzz_NAME INPUT" >&2
  exit 1
fi
exit 0
