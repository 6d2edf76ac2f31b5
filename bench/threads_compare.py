#!/usr/bin/env python3
"""How much faster `vaz a` packs a folder tree on N threads than on one.

Each round runs `vaz a -mt1` and `vaz a -mtN` (and the same pair of the
--before build, when given) one after the other, pinned with taskset to the N
processors that were the least busy just before the round, so that both runs
of a round see the same machine; the figure of a round is the ratio of its two
times, and the table gives the median over the rounds, with the median times,
the load average and how busy the chosen processors were. The archives of the
two runs are compared byte for byte.

usage: threads_compare.py [--vaz PATH] [--before PATH] [--tree DIR]
                          [--threads N] [--rounds N] [--switches "-m3"]
                          [--out FILE]
"""
import filecmp
import os
import shlex
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def cpu_times():
    times = {}
    with open("/proc/stat") as f:
        for line in f:
            parts = line.split()
            if parts[0].startswith("cpu") and parts[0] != "cpu":
                values = [int(v) for v in parts[1:]]
                times[int(parts[0][3:])] = (sum(values), values[3] + values[4])
    return times


def quiet_cpus(count, sample=0.5):
    """The `count` processors least busy over `sample` seconds, and their busy share."""
    a = cpu_times()
    time.sleep(sample)
    b = cpu_times()
    busy = {}
    for cpu in a:
        total = b[cpu][0] - a[cpu][0]
        idle = b[cpu][1] - a[cpu][1]
        busy[cpu] = 1.0 - idle / total if total else 1.0
    chosen = sorted(busy, key=lambda c: busy[c])[:count]
    return sorted(chosen), statistics.mean(busy[c] for c in chosen)


def run(cmd, cwd):
    start = time.perf_counter()
    r = subprocess.run(cmd, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    # 1 is a warning (links the archive cannot hold are skipped).
    if r.returncode not in (0, 1):
        sys.exit("failed (%d): %s" % (r.returncode, " ".join(cmd)))
    return elapsed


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
    tree = os.path.abspath(opt("--tree", "/usr/share/doc"))
    threads = int(opt("--threads", "8"))
    rounds = int(opt("--rounds", "7"))
    switches = shlex.split(opt("--switches", "-m3"))
    out_file = opt("--out", None)
    builds = [("vaz", vaz)] + ([("before", os.path.abspath(before))] if before else [])
    times = {(b, t): [] for b, _ in builds for t in (1, threads)}
    busy, loads = [], []
    with tempfile.TemporaryDirectory(prefix="vaz-threads-") as work:
        for _ in range(rounds):
            cpus, share = quiet_cpus(threads)
            busy.append(share)
            loads.append(os.getloadavg()[0])
            pin = ["taskset", "-c", ",".join(str(c) for c in cpus)]
            for tag, exe in builds:
                for t in (1, threads):
                    out = os.path.join(work, "%s%d.vaz" % (tag, t))
                    if os.path.exists(out):
                        os.remove(out)
                    times[(tag, t)].append(run(pin + [exe, "a", "-mt%d" % t] + switches + ["-r", out, tree], work))
                if not filecmp.cmp(os.path.join(work, "%s1.vaz" % tag), os.path.join(work, "%s%d.vaz" % (tag, threads)),
                                   shallow=False):
                    sys.exit("%s: -mt1 and -mt%d archives differ" % (tag, threads))
    lines = ["`vaz a %s -r` of %s, %d rounds, -mt1 against -mt%d on the %d least busy processors of each round"
             % (" ".join(switches), tree, rounds, threads, threads),
             "load average (1 min) %.1f to %.1f on %d processors; the chosen ones were %.0f %% busy before the rounds"
             " (median)" % (min(loads), max(loads), os.cpu_count(), 100 * statistics.median(busy)),
             "",
             "| build | -mt1 s | -mt%d s | speed-up (median of rounds) | min | max |" % threads,
             "|---|---|---|---|---|---|"]
    for tag, _ in builds:
        one, many = times[(tag, 1)], times[(tag, threads)]
        ratios = [a / b for a, b in zip(one, many)]
        lines.append("| %s | %.3f | %.3f | %.2f | %.2f | %.2f |" % (
            tag, statistics.median(one), statistics.median(many), statistics.median(ratios), min(ratios), max(ratios)))
    print("\n".join(lines))
    if out_file:
        with open(out_file, "w") as f:
            f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
