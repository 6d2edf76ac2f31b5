#!/usr/bin/env python3
"""Turns the string table source (src/ui/strings.def) into a STRINGTABLE for the
module's resource script, so both builds take their texts from one file."""
import re
import sys

src, dst = sys.argv[1], sys.argv[2]
entry = re.compile(r'^VAZ_TEXT\((\d+),\s*"((?:[^"\\]|\\.)*)"\)\s*$')
lines = ["// Generated from strings.def by make_strings_rc.py; do not edit.", "STRINGTABLE", "BEGIN"]
for raw in open(src, encoding="utf-8"):
    m = entry.match(raw.strip())
    if not m:
        continue
    ident, text = m.group(1), m.group(2)
    # C escapes to resource-script escapes: \" becomes "", \n stays \n.
    text = text.replace('\\"', '""')
    lines.append(f'  {ident}, "{text}"')
lines.append("END")
with open(dst, "w", encoding="utf-8") as f:
    f.write("\n".join(lines) + "\n")
