#!/usr/bin/env python3
"""Writes a small experiment for the batch tests with tifffile: FIELDS fields
of three 16-bit channels with bright spots, a ROI file per field (points and
cell outlines), one field whose cells come from a label image (labels that
touch each other and the border, one with a hole holding a spot), one broken
field (its Red file is truncated, its Blue file missing), and manifest.csv
naming them all."""
import sys
from pathlib import Path

import numpy as np
import tifffile

W, H = 96, 80


def spots(rng, count):
    return [(int(rng.integers(4, W - 5)), int(rng.integers(4, H - 5))) for _ in range(count)]


def channel(rng, centres, level, peak):
    plane = rng.normal(level, level * 0.05, (H, W))
    for x, y in centres:
        plane[y - 1:y + 2, x - 1:x + 2] += peak
    return np.clip(plane, 0, 65535).astype(np.uint16)


def main():
    out = Path(sys.argv[1])
    fields = int(sys.argv[2]) if len(sys.argv) > 2 else 12
    out.mkdir(parents=True, exist_ok=True)
    rows = ["field,green,red,blue,rois,labels,factor,background"]
    for i in range(fields):
        rng = np.random.default_rng(1000 + i)
        name = f"f{i:02d}"
        centres = spots(rng, 14)
        for slot, level, peak in (("green", 200, 600), ("red", 100, 2000), ("blue", 50, 300)):
            tifffile.imwrite(out / f"{name}_{slot}.tif", channel(rng, centres, level, peak))
        lines = ["# fociscope rois 1"]
        for p in range(3):
            lines.append(f"point {int(rng.integers(5, W - 5))},{int(rng.integers(5, H - 5))}")
        lines.append("cell 2,2 46,2 46,38 2,38")
        lines.append("cell 48,2 93,2 93,77 48,77")
        lines.append("cell 2,40 30,40 46,77 2,77")
        (out / f"{name}.rois.txt").write_text("\n".join(lines) + "\n")
        factor = "60" if i % 4 == 1 else ""
        background = '"0,0,5,5"' if i % 3 == 2 else ""
        rows.append(f"{name},{name}_green.tif,{name}_red.tif,{name}_blue.tif,{name}.rois.txt,,{factor},{background}")

    # Cells from a label image: 1 and 2 touch, 3 touches the border and has
    # a hole with a spot in it; 7 comes after a gap in the numbering.
    rng = np.random.default_rng(7)
    labels = np.zeros((H, W), np.uint16)
    labels[5:40, 5:45] = 1
    labels[5:40, 45:90] = 2
    labels[45:80, 0:40] = 3
    labels[55:65, 15:25] = 0
    labels[50:75, 60:85] = 7
    centres = spots(rng, 12) + [(20, 60)]
    for slot, level, peak in (("green", 200, 600), ("red", 100, 2000), ("blue", 50, 300)):
        tifffile.imwrite(out / f"lab_{slot}.tif", channel(rng, centres, level, peak))
    tifffile.imwrite(out / "lab_labels.tif", labels)
    (out / "lab.rois.txt").write_text("# fociscope rois 1\npoint 10,10\npoint 70,60\n")
    rows.append("lab,lab_green.tif,lab_red.tif,lab_blue.tif,lab.rois.txt,lab_labels.tif,,")

    # A broken field: its Red file stops in the middle of the samples and its
    # Blue file is missing; the fault named is Red's, the first slot's.
    good = (out / "f00_red.tif").read_bytes()
    (out / "broken_red.tif").write_bytes(good[: len(good) // 2])
    rows.append("broken,f00_green.tif,broken_red.tif,missing_blue.tif,f00.rois.txt,,,")
    (out / "manifest.csv").write_text("\n".join(rows) + "\n")


if __name__ == "__main__":
    main()
