#!/usr/bin/env bash
# fociscope-cli as whole processes, timed with hyperfine and printed as
# ratios to baselines measured in the same run:
#   --help and info on a 64 x 64 file against a program that only creates a
#   QCoreApplication (bench_cli_bare);
#   mask on a 2048 x 2048 file against the sum of that program's start, reading
#   the file's bytes and DetectParticles alone (the medians of bench_cli_parts,
#   which runs before each timed run of mask, so that both see the same load).
# Usage: bench/cli/bench_cli.sh [BUILD_DIR]   (default: build, a Release tree)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
cli="$build/cli/fociscope-cli"
bare="$build/bench/cli/bench_cli_bare"
parts="$build/bench/cli/bench_cli_parts"
demogen="$build/tools/demogen/fociscope-demogen"
for program in "$cli" "$bare" "$parts" "$demogen"; do
  if [ ! -x "$program" ]; then
    echo "bench_cli: $program is missing; build $build first" >&2
    exit 1
  fi
done
command -v hyperfine >/dev/null || {
  echo "bench_cli: hyperfine is missing (scripts/install-deps.sh installs it)" >&2
  exit 1
}

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$demogen" "$work/small" --size 64 >/dev/null
"$demogen" "$work/large" --size 2048 >/dev/null
small="$work/small/red.tif"
large="$work/large/red.tif"
runs=${BENCH_CLI_RUNS:-30}

# One preparation per command: nothing, except the baselines before mask.
none="$(command -v true)"
hyperfine --shell=none --warmup 3 --runs "$runs" --export-csv "$work/times.csv" \
  --prepare "$none" --command-name bare "$bare" \
  --prepare "$none" --command-name help "$cli --help" \
  --prepare "$none" --command-name info "$cli info $small" \
  --prepare "$parts $large $work/parts.txt" --command-name mask "$cli mask --red $large"

# hyperfine's CSV: command,mean,stddev,median,... in seconds.
mean_ms() { awk -F, -v name="$1" '$1 == name { printf "%.3f", $2 * 1000 }' "$work/times.csv"; }
median_of() { cut -d' ' -f"$1" "$work/parts.txt" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
bare_ms=$(mean_ms bare)
read_ms=$(median_of 1)
detect_ms=$(median_of 2)
sum_ms=$(awk -v a="$bare_ms" -v b="$read_ms" -v c="$detect_ms" 'BEGIN { printf "%.3f", a + b + c }')

echo
echo "fociscope-cli as whole processes (mean of $runs runs; ratios to baselines of this run)"
printf '  %-44s %8.1f ms\n' "bare QCoreApplication program" "$bare_ms"
printf '  %-44s %8.1f ms   (median of %s runs, in one process each)\n' "reading the 2048 x 2048 file's bytes" "$read_ms" "$(wc -l <"$work/parts.txt")"
printf '  %-44s %8.1f ms\n' "DetectParticles on it alone" "$detect_ms"
ratio() {
  awk -v what="$1" -v ms="$2" -v base="$3" -v base_name="$4" -v aim="$5" \
    'BEGIN { printf "  %-44s %8.1f ms %6.3f x %s  (aim: under %s)\n", what, ms, ms / base, base_name, aim }'
}
ratio "fociscope-cli --help" "$(mean_ms help)" "$bare_ms" "bare" 1.5
ratio "fociscope-cli info, 64 x 64" "$(mean_ms info)" "$bare_ms" "bare" 1.5
ratio "fociscope-cli mask, 2048 x 2048" "$(mean_ms mask)" "$sum_ms" "(bare + read + detect)" 1.5
