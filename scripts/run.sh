#!/usr/bin/env bash
# Installs what is missing, builds in Release and starts Fociscope.
# Files given are loaded as Green, Red, Blue; without any, the demo images open.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=Release

files=()
for f in "$@"; do
  files+=("$(realpath -- "$f")")
done
if [ ${#files[@]} -eq 0 ]; then
  files=("$root/build/demo/green.tif" "$root/build/demo/red.tif" "$root/build/demo/blue.tif")
fi

if [ -x "$root/build/app/shell/fociscope" ]; then
  exec "$root/build/app/shell/fociscope" "${files[@]}"
fi
# Until the window is built, show what the command-line tool reads.
for f in "${files[@]}"; do
  echo "$f"
  "$root/build/cli/fociscope-cli" info "$f"
done
