#!/usr/bin/env bash
# fociscope-cli batch against one fa process per field, as ratios of rates
# measured in the same run on the same files:
#   batch --jobs 1 over one `fa --out` process per field (target >= 2.5);
#   batch --jobs J over J x the --jobs 1 rate (J = 12, or every core if fewer;
#   target >= 0.8);
#   the peak memory (maximum resident set) of --jobs J and of --jobs 1 over one
#   field's images (three 2048 x 2048 16-bit planes), against the README's
#   bound: 4.5 x one field's images per job plus 20 MiB.
# BENCH_BATCH_FIELDS (64) fields made of BENCH_BATCH_SETS (8) distinct image sets.
# --jobs 1 and --jobs J run in BENCH_BATCH_PAIRS (5) pairs, one after the other:
# the ratio is taken pair by pair and its median printed with the spread, as
# the machine may be shared. Each run writes into a folder of its own, after
# the earlier runs' output has been deleted and the disk synced (untimed).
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
  # Every run starts as on a quiet disk: no earlier run's output left to
  # delete or still to be written back while it is timed.
  rm -rf "$work/per" "$work/one" "$work/many"
  sync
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

pairs=${BENCH_BATCH_PAIRS:-5}
t_per=$(seconds bash -c per_field)
t_ones="" t_manys="" rss_one=0 rss_many=0
for _ in $(seq "$pairs"); do
  t_ones+="$(seconds "$cli" batch "$work/exp/manifest.csv" --out "$work/one" --jobs 1 --quiet) "
  rss_one=$(( $(cat "$work/rss") > rss_one ? $(cat "$work/rss") : rss_one ))
  t_manys+="$(seconds "$cli" batch "$work/exp/manifest.csv" --out "$work/many" --jobs "$jobs" --quiet) "
  rss_many=$(( $(cat "$work/rss") > rss_many ? $(cat "$work/rss") : rss_many ))
done
field_kib=$((3 * 2048 * 2048 * 2 / 1024))

awk -v n="$fields" -v per="$t_per" -v ones="$t_ones" -v manys="$t_manys" -v j="$jobs" \
  -v rone="$rss_one" -v rmany="$rss_many" -v fk="$field_kib" '
function median(a, m,   i, k, t) { # sorts a[1..m] in place
  for (i = 2; i <= m; ++i) for (k = i; k > 1 && a[k - 1] > a[k]; --k) { t = a[k]; a[k] = a[k - 1]; a[k - 1] = t }
  return m % 2 ? a[(m + 1) / 2] : (a[m / 2] + a[m / 2 + 1]) / 2
}
BEGIN {
  m = split(ones, o, " "); split(manys, y, " ")
  for (i = 1; i <= m; ++i) r[i] = (o[i] / y[i]) / j
  one = median(o, m); many = median(y, m); ratio = median(r, m)
  printf "%d fields of 2048 x 2048 x 3 channels, 20 cells each\n", n
  printf "  one fa process per field   %7.2f s  %6.2f fields/s\n", per, n / per
  printf "  batch --jobs 1             %7.2f s  %6.2f fields/s  (median of %d, %.2f to %.2f s)\n", one, n / one, m, o[1], o[m]
  printf "  batch --jobs %-2d            %7.2f s  %6.2f fields/s  (median of %d, %.2f to %.2f s)\n", j, many, n / many, m, y[1], y[m]
  printf "ratios\n"
  printf "  batch --jobs 1 / one process per field      %5.2f x  (target >= 2.5)\n", per / one
  printf "  batch --jobs %d / (%d x batch --jobs 1)      %5.2f    (target >= 0.8; median of %d pairs, %.2f to %.2f)\n", j, j, ratio, m, r[1], r[m]
  printf "peak memory (bound: 4.5 x one field'"'"'s images of %.1f MiB per job + 20 MiB)\n", fk / 1024
  split("1 " j, js, " "); split(rone " " rmany, rs, " ")
  for (k = 1; k <= 2; ++k) {
    bound = 4.5 * fk * js[k] + 20 * 1024
    printf "  --jobs %-2d %7.1f MiB = %5.2f x one field'"'"'s images, %4.2f x per job; bound %7.1f MiB, %s\n", js[k],
      rs[k] / 1024, rs[k] / fk, (rs[k] - 20 * 1024) / fk / js[k], bound / 1024, rs[k] <= bound ? "held" : "EXCEEDED"
  }
}'
