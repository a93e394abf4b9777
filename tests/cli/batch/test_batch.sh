#!/usr/bin/env bash
# fociscope-cli batch, manifest and merge on a generated experiment: twelve
# 3-channel fields with ROI files, one field with a label image and one broken
# field. --jobs 1 and 4 give the same bytes; the rows equal the per-field
# runs; a bad manifest stops before any work; --resume reuses what is
# unchanged; shards merge to the single run; Ctrl+C leaves nothing
# half-written.
set -euo pipefail
cli=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
work=$2
py=/usr/bin/python3 # Debian's, with tifffile and numpy
rm -rf "$work"
mkdir -p "$work"
cd "$work"
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
run() { # run EXPECTED_STATUS COMMAND...: the command's status must be EXPECTED_STATUS
  local expected=$1 status=0
  shift
  "$@" || status=$?
  [ "$status" -eq "$expected" ] || fail "$* exited $status, not $expected"
}
same() { # same DIR1 DIR2: the joined files are the same bytes, but for the run times
  for f in points.csv cells.csv adhesions.csv; do
    cmp "$1/$f" "$2/$f" || fail "$1/$f and $2/$f differ"
  done
  diff <(grep -v '"created":' "$1/analysis.json") <(grep -v '"created":' "$2/analysis.json") >/dev/null ||
    fail "$1/analysis.json and $2/analysis.json differ"
  "$py" "$here/check_tables.py" same-fields "$1" "$2"
}

"$py" "$here/make_experiment.py" exp 12

echo "== --jobs 1 and --jobs 4"
run 3 "$cli" batch exp/manifest.csv --out j1 --jobs 1 --quiet
run 3 "$cli" batch exp/manifest.csv --out j4 --jobs 4 2>progress.txt
same j1 j4
[ "$(grep -c ': ok, ' progress.txt)" -eq 13 ] || fail "progress lines: $(cat progress.txt)"
grep -q '^[0-9]*/14 broken: error: Failed to open file\.' progress.txt || fail "no error line for the broken field"
# Its channels are read side by side, the fault named is still the first slot's.
grep -A1 '^broken,' j4/fields.csv | grep -q 'image data is truncated' ||
  fail "the broken field's fault: $(grep -A1 '^broken,' j4/fields.csv)"
"$py" "$here/check_tables.py" fields j1 13 broken
[ -f j1/fields/f00/cells.csv ] && [ -f j1/fields/lab/analysis.json ] || fail "the fields' own files are missing"

echo "== rows equal the per-field runs"
fields=()
while IFS=, read -r field green red blue rois labels factor background; do
  [ "$field" = field ] || [ "$field" = broken ] && continue
  args=(--green "exp/$green" --red "exp/$red" --blue "exp/$blue" --field "$field" --out "own/$field")
  [ -n "$labels" ] && args+=(--labels "exp/$labels") || args+=(--rois "exp/$rois")
  [ -n "$factor" ] && args+=(--factor "$factor")
  [ -n "$background" ] && args+=(--background "${background//\"/}")
  run 0 "$cli" fa "${args[@]}"
  fields+=("$field")
done < <(tr -d '\r' <exp/manifest.csv)
[ "${#fields[@]}" -eq 13 ] || fail "${#fields[@]} per-field runs"
"$py" "$here/check_tables.py" per-field j1 own "${fields[@]}"
"$py" "$here/check_tables.py" labels j1 lab exp/lab_labels.tif

echo "== --overlays"
run 3 "$cli" batch exp/manifest.csv --out ov --jobs 3 --overlays --quiet
same j1 ov
"$py" - <<'PY' || fail "the overlays are not the fields' pictures"
import struct, sys
from pathlib import Path
names = sorted(p.stem for p in Path("ov/overlays").glob("*.png"))
expected = sorted([f"f{i:02d}" for i in range(12)] + ["lab"])
if names != expected:
    sys.exit(f"overlays {names}")
