#!/bin/bash
# One shard of a batch per task of a plain Slurm array. The task's shard comes
# from SLURM_ARRAY_TASK_ID, _MIN and _COUNT: K = ID - MIN + 1 of N = COUNT.
#
#   job=$(sbatch --parsable --array=1-8 workflow/fociscope-array.sbatch exp/manifest.csv exp/results)
#   sbatch --dependency=afterany:$job --wrap "fociscope-cli merge exp/results"
#
# FOCISCOPE_CLI names the program when it is not on the PATH. Each task
# analyses --cpus-per-task fields at once.
#SBATCH --job-name=fociscope
#SBATCH --cpus-per-task=4
#SBATCH --mem=4G
#SBATCH --output=fociscope-%A_%a.log
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: sbatch --array=1-N $0 MANIFEST OUT" >&2
  exit 2
fi
cli=${FOCISCOPE_CLI:-fociscope-cli}
status=0
"$cli" batch "$1" --out "$2" --jobs "${SLURM_CPUS_PER_TASK:-1}" --quiet || status=$?
# 3: some fields failed; the shard is whole, and its fields.csv says why.
if [ "$status" -ne 0 ] && [ "$status" -ne 3 ]; then
  exit "$status"
fi
