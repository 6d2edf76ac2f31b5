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


def make_installer(name, files, script=None, extra=(), out_name="setup.exe"):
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
    out = os.path.join(base, out_name)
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


def drive(installer, script_lines, args=(), timeout=120, cwd=None, env=None):
    """Runs the installer under uidriver with a script; returns its output lines.

    A script line "shot NAME" takes a screenshot at that point (uidriver prints
    it and pauses, and the screenshot is taken from here).
    """
    script = os.path.join(WORK if installer == "-" else os.path.dirname(installer), "ui.txt")
    with open(script, "w") as f:
        for line in script_lines:
            if line.startswith("shot "):
                f.write("print " + line + "\n")
                f.write("sleep 1500\n")
            else:
                f.write(line + "\n")
    target = "-" if installer == "-" else win_path(installer)
    cmd = ["wine", UIDRIVER, win_path(script), "--", target] + list(args)
    proc = subprocess.Popen(cmd, env=env or ENV, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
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
    for old in os.listdir(temp) if os.path.isdir(temp) else []:
        if old.startswith("VazSFX"):
            shutil.rmtree(os.path.join(temp, old), ignore_errors=True)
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



# ---- Prompts, setup programs, Delete and shortcuts ------------------------------

TOOLS = os.path.join(DRIVE_C, "e2e", "tools")


def fake_setup():
    """fakesetup.exe in a fixed folder outside every archive; returns (exe, log)."""
    os.makedirs(TOOLS, exist_ok=True)
    exe = os.path.join(TOOLS, "fakesetup.exe")
    shutil.copy(FAKESETUP, exe)
    log = os.path.join(TOOLS, "setup-log.txt")
    if os.path.exists(log):
        os.remove(log)
    return exe, log


@scenario
def license_accept_and_decline():
    dest, wdest = dest_folder("license")
    script = f"Path={wdest}\nLicense=Product license\n{{\nYou may use this product.\n}}\n"
    exe = make_installer("license", FILES, script=script)
    lines = drive(exe, ["wait Product license", "shot license-dialog", "dump", "click 1",
                        "wait self-extracting", "click 1", "exit 60"])
    out = texts(lines)
    check("You may use this product." in out, out)
    check(exit_code(lines) == 0, out)
    assert_tree(dest, FILES)
    shutil.rmtree(dest, ignore_errors=True)
    lines = drive(exe, ["wait Product license", "click 2", "exit 30"])
    check(exit_code(lines) == 255, texts(lines))
    check(not os.path.exists(dest), "declined license extracted files")


def encrypted_installer(name, dest):
    return make_installer(name, FILES, script=f"Path={dest}\n", extra=["-pSecret1"])


@scenario
def password_right():
    dest, wdest = dest_folder("pass-right")
    exe = encrypted_installer("pass-right", wdest)
    lines = drive(exe, ["wait self-extracting", "click 1", "wait Enter password", "shot password-dialog", "dump",
                        "settext 101 Secret1", "click 1", "exit 60"])
    check(exit_code(lines) == 0, texts(lines))
    assert_tree(dest, FILES)


@scenario
def password_wrong_leaves_no_file():
    dest, wdest = dest_folder("pass-wrong")
    exe = encrypted_installer("pass-wrong", wdest)
    lines = drive(exe, ["wait self-extracting", "click 1", "wait Enter password", "settext 101 nope",
                        "click 1", "wait Error", "dump", "click 1", "wait self-extracting", "dump", "click 1",
                        "exit 30"])
    out = texts(lines)
    check("wrong password ?" in out, out)
    check(exit_code(lines) == 3, out)
    for rel in FILES:
        check(not os.path.isfile(os.path.join(dest, rel)), f"{rel} left behind")


@scenario
def password_cancelled_and_empty():
    dest, wdest = dest_folder("pass-cancel")
    exe = encrypted_installer("pass-cancel", wdest)
    lines = drive(exe, ["wait self-extracting", "click 1", "wait Enter password", "click 2", "wait Error", "dump",
                        "click 1", "wait self-extracting", "dump", "click 1", "exit 30"])
    out = texts(lines)
    check("Wrong password for" in out, out)
    check(exit_code(lines) == 255, out)
    lines = drive(exe, ["wait self-extracting", "click 1", "wait Enter password", "click 1", "wait Error",
                        "dump", "click 1", "wait self-extracting", "dump", "click 1", "exit 30"])
    out = texts(lines)
    check("Wrong password for" in out, out)


@scenario
def next_volume_prompt_with_moved_volume():
    dest, wdest = dest_folder("volumes")
    big = {"big.dat": bytes((i * 7 + i // 251) & 0xFF for i in range(300000))}
    base = os.path.join(WORK, "volumes")
    make_installer("volumes", big, script=f"Path={wdest}\n", extra=["-m0", "-v200k"], out_name="setup.part1.exe")
    vols = sorted(f for f in os.listdir(base) if f.startswith("setup.part"))
    check(len(vols) >= 2, f"no volume set: {os.listdir(base)}")
    first = os.path.join(base, vols[0])
    second = os.path.join(base, vols[1])
    moved_dir = os.path.join(DRIVE_C, "e2e", "moved")
    os.makedirs(moved_dir, exist_ok=True)
    moved = os.path.join(moved_dir, os.path.basename(second))
    # Every volume after the first moves: the one after the typed name is then
    # found beside it.
    for v in vols[1:]:
        shutil.move(os.path.join(base, v), os.path.join(moved_dir, v))
    lines = drive(first, ["wait self-extracting", "click 1", "wait Next volume is required", "shot next-volume",
                          "dump", f"settext 101 {win_path(moved)}", "click 1", "exit 60"])
    check(exit_code(lines) == 0, texts(lines))
    assert_tree(dest, big)


def replace_setup(name):
    dest, wdest = dest_folder(name)
    make_tree(dest, {"readme.txt": "old readme\n", "docs/guide.txt": "old guide\n"})
    exe = make_installer(name, {"readme.txt": "new readme\n", "docs/guide.txt": "new guide\n"},
                         script=f"Path={wdest}\n")
    return dest, exe


def read(path):
    return open(path).read() if os.path.exists(path) else None


@scenario
def replace_dialog_buttons():
    # Yes, then No.
    dest, exe = replace_setup("replace-yes-no")
    lines = drive(exe, ["wait self-extracting", "click 1", "wait Confirm file replace", "shot replace-dialog",
                        "dump", "click 108", "wait Confirm file replace", "click 109", "exit 60"])
    check(exit_code(lines) == 0, texts(lines))
    got = {read(os.path.join(dest, "readme.txt")), read(os.path.join(dest, "docs/guide.txt"))}
    check(got == {"new readme\n", "old guide\n"} or got == {"old readme\n", "new guide\n"}, str(got))
    # Yes to All: no second question.
    dest, exe = replace_setup("replace-all")
    lines = drive(exe, ["wait self-extracting", "click 1", "wait Confirm file replace", "click 111", "exit 60"])
    check(exit_code(lines) == 0, texts(lines))
    check(read(os.path.join(dest, "readme.txt")) == "new readme\n", "not replaced")
    check(read(os.path.join(dest, "docs/guide.txt")) == "new guide\n", "not replaced")
    # No to All.
    dest, exe = replace_setup("replace-none")
    lines = drive(exe, ["wait self-extracting", "click 1", "wait Confirm file replace", "click 112", "exit 60"])
    check(read(os.path.join(dest, "readme.txt")) == "old readme\n", "replaced")
    check(read(os.path.join(dest, "docs/guide.txt")) == "old guide\n", "replaced")
    # Rename, Cancel in the rename dialog (asked again), Rename, OK; then No to All.
    dest, exe = replace_setup("replace-rename")
    lines = drive(exe, ["wait self-extracting", "click 1", "wait Confirm file replace", "click 110", "wait Rename",
                        "click 2", "wait Confirm file replace", "click 110", "wait Rename", "shot rename-dialog",
                        "dump", "settext 102 renamed.txt", "click 1", "sleep 500", "wait Confirm file replace 5",
                        "click 112", "exit 60"])
    out = texts(lines)
    check(exit_code(lines) == 0, out)
    renamed = [p for p in (os.path.join(dest, "renamed.txt"), os.path.join(dest, "docs", "renamed.txt"))
               if os.path.exists(p)]
    check(len(renamed) == 1, "renamed file missing: " + out)
    # Cancel ends the run.
    dest, exe = replace_setup("replace-cancel")
    # The break ends the run through the Close state, which waits for the user.
    lines = drive(exe, ["wait self-extracting", "click 1", "wait Confirm file replace", "click 113",
                        "wait self-extracting", "click 1", "exit 30"])
    check(exit_code(lines) == 255, texts(lines))


@scenario
def overwrite_lines_answer_without_questions():
    for value, expect in (("1", "new readme\n"), ("2", "old readme\n")):
        dest, wdest = dest_folder("overwrite" + value)
        make_tree(dest, {"readme.txt": "old readme\n"})
        # A second, new file: with every existing file kept and nothing else
        # extracted the run would end with the "nothing extracted" warning.
        exe = make_installer("overwrite" + value, {"readme.txt": "new readme\n", "extra.txt": "extra\n"},
                             script=f"Path={wdest}\nOverwrite={value}\n")
        lines = drive(exe, ["wait self-extracting", "click 1", "exit 60"])
        out = texts(lines)
        check("Confirm file replace" not in out, out)
        check(exit_code(lines) == 0, out)
        check(read(os.path.join(dest, "readme.txt")) == expect, f"Overwrite={value}")


@scenario
def setup_program_runs_with_argument_tail():
    tool, log = fake_setup()
    dest, wdest = dest_folder("setup")
    exe = make_installer("setup", FILES, script=f"Path={wdest}\nSetup={win_path(tool)} /x\n")
    lines = drive(exe, ["wait self-extracting", "click 1", "exit 60", "sleep 3000"], args=["/extra", "arg"])
    check(exit_code(lines) == 0, texts(lines))
    for _ in range(50):
        if os.path.exists(log):
            break
        time.sleep(0.2)
    text = read(log) or ""
    check("/x" in text and "/extra arg" in text, "setup log: " + text)
    check(wdest.lower() in text.lower(), "setup not started in the destination: " + text)


@scenario
def setup_program_not_run_after_error_or_cancel():
    tool, log = fake_setup()
    dest, wdest = dest_folder("setup-error")
    exe = make_installer("setup-error", {"payload.txt": "A" * 5000 + "B" * 5000},
                         script=f"Path={wdest}\nSetup={win_path(tool)}\n", extra=["-m0"])
    data = bytearray(open(exe, "rb").read())
    pos = data.rfind(b"A" * 100)
    data[pos + 50] ^= 0xFF
    open(exe, "wb").write(bytes(data))
    lines = drive(exe, ["wait self-extracting", "click 1", "wait Error", "click 1", "wait self-extracting",
                        "click 1", "exit 30", "sleep 2000"])
    check(exit_code(lines) == 3, texts(lines))
    check(not os.path.exists(log), "setup ran after an error")
    exe = make_installer("setup-cancel", FILES, script=f"Path={wdest}\nSetup={win_path(tool)}\n")
    lines = drive(exe, ["wait self-extracting", "click 2", "exit 30", "sleep 2000"])
    check(exit_code(lines) == 255, texts(lines))
    check(not os.path.exists(log), "setup ran after a cancel")


@scenario
def presetup_is_waited_for():
    tool, log = fake_setup()
    dest, wdest = dest_folder("presetup")
    exe = make_installer("presetup", FILES, script=f"Path={wdest}\nPresetup={win_path(tool)} /wait\n")
    lines = drive(exe, ["wait self-extracting", "click 1", "exit 90"])
    check(exit_code(lines) == 0, texts(lines))
    check(os.path.exists(log), "presetup did not run")
    extracted = os.path.join(dest, "readme.txt")
    # The extracted file keeps its archived modification time: compare the time it was written.
    check(os.stat(log).st_mtime <= os.stat(extracted).st_ctime, "extraction did not wait for the presetup")


@scenario
def delete_files_folders_masks_and_files_in_use():
    tool, _ = fake_setup()
    dest, wdest = dest_folder("delete")
    make_tree(dest, {"old.txt": "x", "cache/a.bin": "y", "cache/b.bin": "z", "sub/a.log": "1", "sub/b.log": "2",
                     "sub/keep.txt": "3", "locked.dll": open(FAKESETUP, "rb").read()})
    locked = os.path.join(dest, "locked.dll")
    holder = subprocess.Popen(["wine", win_path(tool), "/hold=" + win_path(locked)], env=ENV,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(3)
    script = f"Path={wdest}\nDelete=old.txt\nDelete=cache\nDelete=sub\\*.log\nDelete=locked.dll\n"
    exe = make_installer("delete", {"new.txt": "new\n"}, script=script)
    lines = drive(exe, ["wait self-extracting", "click 1", "exit 60"])
    holder.kill()
    check(exit_code(lines) == 0, texts(lines))
    check(not os.path.exists(os.path.join(dest, "old.txt")), "old.txt stays")
    check(not os.path.exists(os.path.join(dest, "cache")), "cache stays")
    check(not os.path.exists(os.path.join(dest, "sub", "a.log")), "sub\\a.log stays")
    check(os.path.exists(os.path.join(dest, "sub", "keep.txt")), "sub\\keep.txt removed")
    check(os.path.exists(os.path.join(dest, "new.txt")), "new.txt not extracted")
    moved = [f for f in os.listdir(dest) if f.startswith("locked.dll.") and f.endswith(".tmp")]
    if os.path.exists(locked) and not moved:
        raise Failure("file in use neither deleted nor moved aside")
    if moved:
        r = run(["wine", "reg", "query", "HKLM\\System\\CurrentControlSet\\Control\\Session Manager",
                 "/v", "PendingFileRenameOperations"])
        check(moved[0] in r.stdout, "no pending deletion at restart: " + r.stdout + r.stderr)


@scenario
def shortcuts_on_desktop_and_in_programs():
    tool, _ = fake_setup()
    dest, wdest = dest_folder("shortcuts")
    files = dict(FILES)
    files["app.exe"] = open(FAKESETUP, "rb").read()
    script = (f"Path={wdest}\nShortcut=D,readme.txt\n"
              "Shortcut=P,app.exe,My Tools,Main program,App,readme.txt\n"
              "Shortcut=D,app.exe -tray,,Tray starter,Tray\n")
    exe = make_installer("shortcuts", files, script=script)
    lines = drive(exe, ["wait self-extracting", "click 1", "exit 60"])
    check(exit_code(lines) == 0, texts(lines))
    probe = drive("-", ["folder 16", "folder 2"])
    folders = {l.split("=")[0].split()[1]: l.split("=", 1)[1] for l in probe if l.startswith("folder ")}
    desktop, programs = folders.get("16", ""), folders.get("2", "")
    check(desktop and programs, "special folders: " + texts(probe))
    readme_lnk = desktop + "\\readme.txt.lnk"
    app_lnk = programs + "\\My Tools\\App.lnk"
    tray_lnk = desktop + "\\Tray.lnk"
    info = drive("-", [f"lnk {readme_lnk}", f"lnk {app_lnk}", f"lnk {tray_lnk}"])
    out = texts(info)
    check("error" not in out, out)
    check(f"lnk path={wdest}\\readme.txt".lower() in out.lower(), out)
    check("lnk desc=Main program" in out, out)
    check(f"lnk icon=readme.txt" in out, out)
    check("lnk args=-tray" in out, out)
    check(f"lnk dir={wdest}".lower() in out.lower(), out)



@scenario
def signed_installer_still_works():
    """An Authenticode signature appended after the archive must not disturb it."""
    dest, wdest = dest_folder("signed")
    exe = make_installer("signed", FILES, script=f"Path={wdest}\n")
    base = os.path.dirname(exe)
    key, cert = os.path.join(base, "key.pem"), os.path.join(base, "cert.pem")
    r = subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                        "-days", "2", "-subj", "/CN=vazsfx test signer"], capture_output=True, text=True)
    check(r.returncode == 0, "certificate: " + r.stderr)
    signed = os.path.join(base, "signed.exe")
    r = subprocess.run(["osslsigncode", "sign", "-certs", cert, "-key", key, "-n", "Test installer",
                        "-in", exe, "-out", signed], capture_output=True, text=True)
    check(r.returncode == 0, "osslsigncode: " + r.stdout + r.stderr)
    check(os.path.getsize(signed) > os.path.getsize(exe), "no signature appended")
    r = subprocess.run([VAZ, "t", signed], capture_output=True, text=True)
    check(r.returncode == 0, "vaz t of the signed installer: " + r.stdout + r.stderr)
    lines = drive(signed, ["exit 60"], args=["/s"])
    check(exit_code(lines) == 0, texts(lines))
    assert_tree(dest, FILES)

# ---- Translations, reading direction, scaling ----------------------------------


def catalog_key(kind, context, text):
    import zlib
    return "%08x" % (zlib.crc32((kind + context + text).encode("cp1252")) & 0xFFFFFFFF)


def window_size(lines):
    for l in lines:
        if l.startswith("window ") and "width=" in l:
            parts = dict(p.split("=", 1) for p in l.split() if "=" in p)
            return int(parts["width"]), int(parts["height"]), int(parts["exstyle"], 16)
    raise Failure("no window line")


@scenario
def translated_scaled_right_to_left_dialog():
    dest, wdest = dest_folder("i18n")
    plain = make_installer("i18n-plain", FILES, script=f"Path={wdest}\n")
    before = drive(plain, ["wait self-extracting", "dump", "click 2", "exit 30"])
    w0, h0, _ = window_size(before)
    block = "\n".join([
        "***messages***",
        catalog_key("$", "STARTDLG", "Install") + '="Installieren"',
        catalog_key("$", "STARTDLG", "Ombrix self-extracting archive") + '="Selbstentpackendes Archiv"',
        catalog_key("$", "STARTDLG", "") + '="120*100"',
        catalog_key("$", "LTR", "LTR") + '="RTL"',
        catalog_key("s", "", "Error") + '="Fehler"',
        catalog_key("s", "", "folder is not accessible") + '="Ordner ist nicht erreichbar"',
    ]) + "\n"
    lang = os.path.join(WORK, "i18n-block.txt")
    os.makedirs(WORK, exist_ok=True)
    open(lang, "w", encoding="utf-8").write(block)
    exe = make_installer("i18n", FILES, extra=["-lang", lang])
    bad = os.path.join(DRIVE_C, "e2e", "afile")
    open(bad, "w").write("x")
    lines = drive(exe, ["wait Selbstentpackendes", "shot translated-rtl-dialog", "dump",
                        f"settext 101 {win_path(bad)}\\sub", "click 1", "wait Fehler", "dump", "click 1",
                        "exit 30"])
    out = texts(lines)
    check("text=Installieren" in out, out)
    check("Ordner ist nicht erreichbar" in out, out)
    w1, h1, ex = window_size(lines)
    check(ex & 0x400000, f"no right-to-left layout: exstyle 0x{ex:x}")
    check(w1 > w0 * 1.1 and abs(h1 - h0) <= 2, f"not scaled by 120*100: {w0}x{h0} -> {w1}x{h1}")

# ---- Reliability: planted libraries ----------------------------------------------

PLANTED_DLL = os.path.join(WIN, "planted.dll")
PLAINLOAD = os.path.join(WIN, "plainload.exe")
PLANTED_NAMES = ("riched20.dll", "riched32.dll")


@scenario
def planted_dll_next_to_the_installer_is_not_loaded():
    """An installer started from a folder that also holds DLLs under the names of
    the libraries the module loads (a download folder with planted files): none
    of them is loaded, and the installer works as usual."""
    check(os.path.exists(PLANTED_DLL), "missing " + PLANTED_DLL)
    # Wine prefers its own builtin libraries; with these overrides it takes a
    # native DLL of that name wherever the search finds one first, as Windows
    # does.
    overrides = ENV["WINEDLLOVERRIDES"] + ";" + ";".join(n[:-4] + "=n,b" for n in PLANTED_NAMES)
    env = dict(ENV, WINEDLLOVERRIDES=overrides)
    dest, wdest = dest_folder("planted")
    exe = make_installer("planted", FILES)
    folder = os.path.dirname(exe)
    marker = os.path.join(folder, "planted-marker.txt")
    for name in PLANTED_NAMES:
        shutil.copy(PLANTED_DLL, os.path.join(folder, name))
    # The DLL works: loaded by its full name, it writes the marker.
    # (Output to nowhere: Wine's helper processes would keep a pipe open.)
    r = subprocess.run(["wine", "rundll32", win_path(os.path.join(folder, PLANTED_NAMES[0])) + ",Probe"], env=env,
                       timeout=60, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    check(os.path.exists(marker), f"the test DLL did not write its marker (rundll32 {r.returncode})")
    os.remove(marker)
    # The planting works here: a program in that folder that loads the library
    # by its bare name gets the planted one.
    control = os.path.join(folder, "plainload.exe")
    shutil.copy(PLAINLOAD, control)
    subprocess.run(["wine", control, PLANTED_NAMES[0]], env=env, cwd=folder, timeout=60, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    check(os.path.exists(marker), "a bare-name load in the folder did not find the planted DLL")
    os.remove(marker)
    os.remove(control)
    # Started from that folder, as a user double-clicking it there.
    lines = drive(exe, ["wait self-extracting", f"settext 101 {wdest}", "click 1", "exit 60"], cwd=folder, env=env)
    out = texts(lines)
    check(exit_code(lines) == 0, out)
    assert_tree(dest, FILES)
    loaded = open(marker, errors="replace").read() if os.path.exists(marker) else ""
    check(not loaded, "a planted DLL was loaded by: " + loaded)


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
