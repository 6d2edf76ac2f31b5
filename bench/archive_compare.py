#!/usr/bin/env python3
"""Interleaved comparison of `vaz a -m0` and `vaz l` against tar on one tree.

Storing a tree and listing it are whole-process jobs, so whole processes are
compared: `vaz a -m0` with `tar -cf` (both store without compressing) and
`vaz l` with `tar -tvf`, run alternately (A, B, A, B, ...) on a copy of the
tree in a temporary folder, and the median of the per-pair time ratios is
printed, since the machine's absolute speed drifts.

usage: archive_compare.py [path/to/vaz] [--tree DIR] [--pairs N]
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def timed(cmd, cwd):
    start = time.perf_counter()
    subprocess.run(cmd, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def compare(label, ours, reference, cwd, pairs):
    ratios = []
    for _ in range(pairs):
        a = timed(ours, cwd)
        b = timed(reference, cwd)
        ratios.append(a / b)
    m = statistics.median(ratios)
    print("%-40s %.2fx time of tar, pairs %d, range %.2f..%.2f" % (label, m, pairs, min(ratios), max(ratios)))


def main():
    args = sys.argv[1:]
    pairs = 9
    tree = "/usr/share/doc"
    if "--pairs" in args:
        i = args.index("--pairs")
        pairs = int(args[i + 1])
        del args[i:i + 2]
    if "--tree" in args:
        i = args.index("--tree")
        tree = args[i + 1]
        del args[i:i + 2]
    vaz = os.path.abspath(args[0] if args else "build/host/vaz")
    with tempfile.TemporaryDirectory(prefix="vaz-bench-") as work:
        shutil.copytree(tree, os.path.join(work, "tree"), symlinks=True)
        files = sum(len(f) for _, _, f in os.walk(os.path.join(work, "tree")))
        size = sum(os.path.getsize(os.path.join(r, n)) for r, _, f in os.walk(os.path.join(work, "tree"))
                   for n in f if not os.path.islink(os.path.join(r, n)))
        print("tree %s: %d files, %.1f MB" % (tree, files, size / 1e6))
        compare("store (vaz a -m0 / tar -cf)", [vaz, "a", "-m0", "out.vaz", "tree"],
                ["tar", "-cf", "out.tar", "tree"], work, pairs)
        compare("list (vaz l / tar -tvf)", [vaz, "l", "out.vaz"], ["tar", "-tvf", "out.tar"], work, pairs)


if __name__ == "__main__":
    main()
