#!/usr/bin/env python3
"""Counts the results of every layer and prints the one summary line.

Reads the GoogleTest and CTest JUnit XML files and the *.fail / *.pass marker
files that the scripts leave in the results folder. Skipped test cases are
counted and shown beside the passed and failed ones.
"""
import glob
import os
import sys
import xml.etree.ElementTree as ET

results = sys.argv[1]
passed = failed = skipped = 0
layers = []
for path in sorted(glob.glob(os.path.join(results, "*.xml"))):
    name = os.path.basename(path)[:-4]
    if name.endswith("-ctest"):
        # CTest entries that are GoogleTest binaries are counted from their own XML.
        pass
    try:
        root = ET.parse(path).getroot()
    except ET.ParseError:
        failed += 1
        layers.append(f"{name}: unreadable")
        continue
    p = f = k = 0
    for case in root.iter("testcase"):
        if name.endswith("-ctest") and case.get("name") == "unit":
            continue
        bad = case.find("failure") is not None or case.find("error") is not None
        is_skipped = case.get("status") in ("notrun", "skipped") or case.find("skipped") is not None
        if is_skipped and not bad:
            k += 1
            continue
        if bad:
            f += 1
        else:
            p += 1
    passed += p
    failed += f
    skipped += k
    layers.append(f"{name}: {p} passed, {f} failed, {k} skipped")
for path in sorted(glob.glob(os.path.join(results, "*.fail"))):
    failed += 1
    layers.append(os.path.basename(path)[:-5] + ": FAILED")
for path in sorted(glob.glob(os.path.join(results, "*.pass"))):
    passed += 1
for line in layers:
    print("  " + line)
# Skipped tests are counted too, so that a missing tool cannot make a layer's
# tests disappear without a trace.
print(f"{passed} passed, {failed} failed, {skipped} skipped")
sys.exit(1 if failed else 0)
