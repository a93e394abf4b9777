#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each one:
#   scripts/fuzz.sh [--runs N | --seconds S] [TARGET...]
# Seeds come from fuzz/<target>/corpus and from fixtures the tests generate.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
runs=20000
seconds=
# The TIFF readers' limit: low enough that a reader taking memory out of
# proportion to its input (a 48 KB TIFF whose overlapping directories once
# took 480 MB; a 64 KB one, 850 MB) is a failure, with room for the
# sanitizer's quarantine.
rss_limit=512
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --seconds) seconds=$2; runs=; shift 2 ;;
    *) break ;;
  esac
done
CC=clang CXX=clang++ bash scripts/build.sh build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFOCISCOPE_FUZZ=ON
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for exe in build-fuzz/fuzz/*/fuzz_*; do
    [ -x "$exe" ] && targets+=("$(basename "$exe" | sed 's/^fuzz_//')")
  done
fi
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz: no targets"
  exit 0
fi
for t in "${targets[@]}"; do
  exe=$(ls build-fuzz/fuzz/*/fuzz_"$t")
  work=$(mktemp -d)
  seeds=()
  [ -d "fuzz/$t/corpus" ] && seeds+=("fuzz/$t/corpus")
  [ -d "build/fuzz-seeds/$t" ] && seeds+=("build/fuzz-seeds/$t")
  limit=(-runs="$runs")
  [ -n "$seconds" ] && limit=(-max_total_time="$seconds")
  echo "-- fuzz_$t ${limit[*]}"
  log="$work.log"
  # The file readers must stay within what their input can justify.
  rss=(-rss_limit_mb=2048)
  case "$t" in
    roifiles) rss=(-rss_limit_mb=512 -malloc_limit_mb=64) ;;
    tiffimage | tifffile) rss=(-rss_limit_mb="$rss_limit") ;;
  esac
  if ! "$exe" "${limit[@]}" -max_len=65536 "${rss[@]}" -timeout=10 "$work" "${seeds[@]}" >"$log" 2>&1; then
    tail -n 80 "$log"
    echo "fuzz_$t: FAILED (crashing input saved in $(pwd))"
    rm -rf "$work" "$log"
    exit 1
  fi
  tail -n 1 "$log"
  rm -rf "$work" "$log"
done
