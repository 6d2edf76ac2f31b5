#!/usr/bin/env python3
"""The README's usage section is exactly what `vaz --help` prints.

Usage: readme_usage.py README.md VAZ [WRAPPER...]
The section is the indented block under "## Usage", up to the next heading;
each of its lines carries four spaces of indent more than the program's.
"""
import subprocess
import sys


def readme_block(path):
    lines = open(path, encoding="utf-8").read().split("\n")
    start = lines.index("## Usage") + 1
    end = next((i for i in range(start, len(lines)) if lines[i].startswith("## ")), len(lines))
    body = lines[start:end]
    first = next(i for i, l in enumerate(body) if l.startswith("    "))
    last = max(i for i, l in enumerate(body) if l.startswith("    "))
    block = body[first:last + 1]
    for l in block:
        if l and not l.startswith("    "):
            raise SystemExit("README usage block is interrupted by: " + l)
    return "\n".join(l[4:] for l in block) + "\n"


def main():
    readme, command = sys.argv[1], sys.argv[2:]
    out = subprocess.run(command + ["--help"], capture_output=True, timeout=120)
    text = out.stdout.decode("utf-8").replace("\r\n", "\n")
    if out.returncode != 0:
        raise SystemExit("vaz --help exited with %d" % out.returncode)
    want = readme_block(readme)
    if text.rstrip("\n") + "\n" != want:
        import difflib
        sys.stdout.writelines(difflib.unified_diff(want.splitlines(True), text.splitlines(True),
                                                   "README.md", "vaz --help"))
        raise SystemExit("the README's usage section differs from vaz --help")
    print("README usage matches vaz --help")


main()
