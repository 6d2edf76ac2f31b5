#!/usr/bin/env python3
"""Installers end to end: ours against NSIS 3, same payload, under Wine.

Builds one payload (about 100 MB of this machine's files: text, binaries,
images) into four installers: `vaz sfx` at its default settings and at its
best (-m5 -s), and NSIS with `SetCompressor zlib` and `SetCompressor /SOLID
lzma`. Each runs silently into a fresh folder, several times, the four
interleaved; the table gives installer size, install time and peak memory
(of the installer's process, Wine included), each as the median of the
per-round ratios against both NSIS variants. A second table gives the time
until the first dialog is visible (ours against NSIS installers of one page),
with the same figure for a program that opens a window at once: Wine's own
start-up, part of every figure.

    bench/installer_compare.py [--rounds N] [--megabytes N] [--out FILE]
    bench/installer_compare.py --modules BEFORE.sfx AFTER.sfx [--switches "-mc:ppm"] [--rounds N]
        (the same archive behind two modules: extraction speed of the module)
    bench/installer_compare.py --before BEFORE.sfx [--rounds N] [--out FILE]
        (the table with two more rows, installers made with an earlier module,
        interleaved with the others in the same rounds)

Needs build/host/vaz and build/win32/vazsfx.sfx (cmake --preset host / win32),
Wine, and makensis (Debian's nsis package, installed here when missing).
Windows run on the display VAZ_DISPLAY (an Xvfb is started when none runs).
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import threading
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
VAZ = os.path.join(ROOT, "build", "host", "vaz")
MODULE = os.path.join(ROOT, "build", "win32", "vazsfx.sfx")
WORK = os.path.join(ROOT, "build", "bench", "installers")
ENV = dict(os.environ)
ENV.update({
    # A prefix of its own: the test layers' runs (which end their Wine server)
    # cannot disturb a measurement.
    "WINEPREFIX": os.path.join(ROOT, "build", "bench", "wineprefix"),
    "WINEDEBUG": "-all",
    "WINEDLLOVERRIDES": "mscoree,mshtml=",
    "WINEARCH": "win32",
    "DISPLAY": os.environ.get("VAZ_DISPLAY", os.environ.get("DISPLAY", ":87")),
})
DRIVE_C = os.path.join(ENV["WINEPREFIX"], "drive_c")

# Where the payload comes from: (folder in the payload, sources, share of the size).
CATEGORIES = [
    ("text", ["/usr/include", "/usr/share/doc", "/usr/share/man"], 0.40),
    ("binaries", ["/usr/lib/i386-linux-gnu/wine/i386-windows", "/usr/lib/x86_64-linux-gnu", "/usr/bin"], 0.45),
    ("images", ["/usr/share/icons", "/usr/share/pixmaps", "/usr/share/wallpapers", "/usr/share/backgrounds",
                "/usr/share"], 0.15),
]
IMAGE_TYPES = (".png", ".jpg", ".jpeg", ".gif", ".bmp", ".svg", ".ico", ".xpm", ".tif", ".tiff", ".webp")


def need_makensis():
    if shutil.which("makensis"):
        return
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(sudo + ["apt-get", "install", "-y", "-q", "--no-install-recommends", "nsis"], check=True, env=env)


def win_path(p):
    p = os.path.abspath(p)
    if p.startswith(DRIVE_C + os.sep):
        return "C:\\" + p[len(DRIVE_C) + 1:].replace("/", "\\")
    return "Z:" + p.replace("/", "\\")


def make_payload(folder, megabytes):
    """A deterministic selection of regular files, copied under three folders."""
    stamp = os.path.join(folder, ".complete")
    if os.path.exists(stamp) and open(stamp).read() == f"{megabytes} windows-names":
        return
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    taken = set()
    for name, sources, share in CATEGORIES:
        budget = int(megabytes * share * 1024 * 1024)
        seen = set()
        for src in sources:
            for dirpath, dirnames, filenames in os.walk(src):
                dirnames.sort()
                for fn in sorted(filenames):
                    if budget <= 0:
                        break
                    path = os.path.join(dirpath, fn)
                    if os.path.islink(path) or not os.path.isfile(path):
                        continue
                    if name == "images" and not fn.lower().endswith(IMAGE_TYPES):
                        continue
                    if name == "binaries" and fn.lower().endswith((".a", ".o")):
                        continue
                    size = os.path.getsize(path)
                    if size == 0 or size > 8 * 1024 * 1024 or path in seen:
                        continue
                    rel = os.path.relpath(path, "/")
                    # Names Windows can hold, once each (its names ignore case).
                    key = os.path.join(name, rel).lower()
                    if key in taken or len(key) > 180 or any(ch in rel for ch in '<>:"|?*\\') or \
                            any(part.endswith((".", " ")) for part in rel.split("/")):
                        continue
                    taken.add(key)
                    seen.add(path)
                    dest = os.path.join(folder, name, rel)
                    os.makedirs(os.path.dirname(dest), exist_ok=True)
                    try:
                        shutil.copyfile(path, dest)
                    except OSError:
                        continue
                    budget -= size
                if budget <= 0:
                    break
            if budget <= 0:
                break
    with open(stamp, "w") as f:
        f.write(f"{megabytes} windows-names")


def tree_summary(folder):
    count = total = 0
    for dirpath, _, filenames in os.walk(folder):
        for fn in filenames:
            if fn == ".complete":
                continue
            count += 1
            total += os.path.getsize(os.path.join(dirpath, fn))
    return count, total


def build_ours(payload, out, switches, module=MODULE):
    if os.path.exists(out):
        os.remove(out)
    items = sorted(os.path.join(payload, n) for n in os.listdir(payload) if not n.startswith("."))
    subprocess.run([VAZ, "sfx", "-module", module] + switches + ["-r", "-ep1", out] + items, check=True,
                   stdout=subprocess.DEVNULL)


NSIS_SCRIPT = """Unicode true
SetCompressor {compressor}
Name "Bench"
OutFile "{out}"
InstallDir "$TEMP\\bench"
RequestExecutionLevel user
Page directory
Page instfiles
Section
  SetOutPath "$INSTDIR"
  File /r "{payload}/*.*"
