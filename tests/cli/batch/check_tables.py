#!/usr/bin/env python3
"""Checks of a batch's tables made with Python's csv module, numpy and
tifffile, independent of the program:

  check_tables.py per-field BATCH_DIR PER_FIELD_DIR FIELD...
      every field's rows in the joined tables equal the rows of its own run
      (fa --out into PER_FIELD_DIR/FIELD), column by column; columns the
      field's own table lacks are empty.
  check_tables.py labels BATCH_DIR FIELD LABELS.tif
      every adhesion of the field lies on its cell's label at its rounded
      centroid (x, y), every cell's label is in the image, and no adhesion
      is assigned whose centroid lies on 0.
  check_tables.py same-fields DIR1 DIR2
      the two fields.csv agree but for the run times and `reused`.
  check_tables.py fields BATCH_DIR OK_COUNT BROKEN_FIELD
      fields.csv has the pinned columns, OK_COUNT fields ok, BROKEN_FIELD in
      error with a message, and counts that agree with the tables.
"""
import csv
import sys
from collections import Counter
from pathlib import Path


def rows(path):
    with open(path, newline="", encoding="utf-8") as f:
        return list(csv.DictReader(f))


def fail(message):
    print("FAIL:", message, file=sys.stderr)
    sys.exit(1)


def per_field(batch, own_dir, fields):
    for table in ("cells.csv", "adhesions.csv"):
        joined = rows(Path(batch) / table)
        for field in fields:
            own = rows(Path(own_dir) / field / table)
            mine = [r for r in joined if r["field"] == field]
            if len(own) != len(mine):
                fail(f"{table} {field}: {len(mine)} rows in the batch, {len(own)} in its own run")
            for a, b in zip(mine, own):
                for column, value in a.items():
                    expected = b.get(column, "")
                    if value != expected:
                        fail(f"{table} {field} {column}: batch {value!r}, own run {expected!r}")


def labels(batch, field, labels_file):
    import numpy as np
    import tifffile

    plane = tifffile.imread(labels_file)
    cells = {r["cell"]: int(r["label"]) for r in rows(Path(batch) / "cells.csv") if r["field"] == field}
    present = set(int(v) for v in np.unique(plane) if v != 0)
    if sorted(cells.values()) != sorted(present) or list(cells.values()) != sorted(cells.values()):
        fail(f"cells of {field}: labels {list(cells.values())}, image has {sorted(present)}")
    count = 0
    for r in rows(Path(batch) / "adhesions.csv"):
        if r["field"] != field:
            continue
        count += 1
        under = int(plane[int(r["y"]), int(r["x"])])
        if under != cells[r["cell"]]:
            fail(f"adhesion {r['cell']}.{r['adhesion']} at {r['x']},{r['y']} lies on label {under}, "
                 f"its cell has {cells[r['cell']]}")
    if count == 0:
        fail(f"{field} has no adhesions")


def fields(batch, ok_count, broken):
    listed = rows(Path(batch) / "fields.csv")
    with open(Path(batch) / "fields.csv", encoding="utf-8") as f:
        header = f.readline().strip()
    if header != "field,status,message,reused,cells,adhesions,points,seconds":
        fail(f"fields.csv header {header}")
    ok = [r for r in listed if r["status"] == "ok"]
    if len(ok) != int(ok_count):
        fail(f"{len(ok)} fields ok, not {ok_count}")
    bad = [r for r in listed if r["field"] == broken]
    if len(bad) != 1 or bad[0]["status"] != "error" or not bad[0]["message"]:
        fail(f"the broken field is listed as {bad}")
    counts = {t: Counter(r["field"] for r in rows(Path(batch) / f"{t}.csv")) for t in ("cells", "adhesions", "points")}
    for r in ok:
        for t in ("cells", "adhesions", "points"):
            if int(r[t]) != counts[t][r["field"]]:
                fail(f"fields.csv says {r['field']} has {r[t]} {t}, the table {counts[t][r['field']]}")


def same_fields(first, second):
    a, b = rows(Path(first) / "fields.csv"), rows(Path(second) / "fields.csv")
    strip = lambda listed: [{k: v for k, v in r.items() if k not in ("seconds", "reused")} for r in listed]
    if strip(a) != strip(b):
        fail(f"{first}/fields.csv and {second}/fields.csv differ")


if __name__ == "__main__":
    kind, *args = sys.argv[1:]
    {"per-field": lambda: per_field(args[0], args[1], args[2:]),
     "labels": lambda: labels(*args),
     "same-fields": lambda: same_fields(*args),
     "fields": lambda: fields(*args)}[kind]()