for name in names:
    head = Path(f"ov/overlays/{name}.png").read_bytes()[:24]
    if head[:8] != b"\x89PNG\r\n\x1a\n" or struct.unpack(">II", head[16:24]) != (96, 80):
        sys.exit(f"{name}.png is no 96 x 80 PNG")
PY

echo "== a bad manifest stops before any work"
cp exp/manifest.csv exp/bad.csv
sed -n 2p exp/manifest.csv >>exp/bad.csv
run 2 "$cli" batch exp/bad.csv --out bad --quiet 2>bad.txt
grep -q 'bad.csv line 16: the field "f00" is also on line 2' bad.txt || fail "bad manifest message: $(cat bad.txt)"
[ ! -e bad ] || fail "a bad manifest created its output folder"

echo "== --resume"
run 3 "$cli" batch exp/manifest.csv --out j1 --resume --quiet
same j1 j4
[ "$(grep -c ',ok,,true,' j1/fields.csv)" -eq 13 ] || fail "not every field was reused: $(cat j1/fields.csv)"
echo "point 40,40" >>exp/f03.rois.txt
run 3 "$cli" batch exp/manifest.csv --out j1 --resume --quiet
grep -q '^f03,ok,,false,3,[0-9]*,4,' j1/fields.csv || fail "the changed field was not run again: $(grep f03 j1/fields.csv)"
[ "$(grep -c ',ok,,true,' j1/fields.csv)" -eq 12 ] || fail "unchanged fields were run again"
run 3 "$cli" batch exp/manifest.csv --out j1b --jobs 3 --quiet
same j1 j1b

echo "== shards and merge"
for k in 1 2 3; do
  run $([ "$k" -eq 2 ] && echo 3 || echo 0) "$cli" batch exp/manifest.csv --out sh --shard "$k/3" --quiet
done
run 3 "$cli" merge sh
same j1 sh
# A Slurm array task takes its shard from the environment.
SLURM_ARRAY_TASK_ID=5 SLURM_ARRAY_TASK_MIN=4 SLURM_ARRAY_TASK_COUNT=3 run 3 "$cli" batch exp/manifest.csv --out env --quiet
cmp env/shards/2-of-3/cells.csv sh/shards/2-of-3/cells.csv || fail "the array task's shard differs from --shard 2/3"
# The README's GNU parallel line: four shards at once, then the merge. One
# shard holds the broken field, so parallel counts one failed job.
command -v parallel >/dev/null || fail "GNU parallel is missing (scripts/install-deps.sh installs it)"
run 1 parallel "$cli" batch exp/manifest.csv --out par --jobs 1 --quiet --shard {}/4 ::: 1 2 3 4
run 3 "$cli" merge par
same j1 par
rm sh/points.csv sh/cells.csv sh/adhesions.csv sh/analysis.json sh/fields.csv sh/shards/3-of-3/shard.txt
run 1 "$cli" merge sh 2>merge.txt
grep -q 'Shard 3 of 3 is missing or incomplete' merge.txt || fail "merge message: $(cat merge.txt)"
[ -z "$(ls sh | grep -v shards)" ] || fail "a failed merge wrote $(ls sh)"

echo "== Ctrl+C"
"$py" - <<'PY'
import numpy as np, tifffile
rng = np.random.default_rng(3)
for slot, level in (("green", 200), ("red", 100), ("blue", 50)):
    plane = rng.normal(level, level * 0.05, (1024, 1024))
    for _ in range(300):
        x, y = rng.integers(5, 1019, 2)
        plane[y - 1:y + 2, x - 1:x + 2] += 2000
    tifffile.imwrite(f"exp/big_{slot}.tif", np.clip(plane, 0, 65535).astype(np.uint16))
