"""Reads a CSV with pandas and writes back what pandas read: a header line,
then one line per row, tab-separated, each value as a token: NA for a
missing value, true/false, an integer, a real in Python's shortest repr
(which reads back as the same double), or the text itself.

usage: echo_table.py TABLE.csv OUT.tsv
"""
import math
import sys

import pandas as pd

# The default parser may miss the last bit of a double; round_trip reads the
# digits written back as the same double.
table = pd.read_csv(sys.argv[1], float_precision="round_trip")


def token(value):
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, float):
        return "NA" if math.isnan(value) else repr(value)
    return str(value)


columns = [[token(v) for v in table[name].tolist()] for name in table.columns]
with open(sys.argv[2], "w", encoding="utf-8", newline="\n") as out:
    out.write("\t".join(table.columns) + "\n")
    for row in zip(*columns):
        out.write("\t".join(row) + "\n")
