#!/usr/bin/env bash
# clang-tidy (Debian's 14) with the repository's .clang-tidy over the libraries and front ends,
# on ./build's compile database (configure ./build first). GCC-only flags are dropped from a
# copy of the database. Any finding fails the run.
#   scripts/tidy.sh              every .cpp file under src/ and apps/ (about 4 minutes on two
#                                idle cores: some 100 files at 3.5-5.5 s of processor time each)
#   scripts/tidy.sh --changed    the .cpp files changed since the last commit that landed on
#                                main (.ci/landed; else the merge base with main, else the
#                                previous commit), with those that include a changed header,
#                                and uncommitted changes: what CI checks on a small machine
#   scripts/tidy.sh FILE...      those files
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p build/tidy
sed 's/ -fvect-cost-model=dynamic//g' build/compile_commands.json > build/tidy/compile_commands.json

# The source files of src/ and apps/ touched since `base`, and the ones including a touched header.
changed_files() {
  local base=$1 changed headers f
  changed=$(git diff --name-only "$base" -- 'src/*' 'apps/*')
  headers=$(grep '\.h$' <<<"$changed" || true)
  {
    grep '\.cpp$' <<<"$changed" || true
    for f in $headers; do
      git grep -l -F "#include \"${f#src/}\"" -- 'src/*.cpp' 'apps/*.cpp' || true
    done
  } | sort -u | while read -r f; do [ -f "$f" ] && echo "$f"; done
}

if [ "${1:-}" = --changed ]; then
  # The last commit that landed on main (.ci/landed, moved on when a stop lands); else the merge
  # base with main; else the previous commit.
  base=""
  landed=$(tr -d '[:space:]' <.ci/landed 2>/dev/null || true)
  if [ -n "$landed" ] && git merge-base --is-ancestor "$landed" HEAD 2>/dev/null; then
    base=$landed
  fi
  if [ -z "$base" ]; then base=$(git merge-base HEAD main 2>/dev/null || true); fi
  if [ -z "$base" ] || [ "$base" = "$(git rev-parse HEAD)" ]; then
    base=$(git rev-parse -q --verify HEAD~1 || true)
  fi
  if [ -z "$base" ]; then exec "$0"; fi  # a single commit: everything
  mapfile -t files < <(changed_files "$base")
  echo "clang-tidy: ${#files[@]} file(s) changed since ${base:0:10}"
  if [ ${#files[@]} -eq 0 ]; then exit 0; fi
  set -- "${files[@]}"
fi
if [ $# -gt 0 ]; then
  paths=()
  for f in "$@"; do paths+=("$(pwd)/$f"); done
  run-clang-tidy -p build/tidy -j "$(nproc)" -quiet "${paths[@]}"
else
  run-clang-tidy -p build/tidy -j "$(nproc)" -quiet "$(pwd)/(src|apps)/.*\.cpp$"
fi
