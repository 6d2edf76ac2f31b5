#!/usr/bin/env python3
"""Time of an install with the start dialog shown against the same install run
silently, under Wine with Xvfb, for one or more builds of the module.

  bench/shown_install.py [--payload DIR] [--pairs N] MODULE [MODULE...]

Each module gets an installer of the same payload (by default a copy of
/usr/share/doc, several thousand entries). Runs are interleaved (module A
silent, A shown, B silent, B shown, ...); the shown time is measured from the
click on Install to the end of the process, the silent one from the start of
the process to its end, both by the system's tick count inside Wine. Prints
the median of the per-pair ratios shown / silent for each module.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import scenarios as e2e  # noqa: E402  (the Wine environment and helpers)


def clocks(lines):
    return [int(l.split()[1]) for l in lines if l.startswith("clock ")]


def run_once(exe, dest, shown):
    shutil.rmtree(dest, ignore_errors=True)
    if shown:
        lines = e2e.drive(exe, ["wait self-extracting 120", "clock", "click 1", "exit 900", "clock"], timeout=1000)
    else:
        lines = e2e.drive(exe, ["clock", "exit 900", "clock"], args=["/s"], timeout=1000)
    t = clocks(lines)
    if e2e.exit_code(lines) != 0 or len(t) != 2:
        raise SystemExit("run failed: " + " | ".join(lines))
    return (t[1] - t[0]) / 1000.0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--payload", default="/usr/share/doc")
    ap.add_argument("--pairs", type=int, default=3)
    ap.add_argument("modules", nargs="+")
    a = ap.parse_args()
    xvfb = e2e.start_xvfb()
    e2e.run(["wineboot", "--init"], timeout=300)
    dest, wdest = e2e.dest_folder("shown-install")
    work = os.path.join(e2e.WORK, "shown-install")
    os.makedirs(work, exist_ok=True)
    script = os.path.join(work, "script.txt")
    with open(script, "w", newline="") as f:
        f.write(f"Path={wdest}\r\nOverwrite=1\r\n")
    exes = []
    for i, module in enumerate(a.modules):
        exe = os.path.join(work, f"setup{i}.exe")
        r = subprocess.run([e2e.VAZ, "sfx", "-module", module, "-script", script, "-r", "-ep1", exe,
                            a.payload], capture_output=True, text=True)
        if r.returncode not in (0, 1):
            raise SystemExit(f"vaz sfx failed: {r.stdout} {r.stderr}")
        exes.append(exe)
    entries = sum(len(d) + len(f) for _, d, f in os.walk(a.payload))
    ratios = [[] for _ in exes]
    times = [[] for _ in exes]
    for _ in range(a.pairs):
        for i, exe in enumerate(exes):
            silent = run_once(exe, dest, False)
            shown = run_once(exe, dest, True)
            ratios[i].append(shown / silent)
            times[i].append((silent, shown))
    print(f"payload: {a.payload} ({entries} entries), {a.pairs} interleaved pairs")
    print("| module | silent s (median) | shown s (median) | shown / silent (median of pairs) |")
    print("|---|---|---|---|")
    for i, module in enumerate(a.modules):
        print(f"| {module} | {statistics.median(t[0] for t in times[i]):.1f} | "
              f"{statistics.median(t[1] for t in times[i]):.1f} | {statistics.median(ratios[i]):.2f} |")
    if xvfb is not None:
        xvfb.terminate()


if __name__ == "__main__":
    main()
