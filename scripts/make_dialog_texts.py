#!/usr/bin/env python3
"""Lists the texts of the module's dialog templates (src/ui/resources/dialogs.rc)
as a C++ table for `vaz lang-template`: one {dialog, text} pair per caption and
control text, in template order."""
import re
import sys

src, dst = sys.argv[1], sys.argv[2]
dialog = None
entries = []
for raw in open(src, encoding="utf-8"):
    line = raw.strip()
    m = re.match(r'^(\w+)\s+DIALOGEX\b', line)
    if m:
        dialog = m.group(1)
        continue
    if dialog is None or line.startswith("//"):
        continue
    if line == "END":
        dialog = None
        continue
    m = re.match(r'^(CAPTION|\w+)\s+"((?:[^"]|"")*)"', line)
    if m and m.group(2) != "":
        text = m.group(2).replace('""', '"')
        entries.append((dialog, text))
out = ["// Generated from dialogs.rc by make_dialog_texts.py; do not edit."]
for d, t in entries:
    esc = t.replace("\\", "\\\\").replace('"', '\\"')
    out.append(f'{{"{d}", "{esc}"}},')
open(dst, "w", encoding="utf-8").write("\n".join(out) + "\n")
