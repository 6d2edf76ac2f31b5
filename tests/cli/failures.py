#!/usr/bin/env python3
"""The failures of `vaz` that a CI pipeline meets: each case is a command,
the line it must print and the exit code it must end with.

Usage: failures.py VAZ [WRAPPER...]   e.g. failures.py build/host/vaz
                                           failures.py wine build/win32/vaz.exe
The fixtures are made by the same vaz in a temporary folder. Standard input
is /dev/null, so nothing can be asked. Cases about links run on Linux only.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

S = r"[/\\]"  # a path separator as either system prints it

# (label, arguments, expected exit code, a regular expression the output must
# contain, posix only)
CASES = [
    ("not an archive: t", ["t", "junk.bin"], 2, r"junk\.bin: The archive is either in unknown format or damaged", False),
    ("not an archive: x", ["x", "junk.bin", "-oout"], 2, r"junk\.bin: The archive is either in unknown format or damaged", False),
    ("not an archive: l", ["l", "junk.bin"], 2, r"junk\.bin: The archive is either in unknown format or damaged", False),
    # A damaged main header is said, and the entries are read all the same.
    ("damaged main header: t", ["t", "damaged.vaz"], 1, r"The archive header is corrupt", False),
    ("damaged main header: x", ["x", "damaged.vaz", "-oout-damaged"], 1, r"The archive header is corrupt", False),
    ("damaged main header: l", ["l", "damaged.vaz"], 1, r"The archive header is corrupt", False),
    ("missing archive", ["t", "missing.vaz"], 6, r"Cannot open missing\.vaz: ", False),
    ("missing archive: l", ["l", "missing.vaz"], 6, r"Cannot open missing\.vaz: ", False),
    ("encrypted data, no password: t", ["t", "enc.vaz"], 2, r"tree" + S + r"a\.txt is encrypted: give the password with -pPASS", False),
    ("encrypted data, no password: x", ["x", "enc.vaz", "-oout-enc"], 2, r"is encrypted: give the password with -pPASS", False),
    ("encrypted data, wrong password", ["t", "-pwrong", "enc.vaz"], 3, r"CRC failed in the encrypted file tree" + S + r"a\.txt \(wrong password \?\)", False),
    ("encrypted headers, no password: t", ["t", "hdr.vaz"], 2, r"hdr\.vaz has encrypted headers: give the password with -pPASS", False),
    ("encrypted headers, no password: l", ["l", "hdr.vaz"], 2, r"hdr\.vaz has encrypted headers: give the password with -pPASS", False),
    ("later volume first: t", ["t", "vol.part2.vaz"], 2, r"vol\.part2\.vaz is not the first volume of its set: start with vol\.part1\.vaz", False),
    ("later volume first: x", ["x", "vol.part2.vaz", "-oout"], 2, r"start with vol\.part1\.vaz", False),
    ("missing volume", ["t", "gap.part1.vaz"], 3, r"The required volume gap\.part2\.vaz is absent", False),
    ("damaged data", ["t", "crc.vaz"], 3, r"CRC failed in tree" + S + r"b\.txt", False),
    ("name that matches nothing", ["x", "plain.vaz", "-oout-none", "nothing*.txt"], 1, r"No entry matches nothing\*\.txt", False),
    ("name that matches nothing: l", ["l", "plain.vaz", "nothing*.txt"], 1, r"No entry matches nothing\*\.txt", False),
    ("destination under a file", ["x", "plain.vaz", "-ojunk.bin/sub"], 9, r"Cannot create folder junk\.bin.sub: ", False),
    ("existing file, no -y", ["x", "plain.vaz", "-oprefilled"], 255, r"prefilled" + S + r"tree" + S + r"a\.txt exists: -y replaces existing files without asking", False),
    ("-so with several files", ["x", "-so", "plain.vaz"], 2, r"-so writes one file, and 2 are selected", False),
    ("nothing to add", ["a", "new.vaz", "no-such-file"], 6, r"Cannot open no-such-file: no such file or folder", False),
    ("archive in a missing folder", ["a", "no-folder/new.vaz", "tree"], 9, r"vaz a: cannot create no-folder.new\.vaz: ", False),
    ("list file missing", ["a", "new.vaz", "@no-list.txt"], 2, r"cannot read the list file no-list\.txt: ", False),
    ("unknown switch", ["t", "-k", "plain.vaz"], 2, r"vaz t: unknown switch -k", False),
    ("unknown command", ["frobnicate"], 2, r"vaz: unknown command 'frobnicate'", False),
    ("skipped links", ["a", "links.vaz", "linked"], 1, r"Skipped linked/dangling: a link to nothing", True),
    ("folder link", ["a", "links2.vaz", "linked"], 1, r"Skipped linked/folder-link: a link to a folder \(-l follows folder links\)", True),
]


def main():
    command = sys.argv[1:]
    if not command:
        raise SystemExit(__doc__)
    if not os.path.isabs(command[-1]) and os.path.exists(command[-1]):
        command[-1] = os.path.abspath(command[-1])
    if not os.path.isabs(command[0]) and os.path.exists(command[0]):
        command[0] = os.path.abspath(command[0])
    windows = command[-1].lower().endswith(".exe")
    work = tempfile.mkdtemp(prefix="vaz-failures-")
    try:
        return run(command, work, windows)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def vaz(command, work, args, timeout=120):
    r = subprocess.run(command + args, cwd=work, stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)
    return r.returncode, (r.stdout + r.stderr).decode("utf-8", "replace")


def make_fixtures(command, work, windows):
    def must(args):
        code, out = vaz(command, work, args)
        if code != 0:
            raise SystemExit("fixture failed: vaz %s (%d)\n%s" % (" ".join(args), code, out))

    os.makedirs(os.path.join(work, "tree"))
    with open(os.path.join(work, "tree", "a.txt"), "w") as f:
        f.write("alpha " * 50)
    with open(os.path.join(work, "tree", "b.txt"), "w") as f:
        f.write("beta " * 50)
    with open(os.path.join(work, "junk.bin"), "wb") as f:
        f.write(b"this is no archive\n" * 10)
    big = os.path.join(work, "big")
    os.makedirs(big)
    with open(os.path.join(big, "data.bin"), "wb") as f:
        f.write(os.urandom(40000))
    must(["a", "-m0", "plain.vaz", "tree"])
    must(["a", "-psecret", "enc.vaz", "tree"])
    must(["a", "-hpsecret", "hdr.vaz", "tree"])
    must(["a", "-m0", "-v15k", "vol.vaz", "big"])
    must(["a", "-m0", "-v15k", "gap.vaz", "big"])
    os.remove(os.path.join(work, "gap.part2.vaz"))
    data = bytearray(open(os.path.join(work, "plain.vaz"), "rb").read())
    damaged = bytearray(data)
    damaged[10] ^= 0x40  # a flag bit of the main header
    open(os.path.join(work, "damaged.vaz"), "wb").write(damaged)
    at = data.find(b"beta beta")
    data[at] ^= 1
    open(os.path.join(work, "crc.vaz"), "wb").write(data)
    must(["x", "plain.vaz", "-oprefilled"])
    with open(os.path.join(work, "prefilled", "tree", "a.txt"), "w") as f:
        f.write("changed")
    if not windows:
        linked = os.path.join(work, "linked")
        os.makedirs(os.path.join(linked, "real"))
        with open(os.path.join(linked, "real", "f.txt"), "w") as f:
            f.write("f")
        os.symlink("nowhere", os.path.join(linked, "dangling"))
        os.symlink("real", os.path.join(linked, "folder-link"))
        os.symlink("real/f.txt", os.path.join(linked, "file-link"))


def run(command, work, windows):
    make_fixtures(command, work, windows)
    passed = failed = 0
    for label, args, code, pattern, posix_only in CASES:
        if posix_only and windows:
            continue
        got, out = vaz(command, work, args)
        ok = got == code and re.search(pattern, out) is not None
        # One clear line: the expected message is not buried in repeats.
        lines = [l for l in out.splitlines() if l.strip()]
        if ok and len([l for l in lines if re.search(pattern, l)]) != 1:
            ok = False
        if ok:
            passed += 1
            print("ok    %-36s vaz %s -> %d" % (label, " ".join(args), got))
        else:
            failed += 1
            print("FAIL  %-36s vaz %s -> %d (expected %d, /%s/)\n%s" %
                  (label, " ".join(args), got, code, pattern, "".join("      | " + l + "\n" for l in lines[:12])))
    # The file link is stored as a copy; the run above went on after the warnings.
    if not windows:
        got, out = vaz(command, work, ["l", "links.vaz"])
        if got != 0 or "linked/file-link" not in out:
            failed += 1
            print("FAIL  file link stored as a copy\n" + out)
        else:
            passed += 1
            print("ok    file link stored as a copy")
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


sys.exit(main())
