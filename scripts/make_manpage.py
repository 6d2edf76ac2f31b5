#!/usr/bin/env python3
"""Writes the manual page vaz.1 (gzip-compressed) from the program's own help.

Usage: make_manpage.py PATH-TO-VAZ OUTPUT.1.gz

The page is `vaz --help` and the `--help` of every command it lists, so the
page always says what the program says.
"""
import gzip
import subprocess
import sys


def help_text(vaz, *args):
    r = subprocess.run([vaz, *args, "--help"], capture_output=True, text=True, timeout=60)
    if r.returncode != 0:
        sys.exit(f"make_manpage: {vaz} {' '.join(args)} --help failed ({r.returncode}): {r.stderr}")
    return r.stdout.rstrip("\n")


def roff(text):
    """Text shown as it stands: backslashes escaped, no line read as a request."""
    out = []
    for line in text.split("\n"):
        line = line.replace("\\", "\\e").replace("-", "\\-")
        if line.startswith((".", "'")):
            line = "\\&" + line
        out.append(line)
    return "\n".join(out)


def main():
    vaz, output = sys.argv[1], sys.argv[2]
    main_help = help_text(vaz)
    lines = main_help.split("\n")
    title = lines[0]
    version, _, summary = title.partition(": ")
    if not summary:
        summary = "archives and self-extracting installers"
    # The commands: the indented lines after "Commands:".
    commands = []
    if "Commands:" in lines:
        for line in lines[lines.index("Commands:") + 1:]:
            if not line.startswith("    ") or not line.strip():
                break
            commands.append(line.split()[0])
    page = [
        f'.TH VAZ 1 "" "{version}" "User Commands"',
        ".SH NAME",
        f"vaz \\- {roff(summary)}",
        ".SH DESCRIPTION",
        ".nf",
        roff("\n".join(lines[1:]).strip("\n")),
        ".fi",
        ".SH COMMANDS",
    ]
    for command in commands:
        page += [f".SS vaz {roff(command)}", ".nf", roff(help_text(vaz, command)), ".fi"]
    page += [
        ".SH FILES",
        ".TP",
        "/usr/share/vazsfx/vazsfx.sfx, /usr/share/vazsfx/vazsfx_admin.sfx",
        "The self-extracting modules that",
        ".B vaz sfx",
        "puts in front of the archive (found relative to the program: ../share/vazsfx).",
        ".SH SEE ALSO",
        "The installer script: /usr/share/doc/vazsfx/script.md; signing installers:",
        "/usr/share/doc/vazsfx/signing.md; examples: /usr/share/doc/vazsfx/examples.",
    ]
    data = ("\n".join(page) + "\n").encode("utf-8")
    with open(output, "wb") as f:
        # No name and no time in the header: the same page gives the same bytes.
        with gzip.GzipFile(filename="", mode="wb", fileobj=f, mtime=0, compresslevel=9) as z:
            z.write(data)


if __name__ == "__main__":
    main()
