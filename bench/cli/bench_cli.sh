#!/usr/bin/env bash
# fociscope-cli as whole processes, timed with hyperfine and printed as
# ratios to baselines measured in the same run:
#   --help and info on a 64 x 64 file against a program that only creates a
#   QCoreApplication (bench_cli_bare);
#   mask on a 2048 x 2048 file against the sum of that program's start, reading
#   the file's bytes and DetectParticles alone (the medians of bench_cli_parts,
#   which runs before each timed run of mask, so that both see the same load).
# Each ratio is given in wall time and in CPU time (user + system), which
# other work on the machine disturbs less. BENCH_CLI_RUNS sets the runs (30).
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

# hyperfine's CSV: command,mean,stddev,median,user,system,min,max in
# seconds. Wall time is the median (the machine is shared); CPU time is the
# mean of user + system.
wall_ms() { awk -F, -v name="$1" '$1 == name { printf "%.3f", $4 * 1000 }' "$work/times.csv"; }
cpu_ms() { awk -F, -v name="$1" '$1 == name { printf "%.3f", ($5 + $6) * 1000 }' "$work/times.csv"; }
# bench_cli_parts' lines: read wall, detect wall, read CPU, detect CPU.
median_of() {
  cut -d' ' -f"$1" "$work/parts.txt" | sort -n |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
sum() { awk -v a="$1" -v b="$2" -v c="$3" 'BEGIN { printf "%.3f", a + b + c }'; }
mask_base_wall=$(sum "$(wall_ms bare)" "$(median_of 1)" "$(median_of 2)")
mask_base_cpu=$(sum "$(cpu_ms bare)" "$(median_of 3)" "$(median_of 4)")

line() { printf '  %-48s %8.1f ms wall %8.1f ms cpu\n' "$1" "$2" "$3"; }
ratio() {
  awk -v what="$1" -v wall="$2" -v cpu="$3" -v base_wall="$4" -v base_cpu="$5" -v aim="$6" \
    'BEGIN { printf "  %-48s %6.3f wall, %6.3f cpu  (aim: %s)\n", what, wall / base_wall, cpu / base_cpu, aim }'
}
echo
echo "fociscope-cli as whole processes, $runs runs each (hyperfine)"
line "bare QCoreApplication program" "$(wall_ms bare)" "$(cpu_ms bare)"
line "reading the 2048 x 2048 file's bytes (alone)" "$(median_of 1)" "$(median_of 3)"
line "DetectParticles on it (alone)" "$(median_of 2)" "$(median_of 4)"
line "fociscope-cli --help" "$(wall_ms help)" "$(cpu_ms help)"
line "fociscope-cli info, 64 x 64" "$(wall_ms info)" "$(cpu_ms info)"
line "fociscope-cli mask, 2048 x 2048" "$(wall_ms mask)" "$(cpu_ms mask)"
echo "Ratios to the baselines of this run:"
ratio "--help / bare" "$(wall_ms help)" "$(cpu_ms help)" "$(wall_ms bare)" "$(cpu_ms bare)" "under 1.5"
ratio "info / bare" "$(wall_ms info)" "$(cpu_ms info)" "$(wall_ms bare)" "$(cpu_ms bare)" "under 1.5"
ratio "mask / (bare + read + detect)" "$(wall_ms mask)" "$(cpu_ms mask)" "$mask_base_wall" "$mask_base_cpu" "under 1.5"
