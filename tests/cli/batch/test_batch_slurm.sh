#!/usr/bin/env bash
# A real Slurm array: the test starts a private single-node cluster
# (scripts/slurm-local.sh), submits workflow/fociscope-array.sbatch as an
# array of three tasks, waits for it, merges the shards and compares the
# result with one batch over the manifest. Then the same experiment through
# the Snakefile with Snakemake's Slurm support. A cluster that does not start
# fails the test.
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
rm -rf "$work"
mkdir -p "$work"
cd "$work"
cluster=$work/cluster
trap '"$source_dir/scripts/slurm-local.sh" stop "$cluster" || true' EXIT
"$source_dir/scripts/slurm-local.sh" start "$cluster" 3 >cluster.env || fail "the Slurm cluster did not start"
# shellcheck disable=SC1091
source cluster.env

"$py" "$here/make_experiment.py" exp 12
status=0
"$cli" batch exp/manifest.csv --out single --jobs 2 --quiet || status=$?
[ "$status" -eq 3 ] || fail "the single run exited $status"

echo "== sbatch --array=1-3"
FOCISCOPE_CLI=$cli timeout 300 sbatch --wait --array=1-3 --cpus-per-task=1 --mem=500M \
  --output="$work/array-%A_%a.log" "$source_dir/workflow/fociscope-array.sbatch" "$work/exp/manifest.csv" \
  "$work/array" >sbatch.txt || { cat sbatch.txt array-*.log >&2 || true; fail "the array job failed"; }
for k in 1 2 3; do
  [ -f "array/shards/$k-of-3/shard.txt" ] || fail "array task $k left no shard"
done
status=0
"$cli" merge array || status=$?
[ "$status" -eq 3 ] || fail "merge exited $status, not 3 (the broken field)"
for f in points.csv cells.csv adhesions.csv; do
  cmp "single/$f" "array/$f" || fail "single/$f and array/$f differ"
done
"$py" "$here/check_tables.py" same-fields single array

echo "== snakemake --slurm"
command -v snakemake >/dev/null || fail "snakemake is missing"
USER=${USER:-$(id -un)} timeout 400 snakemake -s "$source_dir/workflow/Snakefile" --slurm --jobs 3 \
  --max-status-checks-per-second 2 --default-resources slurm_partition=fociscope \
  --config manifest="$work/exp/manifest.csv" out="$work/snake" shards=3 jobs_per_shard=1 mem_mb=500 runtime_min=10 \
  fociscope_cli="$cli" >snakemake.log 2>&1 || { tail -n 40 snakemake.log >&2; fail "snakemake --slurm failed"; }
for f in points.csv cells.csv adhesions.csv; do
  cmp "single/$f" "snake/$f" || fail "single/$f and snake/$f differ"
done
echo "slurm: all checks passed"
