#!/usr/bin/env python3
"""The command-line conventions of `vaz`: list files, exclusions, masks in
folder parts, entry selection for l/t/x, absolute arguments, -si/-so, quiet
output, links stored as copies, and folder times and read-only files restored.

Usage: conventions.py VAZ   (Linux: the test uses symbolic links and modes)
"""
import os
import random
import re
import shutil
import stat
import subprocess
import sys
import tempfile

failures = []


def check(cond, what):
    print(("ok    " if cond else "FAIL  ") + what)
    if not cond:
        failures.append(what)


def main():
    vaz = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="vaz-conventions-")
    try:
        run(vaz, work)
    finally:
        subprocess.run(["chmod", "-R", "u+w", work])
        shutil.rmtree(work, ignore_errors=True)
    print("%d failed" % len(failures))
    return 1 if failures else 0


def names(vaz, work, archive, *extra):
    out = subprocess.run([vaz, "l", archive] + list(extra), cwd=work, capture_output=True, text=True)
    listed = []
    for line in out.stdout.splitlines():
        m = re.match(r"^\S+ +\d+ +\d+ +\d+%  \S+ \S+  (?:[0-9A-F]{8}  )?\s*m\d +\*?(.+)$", line)
        if m:
            listed.append(m.group(1))
    return sorted(listed), out.returncode