SectionEnd
"""


def build_nsis(payload, out, compressor):
    script = out + ".nsi"
    with open(script, "w") as f:
        f.write(NSIS_SCRIPT.format(compressor=compressor, out=out, payload=payload))
    subprocess.run(["makensis", "-V1", script], check=True, stdout=subprocess.DEVNULL)


def run_timed(cmd, cwd, timeout=900):
    """Wall time and peak resident memory (KiB) of one process run under Wine;
    a run that takes longer than timeout is ended (a dialog waiting for an
    answer) and fails the benchmark."""
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, cwd=cwd, env=ENV, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    watchdog = threading.Timer(timeout, proc.kill)
    watchdog.start()
    _, status, usage = os.wait4(proc.pid, 0)
    watchdog.cancel()
    elapsed = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    return elapsed, usage.ru_maxrss, proc.returncode


def install(kind, exe, dest):
    shutil.rmtree(dest, ignore_errors=True)
    os.makedirs(dest)
    if kind == "vaz":
        # Silent: Install is pressed at once, into the current folder.
        return run_timed(["wine", exe, "/s"], cwd=dest)
    return run_timed(["wine", exe, "/S", "/D=" + win_path(dest)], cwd=os.path.dirname(exe))


def median_ratio(values, base):
    return statistics.median(v / b for v, b in zip(values, base))


def start_dialog_times(installers, watch, rounds):
    """Milliseconds to the first visible window, interleaved; and the same for
    a program that opens its window at once."""
    times = {name: [] for name, _, _ in installers}
    times["window at once"] = []
    for _ in range(rounds):
        for name, _kind, exe in installers + [("window at once", None, None)]:
            args = [watch, "--window"] if exe is None else [exe]
            r = subprocess.run(["wine", watch, "60"] + args, env=ENV, capture_output=True, text=True, timeout=300,
                               cwd=os.path.dirname(watch))
            words = r.stdout.split()
            times[name].append(float(words[1]) if len(words) >= 2 and words[0] == "visible" else float("nan"))
    return times


def compile_watch():
    out = os.path.join(WORK, "startwatch.exe")
    src = os.path.join(ROOT, "bench", "startwatch.c")
    if not os.path.exists(out) or os.path.getmtime(out) < os.path.getmtime(src):
        subprocess.run(["i686-w64-mingw32-gcc", "-O2", "-mwindows", "-mconsole", src, "-o", out], check=True)
    return out


def table(rows, header):
    widths = [max(len(str(r[i])) for r in rows + [header]) for i in range(len(header))]
    line = "| " + " | ".join(str(h).ljust(w) for h, w in zip(header, widths)) + " |"
    sep = "|" + "|".join("-" * (w + 2) for w in widths) + "|"
    out = [line, sep]
    for r in rows:
        out.append("| " + " | ".join(str(c).ljust(w) for c, w in zip(r, widths)) + " |")
    return "\n".join(out)


def compare_modules(args, payload):
    switches = args.switches.split()
    archive = os.path.join(WORK, "modules" + "".join(switches).replace(":", "") + ".vaz")
    if not os.path.exists(archive):
        items = sorted(os.path.join(payload, n) for n in os.listdir(payload) if not n.startswith("."))
        subprocess.run([VAZ, "a"] + switches + ["-r", "-ep1", archive] + items, check=True,
                       stdout=subprocess.DEVNULL)
    exes = []
    for i, module in enumerate(args.modules):
        out = os.path.join(WORK, f"module{i}.exe")
        if os.path.exists(out):
            os.remove(out)
        subprocess.run([VAZ, "sfx", "-module", os.path.abspath(module), out, archive], check=True,
                       stdout=subprocess.DEVNULL)
        exes.append(out)
    dest = os.path.join(DRIVE_C, "bench", "modules")
    times = [[] for _ in exes]
    for _ in range(args.rounds):
        for i, exe in enumerate(exes):
            t, _, code = install("vaz", exe, dest)
            if code != 0:
                sys.exit(f"{exe} ended with {code}")
            times[i].append(t)
    ratio = median_ratio(times[1], times[0])
    print(f"install time ({args.switches or 'default'}), {args.modules[1]} / {args.modules[0]}: "
          f"median per-round ratio {ratio:.3f} "
          f"({args.rounds} rounds; medians {statistics.median(times[0]):.2f} s, {statistics.median(times[1]):.2f} s)")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--megabytes", type=int, default=100)
    ap.add_argument("--out", default=os.path.join(ROOT, "bench", "results", "installers.md"))
    ap.add_argument("--modules", nargs=2, metavar=("BEFORE", "AFTER"))
    ap.add_argument("--switches", default="", help="vaz a switches of the archive for --modules")
    ap.add_argument("--before", metavar="MODULE", help="also installers made with this earlier module")
    args = ap.parse_args()
    for path in (VAZ, MODULE):
        if not os.path.exists(path):
            sys.exit(f"missing {path}: build the host and win32 presets first")
    os.makedirs(WORK, exist_ok=True)
    payload = os.path.join(WORK, "payload")
    make_payload(payload, args.megabytes)
    files, size = tree_summary(payload)
    print(f"payload: {files} files, {size / 1e6:.1f} MB")
    if not os.path.exists(os.path.join(ENV["WINEPREFIX"], "system.reg")):
        subprocess.run(["wineboot", "--init"], env=ENV, check=False, timeout=300)
    xvfb = None
    if subprocess.run(["xdpyinfo", "-display", ENV["DISPLAY"]], capture_output=True).returncode != 0:
        xvfb = subprocess.Popen(["Xvfb", ENV["DISPLAY"], "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(2)
    server = subprocess.Popen(["wineserver", "-p"], env=ENV)
    try:
        if args.modules:
            compare_modules(args, payload)
            return
        need_makensis()
        installers = [
            ("vaz sfx (default)", "vaz", os.path.join(WORK, "vaz_default.exe")),
            ("vaz sfx -m5 -s", "vaz", os.path.join(WORK, "vaz_best.exe")),
            ("NSIS zlib", "nsis", os.path.join(WORK, "nsis_zlib.exe")),
            ("NSIS /SOLID lzma", "nsis", os.path.join(WORK, "nsis_lzma.exe")),
        ]
        if args.before:
            before = os.path.abspath(args.before)
            installers[2:2] = [
                ("vaz sfx (default), before", "vaz", os.path.join(WORK, "vaz_default_before.exe")),
                ("vaz sfx -m5 -s, before", "vaz", os.path.join(WORK, "vaz_best_before.exe")),
            ]
            build_ours(payload, installers[2][2], [], before)
            build_ours(payload, installers[3][2], ["-m5", "-s"], before)
        build_ours(payload, installers[0][2], [])
        build_ours(payload, installers[1][2], ["-m5", "-s"])
        nsis = {name: exe for name, kind, exe in installers if kind == "nsis"}
        build_nsis(payload, nsis["NSIS zlib"], "zlib")
        build_nsis(payload, nsis["NSIS /SOLID lzma"], "/SOLID lzma")

        results = {name: {"time": [], "rss": []} for name, _, _ in installers}
        dest = os.path.join(DRIVE_C, "bench", "install")
        for _ in range(args.rounds):
            for name, kind, exe in installers:
                t, rss, code = install(kind, exe, dest)
                got = tree_summary(dest)
                if code != 0 or got != (files, size):
                    sys.exit(f"{name}: exit code {code}, installed {got}, expected {(files, size)}")
                results[name]["time"].append(t)
                results[name]["rss"].append(rss)

        zlib, lzma = results["NSIS zlib"], results["NSIS /SOLID lzma"]
        zsize, lsize = os.path.getsize(nsis["NSIS zlib"]), os.path.getsize(nsis["NSIS /SOLID lzma"])
        rows = []
        for name, _, exe in installers:
            r = results[name]
            s = os.path.getsize(exe)
            rows.append([name, f"{s / 1e6:.2f} MB", f"{s / zsize:.3f}", f"{s / lsize:.3f}",
                         f"{statistics.median(r['time']):.2f} s", f"{median_ratio(r['time'], zlib['time']):.3f}",
                         f"{median_ratio(r['time'], lzma['time']):.3f}",
                         f"{statistics.median(r['rss']) / 1024:.1f} MiB", f"{median_ratio(r['rss'], zlib['rss']):.3f}",
                         f"{median_ratio(r['rss'], lzma['rss']):.3f}"])
        header = ["installer", "size", "/zlib", "/lzma", "install time", "/zlib", "/lzma", "peak memory", "/zlib",
                  "/lzma"]
        install_table = table(rows, header)

        watch = compile_watch()
        shown = [installers[0]] + [i for i in installers if i[1] == "nsis"]
        if args.before:
            shown.insert(1, installers[2])
        times = start_dialog_times(shown, watch, args.rounds)
        base = times["window at once"]
        rows = []
        for name in [n for n, _, _ in shown] + ["window at once"]:
            t = times[name]
            rows.append([name, f"{statistics.median(t):.0f} ms", f"{median_ratio(t, times['NSIS zlib']):.3f}",
                         f"{median_ratio(t, times['NSIS /SOLID lzma']):.3f}", f"{median_ratio(base, t):.2f}"])
        start_table = table(rows, ["program", "first window", "/NSIS zlib", "/NSIS lzma", "Wine's share"])

        text = (f"# Installers end to end (bench/installer_compare.py)\n\n"
                f"Payload: {files} files, {size / 1e6:.1f} MB (text {CATEGORIES[0][2]:.0%}, binaries "
                f"{CATEGORIES[1][2]:.0%}, images {CATEGORIES[2][2]:.0%} of this machine's files); "
                f"{args.rounds} rounds, the installers interleaved, silent into a fresh folder under Wine. "
                f"Ratios are medians of the per-round ratios; times and memory include Wine's own process.\n\n"
                f"{install_table}\n\n"
                f"Time until the first dialog is visible (the NSIS installers show a directory page), "
                f"measured inside Wine from process creation; 'window at once' is a program that "
                f"creates its window first thing, and 'Wine's share' that time over each program's.\n\n"
                f"{start_table}\n")
        print(text)
        os.makedirs(os.path.dirname(args.out), exist_ok=True)
        with open(args.out, "w") as f:
            f.write(text)
    finally:
        subprocess.run(["wineserver", "-k"], env=ENV, timeout=60)
        server.wait(timeout=60)
        if xvfb is not None:
            xvfb.terminate()


if __name__ == "__main__":
    main()
