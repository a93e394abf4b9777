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

echo "== Release build and tests"
bash scripts/build.sh build -DCMAKE_BUILD_TYPE=Release
ctest --test-dir build --output-on-failure --parallel "$jobs"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build and tests"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
bash scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFOCISCOPE_SANITIZE=ON -DFOCISCOPE_BENCH=OFF
ctest --test-dir build-asan --output-on-failure --parallel "$jobs"

echo "== Fuzz targets (fixed number of runs)"
bash scripts/fuzz.sh --runs 20000
