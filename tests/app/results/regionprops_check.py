"""Checks the shape and intensity columns of adhesions.csv against
scikit-image's regionprops on the same label plane.

usage: regionprops_check.py LABELS.raw WIDTH HEIGHT GREEN.raw GREEN_BG ADHESIONS.csv

The planes are little-endian uint16, row-major. Row i of the table is label
i + 1 (the test lays the scene out so). Exit 1 with the differences listed.
"""
import math
import sys

import numpy as np
import pandas as pd
from skimage.measure import regionprops, moments_central

labels_path, width, height, green_path, green_bg, table_path = sys.argv[1:]
width, height, green_bg = int(width), int(height), int(green_bg)
labels = np.fromfile(labels_path, dtype="<u2").reshape(height, width).astype(np.int32)
green = np.fromfile(green_path, dtype="<u2").reshape(height, width)
table = pd.read_csv(table_path)
regions = regionprops(labels, intensity_image=green)
faults = []


def close(name, row, ours, theirs, rel=1e-9, floor=1e-12):
    if not (abs(ours - theirs) <= rel * max(abs(ours), abs(theirs)) + floor):
        faults.append(f"row {row} {name}: ours {ours!r}, skimage {theirs!r}")


if len(regions) != len(table):
    faults.append(f"{len(table)} rows for {len(regions)} regions")
equal_variances = 0
for i, region in enumerate(regions[: len(table)]):
    r = table.iloc[i]
    if region.label != i + 1:
        faults.append(f"region {region.label} at row {i}")
    close("area_px", i, r.area_px, region.area)
    close("centroid_x_px", i, r.centroid_x_px, region.centroid[1])
    close("centroid_y_px", i, r.centroid_y_px, region.centroid[0])
    top, left, bottom, right = region.bbox
    for name, value in (("bbox_left", left), ("bbox_top", top), ("bbox_right", right), ("bbox_bottom", bottom)):
        if r[name] != value:
            faults.append(f"row {i} {name}: ours {r[name]}, skimage {value}")
    close("major_axis_px", i, r.major_axis_px, region.major_axis_length)
    # A line of pixels has a minor axis of 0; eigvalsh leaves rounding there.
    close("minor_axis_px", i, r.minor_axis_px, region.minor_axis_length, floor=1e-6)
    close("eccentricity", i, r.eccentricity, region.eccentricity, floor=1e-9)
    close("solidity", i, r.solidity, region.solidity)
    close("convex_area_px", i, r.convex_area_px, region.convex_area)
    if region.minor_axis_length > 1e-6:
        close("aspect_ratio", i, r.aspect_ratio, region.major_axis_length / region.minor_axis_length)
    elif not math.isnan(r.aspect_ratio):
        faults.append(f"row {i} aspect_ratio: ours {r.aspect_ratio}, none expected")
    mu = moments_central(region.image.astype(np.uint8), order=2)
    mu20, mu02, mu11 = mu[0, 2], mu[2, 0], mu[1, 1]  # x is axis 1
    if mu20 == mu02:
        # Debian's 0.19 turns the sign here; the documented formula holds.
        equal_variances += 1
        close("orientation_deg", i, r.orientation_deg,
              math.degrees(0.5 * math.atan2(-2 * mu11 + 0.0, mu20 - mu02)), floor=1e-9)
    else:
        # skimage: the angle from the row axis; ours: from +x, counter-clockwise on screen.
        theirs = region.orientation - math.pi / 2 if region.orientation > 0 else region.orientation + math.pi / 2
        close("orientation_deg", i, r.orientation_deg, math.degrees(theirs), floor=1e-9)
    close("green_mean", i, r.green_mean, region.mean_intensity)
    close("green_max", i, r.green_max, region.max_intensity)
    pixels = green[labels == region.label].astype(np.int64)
    close("green_sum", i, r.green_sum, np.clip(pixels - green_bg, 0, None).sum())
    close("green_mean_minus_bg", i, r.green_mean_minus_bg, np.clip(pixels - green_bg, 0, None).mean())

if faults:
    print("\n".join(faults[:40]))
    sys.exit(1)
print(f"{len(regions)} regions agree ({equal_variances} with equal variances)")
