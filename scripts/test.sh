#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: a Release build, a
# build with AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzz
# targets for a fixed number of runs. Needs no display.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh

export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)
passed=0
failed=0
# Runs ctest on one build tree and adds its counts to the totals.
run_ctest() {
  local log
  log=$(mktemp)
  local status=0
  ctest --test-dir "$1" --output-on-failure --parallel "$jobs" 2>&1 | tee "$log" || status=$?
  local total fails
  total=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -n 1)
  fails=$(sed -n 's/.*, \([0-9]*\) tests failed out of.*/\1/p' "$log" | tail -n 1)
  rm -f "$log"
  passed=$((passed + ${total:-0} - ${fails:-0}))
  failed=$((failed + ${fails:-0}))
  return $status
}

echo "== Release build and tests"
bash scripts/build.sh build -DCMAKE_BUILD_TYPE=Release -DFOCISCOPE_WERROR=ON
run_ctest build

echo "== Format and static checks"
bash scripts/lint.sh build

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build and tests"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
bash scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFOCISCOPE_SANITIZE=ON -DFOCISCOPE_BENCH=OFF
run_ctest build-asan

echo "== Fuzz targets (fixed number of runs)"
bash scripts/fuzz.sh --runs 20000

echo "tests: $passed passed, $failed failed"