open("exp/big.rois.txt", "w").write("# fociscope rois 1\npoint 50,50\ncell 10,10 1000,10 1000,1000 10,1000\n")
open("exp/big.csv", "w").write("field,green,red,blue,rois\n" + "".join(
    f"b{i},big_green.tif,big_red.tif,big_blue.tif,big.rois.txt\n" for i in range(40)))
PY
"$cli" batch exp/big.csv --out big --jobs 2 2>big.txt &
pid=$!
for _ in $(seq 100); do
  grep -q ': ok' big.txt 2>/dev/null && break
  sleep 0.1
done
kill -INT "$pid"
status=0
wait "$pid" || status=$?
[ "$status" -eq 130 ] || fail "Ctrl+C gave $status, not 130"
for f in points.csv cells.csv adhesions.csv analysis.json fields.csv; do
  [ ! -e "big/$f" ] || fail "an interrupted batch wrote big/$f"
done
[ -z "$(find big -name '*.tmp-*')" ] || fail "temporary files left: $(find big -name '*.tmp-*')"
done_before=$(find big/fields -name done | wc -l)
[ "$done_before" -lt 40 ] || fail "the batch was not interrupted"
run 0 "$cli" batch exp/big.csv --out big --jobs 3 --resume --quiet
[ "$(grep -c ',ok,,true,' big/fields.csv)" -ge "$done_before" ] || fail "fields done before Ctrl+C were not reused"
run 0 "$cli" batch exp/big.csv --out big-whole --jobs 3 --quiet
cmp big/cells.csv big-whole/cells.csv && cmp big/adhesions.csv big-whole/adhesions.csv || fail "resumed tables differ"

echo "== a multi-channel image"
"$py" - <<'PY'
import numpy as np, tifffile
planes = np.stack([tifffile.imread(f"exp/f00_{slot}.tif") for slot in ("blue", "green", "red")])
tifffile.imwrite("exp/f00_bgr.tif", planes, imagej=True, metadata={"axes": "CYX"})
open("exp/multi.csv", "w").write(
    "field,image,green_channel,red_channel,blue_channel,rois\n"
    "hyper,f00_bgr.tif,2,3,1,f00.rois.txt\n"
    "inorder,f00_bgr.tif,,,,f00.rois.txt\n")
PY
run 0 "$cli" batch exp/multi.csv --out multi --quiet
diff <(grep '^hyper,' multi/adhesions.csv | cut -d, -f2-) <(grep '^f00,' j1/adhesions.csv | cut -d, -f2-) >/dev/null ||
  fail "the channels of a hyperstack give other adhesions than the same planes as files"
# Without channel numbers the file's channels fill Green, Red, Blue in order.
grep -q '^inorder,' multi/cells.csv || fail "no cells from the image in file order"

echo "== manifest DIR"
mkdir -p gen/a1 gen/b2
cp exp/f00_green.tif gen/a1/C1.tif && cp exp/f00_red.tif gen/a1/C2.tif && cp exp/f00.rois.txt gen/a1/cells.rois.txt
cp exp/f01_red.tif gen/b2/C2.tif && cp exp/f01.rois.txt gen/b2/cells.rois.txt
run 0 "$cli" manifest gen --pattern '{field}/C{channel}.tif' --channels 1,2,3 --rois '{field}/*.rois.txt' >/dev/null
printf 'field,green,red,blue,rois\na1,a1/C1.tif,a1/C2.tif,,a1/cells.rois.txt\nb2,,b2/C2.tif,,b2/cells.rois.txt\n' >expected.csv
cmp gen/manifest.csv expected.csv || fail "manifest: $(cat gen/manifest.csv)"
run 1 "$cli" manifest gen --pattern '{field}/C{channel}.tif' --channels 1,2,3 --rois '{field}/*.rois.txt' 2>/dev/null
run 2 "$cli" manifest gen --pattern 'C{channel}.tif' --rois '{field}.txt' 2>/dev/null
run 0 "$cli" batch gen/manifest.csv --out gen-out --quiet
echo "batch: all checks passed"