def run(vaz, work):
    def v(*args, stdin=None):
        r = subprocess.run([vaz] + list(args), cwd=work, input=stdin, capture_output=True)
        return r.returncode, r.stdout, r.stderr.decode("utf-8", "replace")

    src = os.path.join(work, "src")
    for rel, text in [("docs/a.txt", "a"), ("docs/b.md", "b"), ("docs/old/c.txt", "c"),
                      ("lib/x/README", "rx"), ("lib/y/README", "ry"), ("lib/y/keep.o", "o"),
                      ("lib/y/build/gen.c", "g")]:
        path = os.path.join(src, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)

    # @listfile, with CR LF lines and a blank line.
    with open(os.path.join(work, "list.txt"), "wb") as f:
        f.write(b"src/docs/a.txt\r\n\r\nsrc/lib/x\r\n")
    code, _, _ = v("a", "-q", "list.vaz", "@list.txt")
    got, _ = names(vaz, work, "list.vaz")
    check(code == 0 and got == ["src/docs/a.txt", "src/lib/x", "src/lib/x/README"], "@listfile names the files: %s" % got)

    # Exclusions: a name at any depth, a folder, a path, and masks from a file.
    with open(os.path.join(work, "exclude.txt"), "w") as f:
        f.write("*.md\n")
    code, _, _ = v("a", "-q", "ex.vaz", "src", "-x*.o", "-xbuild", "-xsrc/docs/old", "-x@exclude.txt")
    got, _ = names(vaz, work, "ex.vaz")
    check(code == 0 and got == ["src", "src/docs", "src/docs/a.txt", "src/lib", "src/lib/x", "src/lib/x/README",
                                "src/lib/y", "src/lib/y/README"], "exclusions: %s" % got)

    # A mask in a folder part.
    code, _, _ = v("a", "-q", "glob.vaz", "src/lib/*/README")
    got, _ = names(vaz, work, "glob.vaz")
    check(code == 0 and got == ["src/lib/x/README", "src/lib/y/README"], "mask in a folder part: %s" % got)

    # An absolute argument keeps only its last part; so does one with "..".
    code, _, _ = v("a", "-q", "abs.vaz", os.path.join(work, "src", "docs"))
    got, _ = names(vaz, work, "abs.vaz")
    check(code == 0 and got[0] == "docs" and all(n.startswith("docs") for n in got), "absolute argument: %s" % got)
    os.makedirs(os.path.join(work, "sub"))
    r = subprocess.run([vaz, "a", "-q", "../up.vaz", "../src/lib/x"], cwd=os.path.join(work, "sub"))
    got, _ = names(vaz, work, "up.vaz")
    check(r.returncode == 0 and got == ["x", "x/README"], "argument with '..': %s" % got)

    # l, t and x select entries by name and mask; -x leaves some out.
    v("a", "-q", "all.vaz", "src")
    got, _ = names(vaz, work, "all.vaz", "src/docs/*.txt")
    check(got == ["src/docs/a.txt", "src/docs/old/c.txt"], "l with a mask: %s" % got)
    code, out, _ = v("x", "all.vaz", "-oout", "src/lib/*/README", "-xsrc/lib/y")
    extracted = sorted(os.path.relpath(os.path.join(d, f), os.path.join(work, "out"))
                       for d, _, fs in os.walk(os.path.join(work, "out")) for f in fs)
    check(code == 0 and extracted == ["src/lib/x/README"], "x with a mask and -x: %s" % extracted)
    code, out, _ = v("t", "all.vaz", "src/docs/a.txt")
    check(code == 0 and b"Testing src/docs/a.txt" in out and b"b.md" not in out, "t with a name says Testing")

    # -si and -so.
    code, _, _ = v("a", "-q", "-sipiped.bin", "pipe.vaz", stdin=bytes(range(256)) * 100)
    code2, data, _ = v("x", "-so", "pipe.vaz")
    check(code == 0 and code2 == 0 and data == bytes(range(256)) * 100, "-si then -so give the bytes back")
    # Beyond what -si keeps in memory (the rest waits in a temporary file):
    # the data does not shrink, so it is stored again from its start, across
    # the volumes the packed attempt had reached.
    piped = random.Random(7).randbytes(5 << 20)
    code, _, _ = v("a", "-q", "-m3", "-v1m", "-sibig.bin", "bigpipe.vaz", stdin=piped)
    code2, data, _ = v("x", "-so", "bigpipe.part1.vaz")
    check(code == 0 and code2 == 0 and data == piped and not os.path.exists(os.path.join(work, "bigpipe.part7.vaz")),
          "-si of 5 MiB over volumes gives the bytes back")
    code, data, _ = v("x", "-so", "all.vaz", "src/lib/y/README")
    check(code == 0 and data == b"ry", "-so of one named entry: %r" % data[:20])
    # Streamed from a solid volume set: the entry after it needs the one
    # before, and its data crosses volumes.
    noise = random.Random(5).randbytes(200000)
    with open(os.path.join(work, "noise.bin"), "wb") as f:
        f.write(noise)
    code, _, _ = v("a", "-q", "-s", "-m1", "-v64k", "sv.vaz", "src", "noise.bin")
    code2, data, _ = v("x", "-so", "sv.part1.vaz", "noise.bin")
    check(code == 0 and code2 == 0 and data == noise and os.path.exists(os.path.join(work, "sv.part3.vaz")),
          "-so from a solid volume set: %d bytes" % len(data))

    # -q prints nothing on success.
    code, out, err = v("t", "-q", "all.vaz")
    check(code == 0 and out == b"" and err == "", "-q is quiet")

    # Links: a file link is a copy, a folder link is followed with -l only.
    ln = os.path.join(work, "ln")
    os.makedirs(os.path.join(ln, "real"))
    with open(os.path.join(ln, "real", "f.txt"), "w") as f:
        f.write("target")
    os.symlink("real/f.txt", os.path.join(ln, "file-link"))
    os.symlink("real", os.path.join(ln, "folder-link"))
    os.symlink(".", os.path.join(ln, "real", "loop"))
    code, _, err = v("a", "-q", "-l", "links.vaz", "ln")
    got, _ = names(vaz, work, "links.vaz")
    check(code == 1 and "ln/file-link" in got and "ln/folder-link/f.txt" in got and "link back into a folder" in err,
          "-l follows folder links and stops at a loop: %s" % got)
    many = os.path.join(work, "many")
    os.makedirs(many)
    for i in range(15):
        os.symlink("nowhere", os.path.join(many, "dangling%02d" % i))
    code, _, err = v("a", "-q", "many.vaz", "many")
    check(code == 1 and len(err.strip().splitlines()) == 1 and "Skipped 15 links" in err,
          "many skipped links give one summary line: %r" % err[:200])

    # Folder times and the read-only bit come back.
    tree = os.path.join(work, "times")
    os.makedirs(os.path.join(tree, "d"))
    with open(os.path.join(tree, "d", "f"), "w") as f:
        f.write("f")
    with open(os.path.join(tree, "ro.txt"), "w") as f:
        f.write("r")
    os.chmod(os.path.join(tree, "ro.txt"), 0o444)
    os.utime(os.path.join(tree, "d"), (978310861, 978310861))
    v("a", "-q", "times.vaz", "times")
    code, _, _ = v("x", "-q", "times.vaz", "-orestored")
    st = os.stat(os.path.join(work, "restored", "times", "d"))
    ro = os.stat(os.path.join(work, "restored", "times", "ro.txt"))
    check(code == 0 and int(st.st_mtime) == 978310861, "folder time restored: %d" % st.st_mtime)
    check(not ro.st_mode & stat.S_IWUSR, "read-only file restored without write permission")

    # vaz u: new and newer files go in, the rest stays byte for byte.
    upd = os.path.join(work, "upd")
    os.makedirs(upd)
    for n in ("keep.txt", "change.txt"):
        with open(os.path.join(upd, n), "w") as f:
            f.write(n * 20)
        os.utime(os.path.join(upd, n), (1600000000, 1600000000))
    v("a", "-q", "-psecret", "upd.vaz", "upd")
    before = open(os.path.join(work, "upd.vaz"), "rb").read()
    code, out, _ = v("u", "upd.vaz", "upd")
    check(code == 0 and b"up to date" in out and open(os.path.join(work, "upd.vaz"), "rb").read() == before,
          "u with nothing newer leaves the archive alone")
    with open(os.path.join(upd, "change.txt"), "w") as f:
        f.write("changed")
    with open(os.path.join(upd, "new.txt"), "w") as f:
        f.write("new")
    code, out, _ = v("u", "-q", "upd.vaz", "upd")
    got, _ = names(vaz, work, "upd.vaz")
    keep_block = before[before.find(b"keep.txt") - 32:before.find(b"keep.txt") + 8]
    after = open(os.path.join(work, "upd.vaz"), "rb").read()
    code2, data, _ = v("x", "-so", "-psecret", "upd.vaz", "upd/change.txt")
    code3, _, _ = v("t", "-psecret", "upd.vaz")
    check(code == 0 and got == ["upd", "upd/change.txt", "upd/keep.txt", "upd/new.txt"] and keep_block in after and
          data == b"changed" and code3 == 0, "u adds new and newer files, keeps the encrypted entry: %s" % got)
    v("a", "-q", "-s", "solid.vaz", "upd")
    code, _, err = v("u", "solid.vaz", "upd")
    check(code == 2 and "is solid" in err, "u refuses a solid archive: %r" % err)

    # Names and comments outside the ANSI code page print in UTF-8.
    intl = os.path.join(work, "intl")
    os.makedirs(intl)
    with open(os.path.join(intl, "Ελληνικά 中文.txt"), "w") as f:
        f.write("x")
    with open(os.path.join(work, "comment.txt"), "w", encoding="utf-8") as f:
        f.write("Title=Установка\n")
    v("a", "-q", "-zcomment.txt", "intl.vaz", "intl")
    code, out, _ = v("t", "intl.vaz")
    code2, listing, _ = v("l", "intl.vaz")
    check(code == 0 and "Testing intl/Ελληνικά 中文.txt" in out.decode("utf-8") and
          "Title=Установка" in listing.decode("utf-8") and "Ελληνικά 中文.txt" in listing.decode("utf-8"),
          "names and comments in UTF-8")

    # --version.
    code, out, _ = v("--version")
    check(code == 0 and re.match(rb"vaz \S+ ", out) is not None, "--version")


sys.exit(main())
