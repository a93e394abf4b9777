#!/usr/bin/env bash
# fociscope-cli batch against one fa process per field, as ratios of rates
# measured in the same run on the same files:
#   batch --jobs 1 over one `fa --out` process per field (target >= 2.5);
#   batch --jobs J over J x the --jobs 1 rate (J = 12, or every core if fewer;
#   target >= 0.8);
#   the peak memory (maximum resident set) of --jobs J and of --jobs 1 over one
#   field's images (three 2048 x 2048 16-bit planes).
# BENCH_BATCH_FIELDS (64) fields made of BENCH_BATCH_SETS (8) distinct image sets.
# Usage: bench/batch/bench_batch.sh [BUILD_DIR]   (default: build, a Release tree)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
cli="$build/cli/fociscope-cli"
[ -x "$cli" ] || { echo "bench_batch: $cli is missing; build $build first" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "bench_batch: /usr/bin/time is missing (Debian's time)" >&2; exit 1; }
fields=${BENCH_BATCH_FIELDS:-64}
sets=${BENCH_BATCH_SETS:-8}
cores=$(nproc)
jobs=$((cores < 12 ? cores : 12))
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 "$root/bench/batch/make_fields.py" "$work/exp" "$fields" "$sets"

seconds() { # seconds COMMAND...: wall seconds of the command, its peak RSS in KiB into $work/rss
  local start end
  start=$(date +%s.%N)
  /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null 2>&1 || [ $? -eq 3 ]
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}

# One process per field, one after another, as a shell loop would run them.
per_field() {
  tail -n +2 "$work/exp/manifest.csv" | while IFS=, read -r field green red blue rois; do
    "$cli" fa --green "$work/exp/$green" --red "$work/exp/$red" --blue "$work/exp/$blue" --rois "$work/exp/$rois" \
      --field "$field" --out "$work/per/$field" >/dev/null
  done
}
export -f per_field
export cli work

t_per=$(seconds bash -c per_field)
t_one=$(seconds "$cli" batch "$work/exp/manifest.csv" --out "$work/one" --jobs 1 --quiet)
rss_one=$(cat "$work/rss")
t_many=$(seconds "$cli" batch "$work/exp/manifest.csv" --out "$work/many" --jobs "$jobs" --quiet)
rss_many=$(cat "$work/rss")
field_kib=$((3 * 2048 * 2048 * 2 / 1024))

awk -v n="$fields" -v per="$t_per" -v one="$t_one" -v many="$t_many" -v j="$jobs" \
  -v rone="$rss_one" -v rmany="$rss_many" -v fk="$field_kib" 'BEGIN {
  printf "%d fields of 2048 x 2048 x 3 channels, 20 cells each\n", n
  printf "  one fa process per field   %7.2f s  %6.2f fields/s\n", per, n / per
  printf "  batch --jobs 1             %7.2f s  %6.2f fields/s\n", one, n / one
  printf "  batch --jobs %-2d            %7.2f s  %6.2f fields/s\n", j, many, n / many
  printf "ratios\n"
  printf "  batch --jobs 1 / one process per field      %5.2f x  (target >= 2.5)\n", per / one
  printf "  batch --jobs %d / (%d x batch --jobs 1)      %5.2f    (target >= 0.8)\n", j, j, (one / many) / j
  printf "  peak memory --jobs 1  %7.1f MiB = %5.2f x one field'"'"'s images (%.1f MiB)\n", rone / 1024, rone / fk, fk / 1024
  printf "  peak memory --jobs %-2d %7.1f MiB = %5.2f x one field'"'"'s images\n", j, rmany / 1024, rmany / fk
}'
