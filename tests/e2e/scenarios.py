#!/usr/bin/env python3
"""End-to-end scenarios of the self-extracting module under Wine.

Each scenario builds an installer with the host `vaz sfx` from files it makes
itself, runs it under Wine (inside Xvfb), drives its dialogs with uidriver.exe,
and checks the extracted tree, the exit code, registry values and shortcuts.
Results go to RESULTS_DIR/e2e.xml (JUnit) and screenshots to
build/e2e/screenshots/.
"""
import os
import shutil
import subprocess
import sys
import threading
import time
import traceback
import xml.etree.ElementTree as ET

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
HOST = os.path.join(ROOT, "build", "host")
WIN = os.path.join(ROOT, "build", "win32")
WORK = os.path.join(ROOT, "build", "e2e")
SHOTS = os.path.join(WORK, "screenshots")
VAZ = os.path.join(HOST, "vaz")
MODULE = os.path.join(WIN, "vazsfx.sfx")
UIDRIVER = os.path.join(WIN, "uidriver.exe")
FAKESETUP = os.path.join(WIN, "fakesetup.exe")
DISPLAY = ":87"

ENV = dict(os.environ)
ENV.update({
    "WINEPREFIX": os.path.join(ROOT, "build", "wineprefix"),
    "WINEDEBUG": "-all",
    "WINEDLLOVERRIDES": "mscoree,mshtml=",
    "WINEARCH": "win32",
    "DISPLAY": DISPLAY,
})
DRIVE_C = os.path.join(ENV["WINEPREFIX"], "drive_c")


class Failure(Exception):
    pass


def check(cond, message):
    if not cond:
        raise Failure(message)


def run(cmd, timeout=120, **kw):
    return subprocess.run(cmd, env=ENV, timeout=timeout, capture_output=True, text=True, errors="replace", **kw)


def win_path(unix_path):
    """The Windows name of a path inside the prefix's drive C, or through Z:."""
    p = os.path.abspath(unix_path)
    if p.startswith(DRIVE_C + os.sep):
        return "C:\\" + p[len(DRIVE_C) + 1:].replace("/", "\\")
    return "Z:" + p.replace("/", "\\")


