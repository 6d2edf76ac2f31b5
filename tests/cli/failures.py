#!/usr/bin/env python3
"""The failures of `vaz` that a CI pipeline meets: each case is a command,
the line it must print and the exit code it must end with.

Usage: failures.py VAZ [WRAPPER...]   e.g. failures.py build/host/vaz
                                           failures.py wine build/win32/vaz.exe
The fixtures are made by the same vaz in a temporary folder. Standard input
is /dev/null, so nothing can be asked. Cases about links run on Linux only.
"""
import errno
import os
import re
import shutil
import subprocess
import sys
import tempfile

S = r"[/\\]"  # a path separator as either system prints it

# (label, arguments, expected exit code, a regular expression the output must
# contain, posix only[, options]). Options: "needs": a fixture that may not be
# possible here ("read-only": read-only folders, "read-only below": one below
# the destination, "full": a small file system, "perms": file permissions that
# apply to the command, "immutable": a file that even root cannot change); "stdout": where standard output
# goes; "alone": the line is all the command prints; "then": (arguments, a
# regular expression) of a command whose output shows what the run still did.
# A reason after the message, as the system words it: on Linux the C
# library's text of the errno named in the case ("reason"), on Windows the
# system's message, whatever its wording.
REASON = r": \S"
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
    ("nothing to add", ["a", "new.vaz", "no-such-file"], 6, r"Cannot open no-such-file: No such file or directory", False),
    ("missing input", ["a", "some.vaz", "tree", "no-such-file"], 1, r"Cannot open no-such-file: No such file or directory", False,
     {"then": (["l", "some.vaz"], r"tree.b\.txt")}),
    ("unreadable input", ["a", "most.vaz", "tree", "secret.txt"], 1, r"Cannot read secret\.txt" + REASON, False,
     {"needs": "perms", "reason": "EACCES", "then": (["l", "most.vaz"], r"tree.b\.txt")}),
    ("unreadable input: u", ["u", "upd.vaz", "tree", "secret.txt"], 1, r"Cannot read secret\.txt" + REASON, False,
     {"needs": "perms", "reason": "EACCES", "then": (["l", "upd.vaz"], r"tree.b\.txt")}),
    ("unwritable destination", ["x", "plain.vaz", "-oro-dest"], 9, r"Cannot write to folder ro-dest" + REASON, False,
     {"needs": "read-only", "alone": True}),
    ("read-only file in a read-only folder, -y", ["x", "-y", "plain.vaz", "-oro-prefilled"], 9,
     r"Cannot create ro-prefilled" + S + r"tree" + S + r"a\.txt" + REASON, False,
     {"needs": "read-only below", "reason": "EACCES"}),
    # Replaced through a new file beside it, which cannot take its name.
    ("existing file that cannot be replaced, -y", ["x", "-y", "plain.vaz", "-oimmutable"], 9,
     r"Cannot create immutable" + S + r"tree" + S + r"a\.txt" + REASON, False, {"needs": "immutable", "reason": "EACCES"}),
    ("full disk", ["x", "big.vaz", "-ofull"], 5, r"Write error in the file full" + S + r"data\.bin" + REASON, False,
     {"needs": "full", "reason": "ENOSPC"}),
    ("full disk: -so", ["x", "-so", "plain.vaz", "tree/a.txt"], 5, r"Write error in the file standard output" + REASON, False,
     {"stdout": "/dev/full", "reason": "ENOSPC"}),
    ("u on a solid archive", ["u", "solid.vaz", "tree"], 2, r"solid\.vaz is solid, which cannot be updated", False),
    ("u on a volume", ["u", "vol.part1.vaz", "tree"], 2, r"is a volume of a set, which cannot be updated", False),
    ("u on encrypted headers", ["u", "hdr.vaz", "tree"], 2, r"has encrypted headers, which cannot be updated", False),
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
        for m in reversed(MOUNTS):
            subprocess.run(["umount", "-l", m], capture_output=True)
        subprocess.run(["chattr", "-i", os.path.join(work, "immutable", "tree", "a.txt")], capture_output=True)
        subprocess.run(["chmod", "-R", "u+rwx", work], capture_output=True)
        shutil.rmtree(work, ignore_errors=True)


def vaz(command, work, args, timeout=120, stdout=None, wrapper=()):
    out = open(stdout, "wb") if stdout else subprocess.PIPE
    try:
        r = subprocess.run(list(wrapper) + command + args, cwd=work, stdin=subprocess.DEVNULL, stdout=out,
                           stderr=subprocess.PIPE, timeout=timeout)
    finally:
        if stdout:
            out.close()
    return r.returncode, ((r.stdout or b"") + r.stderr).decode("utf-8", "replace")


# Folders mounted for the run (unmounted at its end).
MOUNTS = []


