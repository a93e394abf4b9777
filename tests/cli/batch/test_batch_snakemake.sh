#!/usr/bin/env bash
# The shipped workflow/Snakefile run by Debian's snakemake on one machine:
# one job per shard, then the merge, equal to one batch over the manifest.
set -euo pipefail
cli=$(realpath "$1")
work=$2
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../../.." && pwd)
py=/usr/bin/python3
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
command -v snakemake >/dev/null || fail "snakemake is missing: install Debian's snakemake (scripts/install-deps.sh)"
rm -rf "$work"
mkdir -p "$work"
cd "$work"
"$py" "$here/make_experiment.py" exp 12
status=0
"$cli" batch exp/manifest.csv --out single --jobs 2 --quiet || status=$?
[ "$status" -eq 3 ] || fail "the single run exited $status"

snakemake -s "$source_dir/workflow/Snakefile" --cores 3 --quiet \
  --config manifest="$work/exp/manifest.csv" out="$work/snake" shards=3 jobs_per_shard=1 fociscope_cli="$cli" \
  >snakemake.log 2>&1 || { tail -n 30 snakemake.log >&2; fail "snakemake failed"; }
for k in 1 2 3; do
  [ -f "snake/shards/$k-of-3/shard.txt" ] || fail "snakemake ran no shard $k"
done
for f in points.csv cells.csv adhesions.csv; do
  cmp "single/$f" "snake/$f" || fail "single/$f and snake/$f differ"
done
"$py" "$here/check_tables.py" same-fields single snake
echo "snakemake: all checks passed"