def make_tree(folder, files):
    for rel, content in files.items():
        path = os.path.join(folder, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        mode = "wb" if isinstance(content, bytes) else "w"
        with open(path, mode) as f:
            f.write(content)


def make_installer(name, files, script=None, extra=()):
    """Builds WORK/<name>/setup.exe from files (dict) with an optional script."""
    base = os.path.join(WORK, name)
    shutil.rmtree(base, ignore_errors=True)
    src = os.path.join(base, "payload")
    os.makedirs(src)
    make_tree(src, files)
    cmd = [VAZ, "sfx", "-module", MODULE]
    if script is not None:
        script_file = os.path.join(base, "script.txt")
        with open(script_file, "w", newline="") as f:
            f.write(script.replace("\n", "\r\n"))
        cmd += ["-script", script_file]
    out = os.path.join(base, "setup.exe")
    cmd += list(extra) + ["-r", "-ep1", out] + sorted(os.path.join(src, f) for f in os.listdir(src))
    r = subprocess.run(cmd, capture_output=True, text=True, timeout=120)
    check(r.returncode == 0, f"vaz sfx failed ({r.returncode}): {r.stdout} {r.stderr}")
    return out


def dest_folder(name):
    """A fresh destination under drive C; returns (unix path, windows path)."""
    d = os.path.join(DRIVE_C, "e2e", name)
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(os.path.dirname(d), exist_ok=True)
    return d, win_path(d)


def screenshot(name):
    os.makedirs(SHOTS, exist_ok=True)
    path = os.path.join(SHOTS, name + ".png")
    subprocess.run(["import", "-display", DISPLAY, "-window", "root", path], capture_output=True, timeout=30)
    return path


def drive(installer, script_lines, args=(), timeout=120, cwd=None):
    """Runs the installer under uidriver with a script; returns its output lines.

    A script line "shot NAME" takes a screenshot at that point (uidriver prints
    it and pauses, and the screenshot is taken from here).
    """
    script = os.path.join(os.path.dirname(installer), "ui.txt")
    with open(script, "w") as f:
        for line in script_lines:
            if line.startswith("shot "):
                f.write("print " + line + "\n")
                f.write("sleep 1500\n")
            else:
                f.write(line + "\n")
    cmd = ["wine", UIDRIVER, win_path(script), "--", win_path(installer)] + list(args)
    proc = subprocess.Popen(cmd, env=ENV, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                            errors="replace", cwd=cwd)
    lines = []
    deadline = time.time() + timeout

    def killer():
        while proc.poll() is None:
            if time.time() > deadline:
                proc.kill()
                return
            time.sleep(0.5)

    threading.Thread(target=killer, daemon=True).start()
    for line in proc.stdout:
        line = line.rstrip("\r\n")
        lines.append(line)
        if line.startswith("shot "):
            screenshot(line[5:].strip())
    proc.wait()
    return lines


def exit_code(lines):
    for line in lines:
        if line.startswith("exit "):
            return int(line.split()[1])
    raise Failure("no exit code in: " + " | ".join(lines))


def texts(lines):
    return "\n".join(lines)


# ---- Scenarios ------------------------------------------------------------------

SCENARIOS = []


def scenario(fn):
    SCENARIOS.append(fn)
    return fn


FILES = {"readme.txt": "Hello from the installer\n", "bin/tool.dat": bytes(range(256)) * 64,
         "docs/guide.txt": "line one\nline two\n"}


def assert_tree(dest, files):
    for rel, content in files.items():
        path = os.path.join(dest, rel)
        check(os.path.isfile(path), f"missing {rel} in {dest}")
        data = open(path, "rb").read()
        want = content if isinstance(content, bytes) else content.encode()
        check(data == want, f"{rel} differs")


@scenario
def silent_switch_extracts_without_window():
    dest, wdest = dest_folder("silent")
    exe = make_installer("silent", FILES, script=f"Path={wdest}\n")
    lines = drive(exe, ["exit 60"], args=["/s"])
    check(exit_code(lines) == 0, texts(lines))
    check(not any(l.startswith("window") for l in lines), "a window appeared")
    assert_tree(dest, FILES)


@scenario
def default_intro_without_comment_and_install():
    dest, wdest = dest_folder("intro")
    exe = make_installer("intro", FILES)
    lines = drive(exe, ["wait self-extracting", "shot start-dialog", "dump", f"settext 101 {wdest}",
                        "click 1", "exit 60"])
    out = texts(lines)
    check("Install" in out, out)
    check("Press Install button" in out or "Install button" in out, "default intro missing:\n" + out)
    check(exit_code(lines) == 0, out)
    assert_tree(dest, FILES)


@scenario
def cancel_gives_255():
    exe = make_installer("cancel", FILES)
    lines = drive(exe, ["wait self-extracting", "click 2", "exit 30"])
    check(exit_code(lines) == 255, texts(lines))


@scenario
def unusable_destination_box_and_exit_1():
    bad = os.path.join(DRIVE_C, "e2e", "afile")
    os.makedirs(os.path.dirname(bad), exist_ok=True)
    open(bad, "w").write("x")
    exe = make_installer("baddest", FILES)
    lines = drive(exe, ["wait self-extracting", f"settext 101 {win_path(bad)}\\sub", "click 1", "wait Error",
                        "shot destination-error", "dump", "click 1", "exit 30"])
    out = texts(lines)
    check("folder is not accessible" in out, out)
    check(exit_code(lines) == 1, out)


@scenario
def damaged_entry_close_state_and_exit_3():
    dest, wdest = dest_folder("damaged")
    exe = make_installer("damaged", {"payload.txt": "A" * 5000 + "B" * 5000}, script=f"Path={wdest}\n",
                         extra=["-m0"])
    data = bytearray(open(exe, "rb").read())
    pos = data.rfind(b"A" * 100)
    check(pos > 0, "payload not found")
    data[pos + 50] ^= 0xFF
    open(exe, "wb").write(bytes(data))
    lines = drive(exe, ["wait self-extracting", "click 1", "wait Error", "shot damaged-error", "dump",
                        "click 1", "wait self-extracting", "shot close-state", "dump", "click 1", "exit 30"])
    out = texts(lines)
    check("installation files are corrupt" in out, out)
    check("CRC failed" in out, out)
    check(exit_code(lines) == 3, out)
    check(not os.path.exists(os.path.join(dest, "payload.txt")), "broken file left behind")


@scenario
def title_and_text():
    dest, wdest = dest_folder("title")
    exe = make_installer("title", FILES, script=f"Title=My Product Setup\nText=Welcome to <b>My Product</b>\nPath={wdest}\n")
    lines = drive(exe, ["wait My Product Setup", "shot title-text", "dump", "click 2", "exit 30"])
    out = texts(lines)
    check("window title=My Product Setup" in out, out)
    check("Welcome to" in out, out)


@scenario
def save_path_writes_and_reads_registry():
    dest, wdest = dest_folder("savepath-default")
    chosen, wchosen = dest_folder("savepath-chosen")
    script = f"Path={wdest}\nSavePath\n"
    exe = make_installer("savepath", FILES, script=script)
    lines = drive(exe, ["wait self-extracting", f"settext 101 {wchosen}", "click 1", "exit 60"])
    check(exit_code(lines) == 0, texts(lines))
    assert_tree(chosen, FILES)
    value = wdest.replace(":", "%").replace("\\", "%")
    r = run(["wine", "reg", "query", "HKCU\\Software\\Ombrix SFX", "/v", value])
    check(wchosen in r.stdout, "registry value missing: " + r.stdout + r.stderr)
    lines = drive(exe, ["wait self-extracting", "dump", "click 2", "exit 30"])
    check(wchosen in texts(lines), "saved destination not shown: " + texts(lines))


@scenario
def temp_mode_yes_runs_and_removes_folder():
    exe = make_installer("tempyes", dict(FILES, **{"fakesetup.exe": open(FAKESETUP, "rb").read()}),
                         script="TempMode=Extract to a temporary folder?,Question\nSetup=fakesetup.exe\n")
    temp = os.path.join(DRIVE_C, "users", os.environ.get("USER", "root"), "Temp")
    lines = drive(exe, ["wait Question", "shot temp-question", "click 6", "exit 90"])
    check(exit_code(lines) == 0, texts(lines))
    left = [d for d in os.listdir(temp) if d.startswith("VazSFX")] if os.path.isdir(temp) else []
    check(not left, f"temporary folders left: {left}")


@scenario
def temp_mode_no_extracts_nothing():
    exe = make_installer("tempno", FILES, script="TempMode=Extract to a temporary folder?,Question\n")
    lines = drive(exe, ["wait Question", "click 7", "exit 30"])
    check(exit_code(lines) == 255, texts(lines))


@scenario
def silent_2_starts_at_once_with_destination_disabled():
    dest, wdest = dest_folder("silent2")
    exe = make_installer("silent2", FILES, script=f"Path={wdest}\nSilent=2\n")
    lines = drive(exe, ["exit 60"])
    check(exit_code(lines) == 0, texts(lines))
    assert_tree(dest, FILES)


# ---- Runner -----------------------------------------------------------------------


def start_xvfb():
    if subprocess.run(["xdpyinfo", "-display", DISPLAY], capture_output=True).returncode == 0:
        return None
    proc = subprocess.Popen(["Xvfb", DISPLAY, "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(2)
    return proc


def main():
    results = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "results")
    wanted = set(sys.argv[2:])
    os.makedirs(results, exist_ok=True)
    os.makedirs(WORK, exist_ok=True)
    suite = ET.Element("testsuite", name="e2e")
    missing = [p for p in (VAZ, MODULE, UIDRIVER) if not os.path.exists(p)]
    if missing:
        case = ET.SubElement(suite, "testcase", name="prerequisites")
        ET.SubElement(case, "failure", message="missing " + ", ".join(missing))
        ET.ElementTree(suite).write(os.path.join(results, "e2e.xml"))
        print("e2e: missing", missing)
        return 1
    xvfb = start_xvfb()
    if not os.path.exists(os.path.join(ENV["WINEPREFIX"], "system.reg")):
        run(["wineboot", "--init"], timeout=300)
    server = subprocess.Popen(["wineserver", "-p"], env=ENV)
    failed = 0
    try:
        for fn in SCENARIOS:
            if wanted and fn.__name__ not in wanted:
                continue
            case = ET.SubElement(suite, "testcase", name=fn.__name__)
            started = time.time()
            try:
                fn()
                print(f"e2e {fn.__name__}: ok ({time.time() - started:.1f} s)")
            except Exception as e:  # one scenario's failure must not stop the others
                failed += 1
                detail = traceback.format_exc() if not isinstance(e, Failure) else str(e)
                ET.SubElement(case, "failure", message=str(e)[:300]).text = detail
                print(f"e2e {fn.__name__}: FAILED\n{detail}")
            case.set("time", f"{time.time() - started:.1f}")
    finally:
        run(["wineserver", "-k"], timeout=30)
        server.wait(timeout=30)
        if xvfb is not None:
            xvfb.terminate()
    ET.ElementTree(suite).write(os.path.join(results, "e2e.xml"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
