#!/usr/bin/env python3
"""Sizes and packing speeds of `vaz a` at every level against gzip, zstd, xz
and 7-Zip on the three corpora (text, x86 code, mixed), from one run.

Every command of a corpus runs once per round, the rounds repeat (A, B, C, ...,
A, B, C, ...), and each figure is the median over the rounds of a ratio taken
within one round, since the machine's absolute speed drifts:

  size      bytes of the output (the same in every round)
  /gz6 ...  output size against the reference's (below 1 is smaller)
  x gz6 ... speed against the reference: its time / this command's time
            (above 1 is faster)
  x before  with --before: the same `vaz a` switches of the older build,
            its time / this one's; size/before likewise for the size

All tools run single-threaded (vaz with -mt1 when the build knows it).

usage: writer_compare.py [--vaz PATH] [--before PATH] [--corpora DIR]
                         [--rounds N] [--corpus text,code,mixed]
                         [--levels 1,2,3,4,5] [--tree DIR] [--out FILE]

--tree DIR adds a table of solid and non-solid archives of a folder tree
(only vaz, each level, against tar | gzip -9 ... is not meaningful for a
tree, so the tree table compares levels with each other and with --before).
The corpora are built by make_corpora.sh (24 MiB each) when missing.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
CORPUS_SIZE = 24 << 20


def ensure_tools():
    missing = [p for p, exe in (("gzip", "gzip"), ("zstd", "zstd"), ("xz-utils", "xz"), ("7zip", "7zz"))
               if shutil.which(exe) is None]
    if missing:
        sudo = [] if os.geteuid() == 0 else ["sudo"]
        subprocess.run(sudo + ["apt-get", "install", "-y", "-q"] + missing, check=True,
                       env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))


def ensure_corpora(folder, names):
    paths = {n: os.path.join(folder, n + ".bin") for n in names}
    if not all(os.path.exists(p) and os.path.getsize(p) == CORPUS_SIZE for p in paths.values()):
        subprocess.run([os.path.join(HERE, "make_corpora.sh"), folder], check=True,
                       env=dict(os.environ, CORPUS_SIZE=str(CORPUS_SIZE)), stdout=subprocess.DEVNULL)
    return paths


def knows_mt(vaz):
    out = subprocess.run([vaz, "a", "--help"], capture_output=True, text=True).stdout
    return "-mt" in out


def run(cmd, cwd, stdout_path=None):
    """Runs one command; returns (seconds, output size)."""
    out = open(stdout_path, "wb") if stdout_path else subprocess.DEVNULL
    start = time.perf_counter()
    subprocess.run(cmd, cwd=cwd, check=True, stdout=out, stderr=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    if stdout_path:
        out.close()
    return elapsed


class Job:
    def __init__(self, label, cmd, output, stdout=False, key=None):
        self.label, self.cmd, self.output, self.stdout = label, cmd, output, stdout
        self.key = key  # the vaz switches, to pair with --before
        self.times, self.size = [], 0

    def once(self, work):
        path = os.path.join(work, self.output)
        if os.path.exists(path):
            os.remove(path)
        t = run(self.cmd, work, path if self.stdout else None)
        self.times.append(t)
        self.size = os.path.getsize(path)


def vaz_jobs(vaz, tag, levels, src, extra, mt):
    jobs = []
    for lv in levels:
        variants = [["-m%d" % lv]]
        if lv >= 4:
            variants.append(["-m%d" % lv, "-mc:lz"])
        for sw in variants:
            sw = sw + extra
            name = "%s %s" % (tag, " ".join(sw))
            out = "%s_%s.vaz" % (tag, "_".join(s.strip("-:") for s in sw))
            jobs.append(Job(name, [vaz, "a"] + sw + (["-mt1"] if mt else []) + [out, src], out,
                            key=" ".join(sw)))
    return jobs


def reference_jobs(src):
    return [
        Job("gzip -6", ["gzip", "-6", "-c", src], "ref.gz6", True),
        Job("gzip -9", ["gzip", "-9", "-c", src], "ref.gz9", True),
        Job("zstd -19", ["zstd", "-19", "-T1", "-q", "-c", src], "ref.zst", True),
        Job("xz -6", ["xz", "-6", "-T1", "-c", src], "ref.xz6", True),
        Job("xz -9", ["xz", "-9", "-T1", "-c", src], "ref.xz9", True),
        Job("7z -mx9", ["7zz", "a", "-t7z", "-mx9", "-mmt1", "ref.7z", src], "ref.7z"),
    ]


def ratio_med(a, b, f):
    return statistics.median(f(x, y) for x, y in zip(a, b))


def table(title, jobs, refs, before, lines):
    lines.append("")
    lines.append("### " + title)
    lines.append("")
    head = ["command", "size"] + ["/" + r.label.replace(" ", "") for r in refs]
    head += ["x " + r.label.replace(" ", "") for r in refs]
    if before:
        head += ["size/before", "x before"]
    lines.append("| " + " | ".join(head) + " |")
    lines.append("|" + "---|" * len(head))
    for j in jobs:
        row = [j.label, str(j.size)]
        row += ["%.3f" % (j.size / r.size) for r in refs]
        row += ["%.2f" % ratio_med(r.times, j.times, lambda x, y: x / y) for r in refs]
        if before:
            b = before.get(j.key) if j.key is not None and not j.label.startswith("before") else None
            if b is not None:
                row += ["%.3f" % (j.size / b.size), "%.2f" % ratio_med(b.times, j.times, lambda x, y: x / y)]
            else:
                row += ["", ""]
        lines.append("| " + " | ".join(row) + " |")


def main():
    args = sys.argv[1:]

    def opt(name, default):
        if name in args:
            i = args.index(name)
            v = args[i + 1]
            del args[i:i + 2]
            return v
        return default

    vaz = os.path.abspath(opt("--vaz", os.path.join(ROOT, "build/host/vaz")))
    before = opt("--before", None)
    before = os.path.abspath(before) if before else None
    corpora = opt("--corpora", os.path.join(ROOT, "build/corpora"))
    rounds = int(opt("--rounds", "3"))
    names = opt("--corpus", "text,code,mixed").split(",")
    levels = [int(x) for x in opt("--levels", "1,2,3,4,5").split(",")]
    tree = opt("--tree", None)
    out_file = opt("--out", None)
    refs_wanted = opt("--refs", "all")
    ensure_tools()
    paths = ensure_corpora(os.path.abspath(corpora), names)
    mt = knows_mt(vaz)
    mt_before = before is not None and knows_mt(before)
    lines = ["vaz: %s" % vaz] + (["before: %s" % before] if before else []) + ["rounds: %d" % rounds]
    with tempfile.TemporaryDirectory(prefix="vaz-wcmp-") as work:
        for name in names:
            src = paths[name]
            ours = vaz_jobs(vaz, "vaz", levels, src, [], mt)
            old = vaz_jobs(before, "before", levels, src, [], mt_before) if before else []
            refs = reference_jobs(src) if refs_wanted == "all" else [
                r for r in reference_jobs(src) if r.label.replace(" ", "") in refs_wanted.split(",")]
            everything = refs + ours + old
            for _ in range(rounds):
                for j in everything:
                    j.once(work)
            table("%s (%d bytes)" % (name, os.path.getsize(src)), ours + old + refs, refs,
                  {j.key: j for j in old} if before else None, lines)
            print("\n".join(lines[-(len(everything) + 4):]), flush=True)
        if tree:
            base = os.path.basename(os.path.normpath(tree))
            tjobs, told = [], []
            for solid in ([], ["-s"]):
                tjobs += vaz_jobs(vaz, "vaz", levels, tree, ["-r"] + solid, mt)
                if before:
                    told += vaz_jobs(before, "before", levels, tree, ["-r"] + solid, mt_before)
            for _ in range(rounds):
                for j in tjobs + told:
                    j.once(work)
            # Each level against -m1 of the same kind, to see the order of speeds.
            table("tree %s" % base, tjobs + told, tjobs[:1], {j.key: j for j in told} if before else None, lines)
            print("\n".join(lines[-(len(tjobs + told) + 4):]), flush=True)
    if out_file:
        with open(out_file, "w") as f:
            f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
