#!/usr/bin/env bash
# Checks the format of every C++ file against .clang-format and runs the bug
# and performance checks of .clang-tidy on the product code (lib/, app/,
# cli/). scripts/lint.sh BUILD_DIR: the build tree gives clang-tidy the
# compile commands.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-build}" && pwd)"
cd "$root"

echo "== clang-format"
mapfile -t sources < <(find lib app cli tests bench fuzz tools \( -name '*.cpp' -o -name '*.h' \) | sort)
clang-format --dry-run --Werror "${sources[@]}"
echo "${#sources[@]} files formatted"

echo "== clang-tidy"
run-clang-tidy -p "$build" -j "$(nproc)" -quiet "^$root/(lib|app|cli)/.*\.cpp$" >"$build/clang-tidy.log" 2>&1 || {
  grep -E 'error:|warning:' -A3 "$build/clang-tidy.log" || cat "$build/clang-tidy.log"
  echo "clang-tidy found problems (full log: $build/clang-tidy.log)"
  exit 1
}
echo "clang-tidy: no findings"
