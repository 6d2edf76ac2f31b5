#!/usr/bin/env python3
"""Checks that every file under src/ includes only headers of the folders its
layer may use (src/README.md draws the layers), and that below the programs
nothing ends the process when memory runs out. Prints one line per wrong
include or call and exits 1 when there is any.

usage: check_layers.py SRC_DIR
"""
import os
import re
import sys

# Folder -> the folders it may include besides its own.
CORE = ["platform", "crypto", "unpack", "archive", "extract", "ui", "driver"]
ALLOWED = {name: set(CORE[:i]) for i, name in enumerate(CORE)}
# The writing side stands on the reader's archive layer; it never extracts.
ALLOWED["pack"] = {"platform", "crypto", "unpack", "archive"}
# The console tool and the module's own Windows program use everything.
ALLOWED["cli"] = set(CORE) | {"pack"}
ALLOWED["driver/win32"] = set(CORE)
ALLOWED["ui/win32"] = set(CORE)

INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z0-9_]+)/')
# Folders whose code answers a lack of memory as a result; only the programs
# (driver, pack, cli and the Windows programs) may end the process for it.
NO_MEMORY_EXIT = {"crypto", "unpack", "archive", "extract", "ui"}
MEMORY_EXIT = re.compile(r'\bMemoryErrorExit\s*\(')


def folder_of(rel):
    parts = rel.split("/")
    if len(parts) >= 3 and parts[1] == "win32":
        return parts[0] + "/win32"
    return parts[0]


def main():
    src = sys.argv[1]
    wrong = []
    for root, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith((".cpp", ".h", ".def", ".inc")):
                continue
            path = os.path.join(root, name)
            rel = os.path.relpath(path, src).replace(os.sep, "/")
            folder = folder_of(rel)
            if folder not in ALLOWED:
                continue
            own = folder.split("/")[0]
            may = ALLOWED[folder] | {own}
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if m and m.group(1) not in may:
                        wrong.append(f"src/{rel}:{number}: {folder}/ may not include {m.group(1)}/ "
                                     f"(the layers are in src/README.md)")
                    if folder in NO_MEMORY_EXIT and MEMORY_EXIT.search(line):
                        wrong.append(f"src/{rel}:{number}: {folder}/ answers a lack of memory as a result "
                                     f"instead of calling MemoryErrorExit")
    for w in wrong:
        print(w)
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
