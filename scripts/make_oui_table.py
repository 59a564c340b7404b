#!/usr/bin/env python3
"""Builds the MAC vendor table shipped as assets/oui/oui.tsv.gz from Debian's ieee-data.

Reads the IEEE registry extracts MA-L (oui.csv), MA-M (mam.csv) and MA-S (oui36.csv) and writes one
"PREFIX<TAB>Organization" line per assignment block, gzip-compressed. The output is reproducible
(no time stamp in the gzip header), so an unchanged registry gives an unchanged file.

usage: make_oui_table.py IEEE_DATA_DIR OUTPUT
"""
import csv
import gzip
import io
import os
import sys

SOURCES = ("oui.csv", "mam.csv", "oui36.csv")


def main() -> int:
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    src_dir, output = sys.argv[1], sys.argv[2]
    lines = ["# MAC address blocks of the IEEE registry (MA-L, MA-M, MA-S), from Debian's ieee-data"]
    for name in SOURCES:
        path = os.path.join(src_dir, name)
        with open(path, encoding="utf-8", newline="") as f:
            for row in csv.DictReader(f):
                prefix = (row.get("Assignment") or "").strip().upper()
                vendor = " ".join((row.get("Organization Name") or "").split())
                if len(prefix) in (6, 7, 9) and vendor and all(c in "0123456789ABCDEF" for c in prefix):
                    lines.append(f"{prefix}\t{vendor}")
    data = ("\n".join(lines) + "\n").encode("utf-8")
    os.makedirs(os.path.dirname(output) or ".", exist_ok=True)
    tmp = output + ".tmp"
    with open(tmp, "wb") as raw:
        with gzip.GzipFile(filename="", mode="wb", fileobj=raw, mtime=0, compresslevel=9) as gz:
            gz.write(data)
    os.replace(tmp, output)
    return 0


if __name__ == "__main__":
    sys.exit(main())