def small_disk(path, size, fill=None, read_only=False):
    """A folder on a file system of its own: size bytes (a tmpfs, as root), its
    contents made by fill(path), then read-only if asked. Without root a
    read-only folder is one without write permission. False when neither can
    be had here."""
    os.makedirs(path)
    if os.geteuid() == 0:
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d" % size, "tmpfs", path],
                          capture_output=True).returncode != 0:
            return False
        MOUNTS.append(path)
        if fill:
            fill(path)
        if read_only and subprocess.run(["mount", "-o", "remount,ro", path], capture_output=True).returncode != 0:
            return False
        return True
    if not read_only:
        return False  # no small disk without root
    if fill:
        fill(path)
    os.chmod(path, 0o555)
    return True


def privilege_wrapper(windows):
    """A command prefix under which file permissions apply: none needed for a
    user other than root; for root, vaz runs without the capabilities that
    override them (not under Wine, whose server opens the files)."""
    if os.geteuid() != 0:
        return ()
    if windows or shutil.which("setpriv") is None:
        return None
    return ("setpriv", "--bounding-set", "-dac_override,-dac_read_search")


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
    must(["a", "-s", "solid.vaz", "tree"])
    must(["a", "upd.vaz", "tree"])
    with open(os.path.join(work, "data.bin"), "wb") as f:
        f.write(os.urandom(300000))
    must(["a", "-m0", "big.vaz", "data.bin"])
    with open(os.path.join(work, "secret.txt"), "w") as f:
        f.write("secret")
    os.chmod(os.path.join(work, "secret.txt"), 0)
    must(["x", "plain.vaz", "-oprefilled"])
    must(["x", "plain.vaz", "-oreplaced"])
    os.chmod(os.path.join(work, "replaced", "tree", "a.txt"), 0o444)

    def read_only_copy(path):
        with open(os.path.join(path, "a.txt"), "w") as f:
            f.write("old")
        os.chmod(os.path.join(path, "a.txt"), 0o444)

    os.makedirs(os.path.join(work, "ro-prefilled"))
    available = {
        "read-only": small_disk(os.path.join(work, "ro-dest"), 1 << 20, read_only=True) and
                     small_disk(os.path.join(work, "ro-prefilled", "tree"), 1 << 20, read_only_copy, read_only=True),
        "full": small_disk(os.path.join(work, "full"), 64 << 10),
    }
    must(["x", "plain.vaz", "-oimmutable"])
    available["immutable"] = os.geteuid() == 0 and subprocess.run(
        ["chattr", "+i", os.path.join(work, "immutable", "tree", "a.txt")], capture_output=True).returncode == 0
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
    return available


def run(command, work, windows):
    available = make_fixtures(command, work, windows)
    wrapper = privilege_wrapper(windows)
    available["perms"] = wrapper is not None
    # Wine shows a mount point to Windows programs as a junction, which the
    # extraction does not enter: below the destination only a folder without
    # write permission will do, and that needs a user other than root.
    available["read-only below"] = available["read-only"] and (not windows or os.geteuid() != 0)
    passed = failed = skipped = 0
    for case in CASES:
        label, args, code, pattern, posix_only = case[:5]
        options = case[5] if len(case) > 5 else {}
        if posix_only and windows:
            continue
        needs = options.get("needs")
        if needs and not available.get(needs):
            skipped += 1
            why = {"read-only": "needs root or a user without write permission",
                   "full": "needs root to mount a small file system",
                   "read-only below": "under Wine as root: a mount point is a junction there",
                   "perms": "file permissions do not apply to root under Wine",
                   "immutable": "needs root and a file system with the immutable attribute"}[needs]
            print("skip  %-36s (%s)" % (label, why))
            continue
        got, out = vaz(command, work, args, stdout=options.get("stdout"),
                       wrapper=wrapper if needs == "perms" else ())
        if "reason" in options and not windows:
            pattern = pattern[:-len(REASON)] + ": " + re.escape(os.strerror(getattr(errno, options["reason"]))) + "$"
        ok = got == code and re.search(pattern, out, re.M) is not None
        # One clear line: the expected message is not buried in repeats.
        lines = [l for l in out.splitlines() if l.strip()]
        if ok and len([l for l in lines if re.search(pattern, l, re.M)]) != 1:
            ok = False
        if ok and options.get("alone") and len(lines) != 1:
            ok = False
        if ok and "then" in options:
            then_args, then_pattern = options["then"]
            then_code, then_out = vaz(command, work, then_args)
            if then_code != 0 or re.search(then_pattern, then_out) is None:
                ok = False
                lines += ["then vaz %s -> %d:" % (" ".join(then_args), then_code)] + then_out.splitlines()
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
    # A read-only file in a writable folder is replaced with -y, as any other.
    got, out = vaz(command, work, ["x", "-y", "plain.vaz", "-oreplaced"])
    replaced = open(os.path.join(work, "replaced", "tree", "a.txt")).read()
    if got != 0 or replaced != "alpha " * 50:
        failed += 1
        print("FAIL  read-only file replaced with -y -> %d\n%s" % (got, out))
    else:
        passed += 1
        print("ok    read-only file replaced with -y")
    print("%d passed, %d failed, %d skipped" % (passed, failed, skipped))
    return 1 if failed else 0


sys.exit(main())
