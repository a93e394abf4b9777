#!/usr/bin/env python3
"""The benchmark's experiment: SETS distinct 2048 x 2048 three-channel fields
with 20 cells each (a ROI file of 20 outlines and 5 points), listed FIELDS
times in turn in manifest.csv, so the manifest has FIELDS rows."""
import sys
from pathlib import Path

import numpy as np
import tifffile

out, fields, sets = Path(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
size = 2048
out.mkdir(parents=True, exist_ok=True)
rows = ["field,green,red,blue,rois"]
for s in range(sets):
    rng = np.random.default_rng(s)
    yy, xx = np.mgrid[0:size, 0:size]
    centres = rng.integers(150, size - 150, (20, 2))
    for slot, level, peak in (("green", 300, 500), ("red", 200, 1500), ("blue", 100, 200)):
        plane = rng.normal(level, level * 0.05, (size, size)).astype(np.float32)
        for cx, cy in centres:
            for _ in range(40):
                x, y = cx + rng.integers(-100, 100), cy + rng.integers(-100, 100)
                plane[y - 1:y + 2, x - 2:x + 2] += peak
        tifffile.imwrite(out / f"s{s}_{slot}.tif", np.clip(plane, 0, 65535).astype(np.uint16))
    lines = ["# fociscope rois 1"] + [f"point {int(x)},{int(y)}" for x, y in centres[:5]]
    for cx, cy in centres:
        lines.append(f"cell {cx - 110},{cy - 110} {cx + 110},{cy - 110} {cx + 110},{cy + 110} {cx - 110},{cy + 110}")
    (out / f"s{s}.rois.txt").write_text("\n".join(lines) + "\n")
for i in range(fields):
    s = i % sets
    rows.append(f"field{i:03d},s{s}_green.tif,s{s}_red.tif,s{s}_blue.tif,s{s}.rois.txt")
(out / "manifest.csv").write_text("\n".join(rows) + "\n")
