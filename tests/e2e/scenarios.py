#!/usr/bin/env python3
"""End-to-end scenarios of the self-extracting module under Wine.

Each scenario builds an installer with the host `vaz sfx` from files it makes
itself, runs it under Wine (inside Xvfb), drives its dialogs with uidriver.exe,
and checks the extracted tree, the exit code, registry values and shortcuts.
Results go to RESULTS_DIR/e2e.xml (JUnit) and screenshots to
build/e2e/screenshots/.
"""
import glob
import os
import re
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
DISPLAY = os.environ.get("VAZ_DISPLAY", ":87")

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


def drive(installer, script_lines, args=(), timeout=120, cwd=None, env=None, hooks=None):
    """Runs the installer under uidriver with a script; returns its output lines.

    A script line "shot NAME" takes a screenshot at that point (uidriver prints
    it and pauses, and the screenshot is taken from here); a line "hook NAME"
    calls hooks[NAME]() at that point the same way.
    """
    script = os.path.join(WORK if installer == "-" else os.path.dirname(installer), "ui.txt")
    with open(script, "w") as f:
        for line in script_lines:
            if line.startswith("shot ") or line.startswith("hook "):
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
        elif line.startswith("hook ") and hooks:
            hooks[line[5:].strip()]()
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


def user_temp():
    return os.path.join(DRIVE_C, "users", os.environ.get("USER", "root"), "Temp")


@scenario
def temp_mode_never_uses_a_folder_planted_during_the_question():
    """Someone creates the proposed VazSFX folder (with a file) while the
    question is open: the run makes and uses a folder of its own, removes only
    that one, and leaves the planted folder as it was."""
    exe = make_installer("tempplant", dict(FILES, **{"fakesetup.exe": open(FAKESETUP, "rb").read()}),
                         script="TempMode=Extract to a temporary folder?,Question\nSetup=fakesetup.exe\n")
    temp = user_temp()
    for old in os.listdir(temp) if os.path.isdir(temp) else []:
        if old.startswith("VazSFX"):
            shutil.rmtree(os.path.join(temp, old), ignore_errors=True)
    planted = os.path.join(temp, "VazSFX0")

    def plant():
        os.makedirs(planted)
        with open(os.path.join(planted, "planted.txt"), "w") as f:
            f.write("planted")

    try:
        lines = drive(exe, ["wait Question", "hook plant", "click 6", "exit 90"], hooks={"plant": plant})
        check(exit_code(lines) == 0, texts(lines))
        check(os.path.isdir(planted), "the planted folder was removed")
        check(sorted(os.listdir(planted)) == ["planted.txt"], f"the planted folder got: {os.listdir(planted)}")
        left = [d for d in os.listdir(temp) if d.startswith("VazSFX") and d != "VazSFX0"]
        check(not left, f"temporary folders left: {left}")
    finally:
        shutil.rmtree(planted, ignore_errors=True)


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


def no_temporary_files(folder):
    left = [os.path.join(r, f) for r, _, fs in os.walk(folder) for f in fs if f.startswith("~vaz")]
    check(not left, f"temporary files left: {left}")


@scenario
def damaged_installer_keeps_a_good_installation():
    """Overwrite=1 over a good installation with an installer cut short inside
    bin\\notepad.exe: the good notepad.exe stays (the new one never passed its
    check), and the run reports the damage."""
    dest, wdest = dest_folder("keepgood")
    good = {"bin/notepad.exe": bytes(range(256)) * 400, "readme.txt": "good readme\n"}
    make_tree(dest, good)
    new_exe = bytes((i * 7 + i // 256) % 256 for i in range(200000))
    exe = make_installer("keepgood", {"bin/notepad.exe": new_exe, "readme.txt": "new readme\n"},
                         script=f"Path={wdest}\nOverwrite=1\n", extra=["-m0"])
    data = open(exe, "rb").read()
    pos = data.find(new_exe[:64])
    check(pos > 0, "payload not found")
    open(exe, "wb").write(data[:pos + 100000])
    lines = drive(exe, ["wait self-extracting", "click 1", "wait Error", "dump", "click 1",
                        "wait self-extracting", "click 1", "exit 30"])
    out = texts(lines)
    check(exit_code(lines) != 0, out)
    check(open(os.path.join(dest, "bin", "notepad.exe"), "rb").read() == good["bin/notepad.exe"],
          "the good bin\\notepad.exe was lost: " + out)
    no_temporary_files(dest)


def plant_links(dest, outside):
    """A folder link bin -> outside and a file link readme.txt -> outside/target."""
    shutil.rmtree(outside, ignore_errors=True)
    os.makedirs(outside)
    os.makedirs(dest, exist_ok=True)
    with open(os.path.join(outside, "target"), "w") as f:
        f.write("outside\n")
    os.symlink(outside, os.path.join(dest, "bin"))
    os.symlink(os.path.join(outside, "target"), os.path.join(dest, "readme.txt"))


def check_links_kept(dest, outside, out):
    check(sorted(os.listdir(outside)) == ["target"], f"written through the folder link: {os.listdir(outside)}")
    check(read(os.path.join(outside, "target")) == "outside\n", "written through the file link")
    check(os.path.islink(os.path.join(dest, "bin")), "the folder link was replaced")
    readme = os.path.join(dest, "readme.txt")
    check(not os.path.islink(readme) and read(readme) == FILES["readme.txt"], "readme.txt is not the new file")
    check(read(os.path.join(dest, "docs", "guide.txt")) == FILES["docs/guide.txt"], "docs/guide.txt missing")
    check("Cannot create" in out, out)
    no_temporary_files(dest)


@scenario
def links_in_the_destination_are_never_followed():
    """Links planted in the destination (a folder link, as Wine shows a host
    symbolic link to a folder: a reparse point; a file link): the installer
    writes nothing through them, replaces the file link by the new file and
    reports the entries below the folder link."""
    dest, wdest = dest_folder("links")
    outside = os.path.join(DRIVE_C, "e2e", "links-outside")
    plant_links(dest, outside)
    exe = make_installer("links", FILES, script=f"Path={wdest}\nOverwrite=1\n")
    lines = drive(exe, ["wait self-extracting", "click 1", "wait Error", "dump", "click 1",
                        "wait self-extracting", "dump", "click 1", "exit 30"])
    out = texts(lines)
    check(exit_code(lines) == 9, out)
    check_links_kept(dest, outside, out)


@scenario
def console_tool_never_follows_links_in_the_destination():
    """The same links, extracted by vaz.exe x -y."""
    dest, wdest = dest_folder("links-vaz")
    outside = os.path.join(DRIVE_C, "e2e", "links-vaz-outside")
    plant_links(dest, outside)
    base = os.path.join(WORK, "links-vaz")
    shutil.rmtree(base, ignore_errors=True)
    os.makedirs(os.path.join(base, "payload"))
    make_tree(os.path.join(base, "payload"), FILES)
    arc = os.path.join(base, "arc.vaz")
    r = subprocess.run([VAZ, "a", "-r", "-ep1", arc] + sorted(os.path.join(base, "payload", f) for f in
                                                             os.listdir(os.path.join(base, "payload"))),
                       capture_output=True, text=True, timeout=120)
    check(r.returncode == 0, r.stdout + r.stderr)
    r = run(["wine", os.path.join(WIN, "vaz.exe"), "x", win_path(arc), "-o" + wdest, "-y"])
    out = r.stdout + r.stderr
    check(r.returncode == 9, f"exit {r.returncode}: {out}")
    check_links_kept(dest, outside, out)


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

RESPROBE = os.path.join(WIN, "resprobe.exe")


def make_art(folder):
    """An icon with two bitmap images and a PNG one, and a side bitmap, each in
    vertical stripes of its own colour; returns (ico, bmp)."""
    import struct
    import zlib

    def pixels(w, h, color):
        return [color if (x // 4) % 2 else (255, 255, 255, 255) for y in range(h) for x in range(w)]

    def dib(w, h, color, icon):
        header = struct.pack("<IiiHHIIiiII", 40, w, h * 2 if icon else h, 1, 32, 0, 0, 0, 0, 0, 0)
        body = b"".join(bytes((b, g, r, a)) for (r, g, b, a) in pixels(w, h, color))
        return header + body + (b"\0" * (((w + 31) // 32) * 4 * h) if icon else b"")

    def png(w, h, color):
        px = pixels(w, h, color)
        raw = b"".join(b"\0" + b"".join(bytes(c) for c in px[y * w:(y + 1) * w]) for y in range(h))

        def chunk(t, d):
            return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xFFFFFFFF)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))

    images = [(16, dib(16, 16, (200, 0, 0, 255), True)), (32, dib(32, 32, (0, 0, 200, 255), True)),
              (48, png(48, 48, (0, 160, 0, 255)))]
    ico = struct.pack("<HHH", 0, 1, len(images))
    offset, body = 6 + 16 * len(images), b""
    for w, data in images:
        ico += struct.pack("<BBBBHHII", w, w, 0, 0, 0, 0, len(data), offset + len(body))
        body += data
    d = dib(90, 250, (10, 90, 200, 255), False)
    ico_path, bmp_path = os.path.join(folder, "app.ico"), os.path.join(folder, "side.bmp")
    open(ico_path, "wb").write(ico + body)
    open(bmp_path, "wb").write(b"BM" + struct.pack("<IHHI", 14 + len(d), 0, 0, 54) + d)
    open(os.path.join(folder, "side.png"), "wb").write(png(70, 200, (10, 90, 200, 255)))
    return ico_path, bmp_path


def probe(exe):
    # Output into a file: Wine's helper processes would keep a pipe open.
    out = exe + ".probe.txt"
    with open(out, "w") as f:
        subprocess.run(["wine", RESPROBE, win_path(exe)], env=ENV, timeout=60, stdin=subprocess.DEVNULL, stdout=f,
                       stderr=subprocess.DEVNULL)
    return open(out, errors="replace").read().replace("\r", "")


@scenario
def signed_installer_with_icon_bitmap_and_version():
    """Icon, side bitmap and version information written by vaz sfx on Linux,
    read back by Windows' own functions from the signed installer, which still
    installs."""
    dest, wdest = dest_folder("branded")
    folder = os.path.join(WORK, "branded-art")
    os.makedirs(folder, exist_ok=True)
    ico, bmp = make_art(folder)
    exe = make_installer("branded", FILES, script=f"Path={wdest}\n",
                         extra=["-icon", ico, "-bitmap", bmp, "-version", "ProductName=Acme Notes",
                                "-version", "FileVersion=2.1.0.5", "-version", "CompanyName=Acme Ltd",
                                "-version", "LegalCopyright=\u00a9 2026 Acme Ltd"],
                         out_name="acme-setup.exe")
    base = os.path.dirname(exe)
    key, cert = os.path.join(base, "key.pem"), os.path.join(base, "cert.pem")
    r = subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                        "-days", "2", "-subj", "/CN=vazsfx test signer"], capture_output=True, text=True)
    check(r.returncode == 0, "certificate: " + r.stderr)
    # Timestamped by osslsigncode's own time-stamping authority: no network.
    tsa_key, tsa_cert = os.path.join(base, "tsa-key.pem"), os.path.join(base, "tsa-cert.pem")
    r = subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", tsa_key, "-out",
                        tsa_cert, "-days", "2", "-subj", "/CN=vazsfx test time-stamping authority",
                        "-addext", "extendedKeyUsage=critical,timeStamping"], capture_output=True, text=True)
    check(r.returncode == 0, "time-stamping certificate: " + r.stderr)
    signed = os.path.join(base, "acme-setup-signed.exe")
    r = subprocess.run(["osslsigncode", "sign", "-certs", cert, "-key", key, "-h", "sha256", "-n", "Acme Notes",
                        "-TSA-certs", tsa_cert, "-TSA-key", tsa_key, "-in", exe, "-out", signed],
                       capture_output=True, text=True)
    check(r.returncode == 0, "osslsigncode: " + r.stdout + r.stderr)
    r = subprocess.run(["osslsigncode", "verify", "-CAfile", cert, "-TSA-CAfile", tsa_cert, "-in", signed],
                       capture_output=True, text=True)
    check(r.returncode == 0 and "Signature verification: ok" in r.stdout and
          "Timestamp Server Signature verification: ok" in r.stdout, "verify: " + r.stdout + r.stderr)
    r = subprocess.run([VAZ, "t", signed], capture_output=True, text=True)
    check(r.returncode == 0, "vaz t of the signed installer: " + r.stdout + r.stderr)
    for name, path in (("unsigned", exe), ("signed", signed)):
        out = probe(path)
        for want in ("icons 1", "iconpixel 16 c80000", "iconpixel 32 0000c8", "iconpixel 48 00a000",
                     "bitmap 90x250 32", "fixed 2.1.0.5 2.1.0.5", "version ProductName=Acme Notes",
                     "version ProductVersion=2.1.0.5", "version FileVersion=2.1.0.5",
                     "version FileDescription=Acme Notes", "version CompanyName=Acme Ltd",
                     "version LegalCopyright=\u00a9 2026 Acme Ltd", "version OriginalFilename=acme-setup.exe"):
            check(want in out, f"{name}: no '{want}' in:\n{out}")
        sums = [l.split()[1:] for l in out.splitlines() if l.startswith("checksum ")]
        check(sums and sums[0][0] == sums[0][1], f"{name}: header checksum differs from the computed one: {out}")
    # A PNG side picture is converted to a bitmap.
    png_exe = make_installer("branded-png", FILES, script=f"Path={wdest}\n",
                             extra=["-bitmap", os.path.join(folder, "side.png")])
    out = probe(png_exe)
    check("bitmap 70x200 24" in out, "PNG side picture: " + out)
    # The side bitmap is the one the start dialog shows.
    lines = drive(signed, ["wait self-extracting", "shot branded-start-dialog", "click 2", "exit 30"])
    check(exit_code(lines) == 255, texts(lines))
    lines = drive(signed, ["exit 60"], args=["/s"])
    check(exit_code(lines) == 0, texts(lines))
    assert_tree(dest, FILES)


# ---- The examples of examples/ --------------------------------------------------

EXAMPLES = os.path.join(ROOT, "examples")


def build_example(name, extra=()):
    """Builds examples/<name> as its README says, with -strict: the example's
    script must pass the script check without a finding."""
    base = os.path.join(WORK, "example-" + name)
    shutil.rmtree(base, ignore_errors=True)
    os.makedirs(base)
    payload = os.path.join(EXAMPLES, name, "payload")
    out = os.path.join(base, name + ".exe")
    cmd = [VAZ, "sfx", "-module", MODULE, "-strict", "-script", os.path.join(EXAMPLES, name, "script.txt")]
    cmd += list(extra) + ["-r", "-ep1", out] + sorted(os.path.join(payload, f) for f in os.listdir(payload))
    r = subprocess.run(cmd, capture_output=True, text=True, timeout=120)
    check(r.returncode == 0 and not r.stderr.strip(), f"vaz sfx {name} ({r.returncode}): {r.stdout} {r.stderr}")
    return out


def wait_for_file(path, seconds=15):
    for _ in range(int(seconds * 5)):
        if os.path.exists(path) and os.path.getsize(path) > 0:
            return read(path)
        time.sleep(0.2)
    return None


def temp_folders():
    temp = os.path.join(DRIVE_C, "users", os.environ.get("USER", "root"), "Temp")
    return [d for d in os.listdir(temp) if d.startswith("VazSFX")] if os.path.isdir(temp) else []


@scenario
def example_portable_runs_from_temp_and_cleans_up():
    exe = build_example("portable")
    for f in glob.glob(os.path.join(DRIVE_C, "users", "*", "*", "Roaming", "PocketNotes", "last-run.txt")) + \
            glob.glob(os.path.join(DRIVE_C, "users", "*", "Application Data", "PocketNotes", "last-run.txt")):
        os.remove(f)
    before = set(temp_folders())
    lines = drive(exe, ["wait Pocket Notes", "shot example-portable", "exit 90"])
    check(exit_code(lines) == 0, texts(lines))
    logs = glob.glob(os.path.join(DRIVE_C, "users", "*", "**", "PocketNotes", "last-run.txt"), recursive=True)
    check(logs, "the portable program did not run")
    text = read(logs[0])
    check("VazSFX" in text and "These notes travel with the program." in text, text)
    check(set(temp_folders()) <= before, f"temporary folder left: {temp_folders()}")


def program_files():
    r = run(["wine", "reg", "query", "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion", "/v",
             "ProgramFilesDir"])
    for line in r.stdout.splitlines():
        if "ProgramFilesDir" in line:
            return line.split("REG_SZ", 1)[1].strip()
    raise Failure("no ProgramFilesDir: " + r.stdout + r.stderr)


@scenario
def example_installer_then_silent_update():
    # The installer: license, destination (remembered), shortcuts, setup program.
    run(["wine", "reg", "delete", "HKCU\\Software\\Ombrix SFX", "/f"])
    default = program_files() + "\\Acme Notes"
    dest, wdest = dest_folder("acme-notes")
    exe = build_example("installer")
    lines = drive(exe, ["wait Acme Notes license agreement", "shot example-license", "dump", "click 1",
                        "wait Acme Notes 2.0 Setup", "dump", f"settext 101 {wdest}", "click 1", "exit 60"])
    out = texts(lines)
    check("You may install and use Acme Notes" in out, out)
    check(default.lower() in out.lower(), "the Path default is not proposed: " + out)
    check(exit_code(lines) == 0, out)
    assert_tree(dest, {"readme.txt": "Acme Notes 2.0\r\nThank you for installing Acme Notes.\r\n",
                       "plugins/spell.dat": "Spelling plug-in data, version 2.0\r\n"})
    installed = wait_for_file(os.path.join(dest, "installed.txt"))
    check(installed is not None, "the setup program did not run")
    value = default.replace(":", "%").replace("\\", "%")
    r = run(["wine", "reg", "query", "HKCU\\Software\\Ombrix SFX", "/v", value])
    check(wdest.lower() in r.stdout.lower(), "destination not remembered: " + r.stdout + r.stderr)
    probe = drive("-", ["folder 16", "folder 2"])
    folders = {l.split("=")[0].split()[1]: l.split("=", 1)[1] for l in probe if l.startswith("folder ")}
    info = texts(drive("-", [f"lnk {folders.get('2', '')}\\Acme Notes\\Acme Notes.lnk",
                              f"lnk {folders.get('2', '')}\\Acme Notes\\Read me.lnk",
                              f"lnk {folders.get('16', '')}\\Acme Notes.lnk"]))
    check("error" not in info, info)
    check(f"lnk path={wdest}\\notes.cmd".lower() in info.lower(), info)
    check(f"lnk path={wdest}\\readme.txt".lower() in info.lower(), info)
    check("lnk desc=Open Acme Notes" in info, info)

    # The update: silent, into the remembered folder, old files removed first.
    make_tree(dest, {"oldspell.dll": "old", "cache/index.tmp": "x", "logs/run.log": "1", "logs/keep.txt": "2"})
    exe = build_example("update")
    lines = drive(exe, ["exit 60"])
    check(exit_code(lines) == 0, texts(lines))
    check(not any(l.startswith("window") for l in lines), "the silent update showed a window")
    check(read(os.path.join(dest, "readme.txt")).startswith("Acme Notes 2.1"), "not updated")
    check(read(os.path.join(dest, "plugins", "spell.dat")).startswith("Spelling plug-in data, version 2.1"),
          "plug-in not updated")
    for gone in ("oldspell.dll", "cache", "logs/run.log"):
        check(not os.path.exists(os.path.join(dest, gone)), gone + " stays")
    check(os.path.exists(os.path.join(dest, "logs", "keep.txt")), "logs\\keep.txt removed")
    updated = wait_for_file(os.path.join(dest, "updated.txt"))
    check(updated is not None and "/update" in updated, f"update setup program: {updated}")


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
WINE_DLLS = "/usr/lib/i386-linux-gnu/wine/i386-windows"
# Loaded into every process before any of its code runs: never searched for.
PROCESS_CORE = {"ntdll.dll", "kernel32.dll", "kernelbase.dll"}
# Loaded by system code at run time, by name, without an import naming them:
# the themed controls' library and the file version queries.
LOADED_BY_SYSTEM = {"uxtheme.dll", "version.dll"}


def pe_imports(path):
    """The libraries a PE file's import table names, in lower case."""
    r = subprocess.run(["i686-w64-mingw32-objdump", "-p", path], capture_output=True, text=True, errors="replace")
    return [m.lower() for m in re.findall(r"DLL Name: (\S+)", r.stdout)]


def planted_names(module):
    """Every library the module can bring into its process: the ones its import
    table names, the ones it loads by name (the library names among its
    strings), the ones system code loads by name, and, through Wine's own
    libraries, what all of those import in turn."""
    with open(module, "rb") as f:
        data = f.read()
    names = set(pe_imports(module)) | LOADED_BY_SYSTEM
    names |= {m.decode().lower() for m in re.findall(rb"(?<=\0)([A-Za-z0-9_]+\.(?:dll|drv))(?=\0)", data, re.I)}
    todo = list(names)
    while todo:
        path = os.path.join(WINE_DLLS, todo.pop())
        if os.path.exists(path):
            for dep in pe_imports(path):
                if dep not in names:
                    names.add(dep)
                    todo.append(dep)
    return sorted(names - PROCESS_CORE)


@scenario
def planted_dll_next_to_the_installer_is_not_loaded():
    """An installer started from a folder that also holds DLLs under the names of
    the libraries the module loads (a download folder with planted files): none
    of them is loaded, and the installer works as usual."""
    check(os.path.exists(PLANTED_DLL), "missing " + PLANTED_DLL)
    names = planted_names(MODULE)
    for expected in ("riched20.dll", "riched32.dll", "comctl32.dll", "user32.dll", "shell32.dll"):
        check(expected in names, f"{expected} missing from the planted names {names}")
    # Wine prefers its own builtin libraries; with these overrides it takes a
    # native DLL of that name wherever the search finds one first, as Windows
    # does.
    overrides = ENV["WINEDLLOVERRIDES"] + ";" + ";".join(
        (n[:-4] if n.endswith(".dll") else n) + "=n,b" for n in names)
    env = dict(ENV, WINEDLLOVERRIDES=overrides)
    dest, wdest = dest_folder("planted")
    exe = make_installer("planted", FILES)
    folder = os.path.dirname(exe)
    marker = os.path.join(folder, "planted-marker.txt")
    shutil.copy(PLANTED_DLL, os.path.join(folder, "riched20.dll"))
    # The DLL works: loaded by its full name, it writes the marker.
    # (Output to nowhere: Wine's helper processes would keep a pipe open.)
    r = subprocess.run(["wine", "rundll32", win_path(os.path.join(folder, "riched20.dll")) + ",Probe"], env=env,
                       timeout=60, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    check(os.path.exists(marker), f"the test DLL did not write its marker (rundll32 {r.returncode})")
    os.remove(marker)
    # The planting works here: a program in that folder that loads the library
    # by its bare name gets the planted one.
    control = os.path.join(folder, "plainload.exe")
    shutil.copy(PLAINLOAD, control)
    subprocess.run(["wine", control, "riched20.dll"], env=env, cwd=folder, timeout=60, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    check(os.path.exists(marker), "a bare-name load in the folder did not find the planted DLL")
    os.remove(marker)
    os.remove(control)
    # The other names only now: the control programs would load them too.
    for name in names:
        shutil.copy(PLANTED_DLL, os.path.join(folder, name))
    # Started from that folder, as a user double-clicking it there.
    lines = drive(exe, ["wait self-extracting", f"settext 101 {wdest}", "click 1", "exit 60"], cwd=folder, env=env)
    out = texts(lines)
    loaded = open(marker, errors="replace").read() if os.path.exists(marker) else ""
    check(not loaded, "planted DLLs were loaded: " + loaded)
    check(exit_code(lines) == 0, out)
    assert_tree(dest, FILES)


# ---- The installer as its users see it --------------------------------------------


def log_lines(lines):
    return [l[5:] for l in lines if l.startswith("line ")]


@scenario
def shown_install_log_is_complete_and_in_order():
    # Many entries and a damaged one in the middle: the batched log shows every
    # "Extracting" line once, in the archive's order, and the error lines after
    # the damaged entry's line.
    dest, wdest = dest_folder("shown-log")
    files = {f"data/f{i:03}.txt": f"file {i}\n" * 20 for i in range(300)}
    files["data/f150.txt"] = "A" * 5000 + "B" * 5000
    exe = make_installer("shown-log", files, script=f"Path={wdest}\n", extra=["-m0"])
    data = bytearray(open(exe, "rb").read())
    pos = data.rfind(b"A" * 100)
    check(pos > 0, "payload not found")
    data[pos + 50] ^= 0xFF
    open(exe, "wb").write(bytes(data))
    lines = drive(exe, ["wait self-extracting", "click 1", "wait Error", "click 1", "wait self-extracting",
                        "shot shown-log", "text 103", "click 1", "exit 30"])
    log = log_lines(lines)
    extracting = [l for l in log if l.startswith("Extracting ")]
    want = ["Extracting data"] + [f"Extracting data\\f{i:03}.txt" for i in range(300)]
    check(extracting == want, "log differs:\n" + "\n".join(log[:20]) + "\n...")
    at = log.index("Extracting data\\f150.txt")
    check(any("CRC failed" in l for l in log[at + 1:at + 4]), "no error line after the damaged entry:\n" +
          "\n".join(log[at:at + 4]))
    check(exit_code(lines) == 3, texts(lines))


@scenario
def silent_install_with_an_error_shows_the_whole_log():
    # The log of a silent run is kept while the dialog is hidden; when an error
    # makes the dialog appear, every line is there, in order, with the error.
    dest, wdest = dest_folder("silent-log")
    files = {f"data/f{i:03}.txt": f"file {i}\n" * 20 for i in range(300)}
    files["data/f150.txt"] = "A" * 5000 + "B" * 5000
    exe = make_installer("silent-log", files, script=f"Path={wdest}\n", extra=["-m0"])
    data = bytearray(open(exe, "rb").read())
    pos = data.rfind(b"A" * 100)
    check(pos > 0, "payload not found")
    data[pos + 50] ^= 0xFF
    open(exe, "wb").write(bytes(data))
    lines = drive(exe, ["wait Error", "click 1", "wait self-extracting", "text 103", "click 1", "exit 30"],
                  args=["/s"])
    log = log_lines(lines)
    extracting = [l for l in log if l.startswith("Extracting ")]
    want = ["Extracting data"] + [f"Extracting data\\f{i:03}.txt" for i in range(300)]
    check(extracting == want, "log differs:\n" + "\n".join(log[:20]) + "\n...")
    at = log.index("Extracting data\\f150.txt")
    check(any("CRC failed" in l for l in log[at + 1:at + 4]), "no error line after the damaged entry:\n" +
          "\n".join(log[at:at + 4]))
    check(exit_code(lines) == 3, texts(lines))


@scenario
def license_opens_at_the_top_with_focus_on_accept():
    dest, wdest = dest_folder("license-top")
    body = "\n".join(f"Clause {i}: the licensee may use this product as stated here." for i in range(1, 121))
    script = f"Path={wdest}\nLicense=Long license\n{{\n{body}\n}}\n"
    exe = make_installer("license-top", FILES, script=script)
    lines = drive(exe, ["wait Long license", "shot license-top", "state 101", "click 2", "exit 30"])
    out = texts(lines)
    state = next((l for l in lines if l.startswith("state id=101 ")), "")
    check(" sel=0,0 " in state, "text selected: " + out)
    check(" first=0 " in state, "not at the top: " + out)
    check(state.endswith(" focus=1"), "focus not on Accept: " + out)
    lines_count = int(state.split(" lines=")[1].split()[0]) if " lines=" in state else 0
    check(lines_count > 20, "the text does not fill the window: " + out)
    check(exit_code(lines) == 255, out)


@scenario
def html_fallback_shows_entities_and_list_items():
    dest, wdest = dest_folder("fallback")
    text = ("Text=<h1>Notes &amp; news</h1><ul><li>Notepad-like editor</li><li>About box</li>"
            "<li>Manual &mdash; 12&nbsp;pages</li></ul><p>&copy; Example &#8220;Ltd&#8221;</p>")
    exe = make_installer("fallback", FILES, script=f"Path={wdest}\n{text}\n")
    lines = drive(exe, ["wait self-extracting 60", "shot fallback-text", "text 103", "click 2", "exit 30"])
    log = log_lines(lines)
    want = ["Notes & news", "- Notepad-like editor", "- About box", "- Manual \x97 12 pages",
            "\xa9 Example \x93Ltd\x94"]
    # uidriver prints the ANSI bytes as they are, which do not read as UTF-8
    # here: each character beyond ASCII is compared as one replacement mark.
    def view(line):
        return "".join(c if ord(c) < 128 else "\ufffd" for c in line)
    shown = [view(l) for l in log if l.strip()]
    check(shown[:5] == [view(w) for w in want], "fallback text:\n" + "\n".join(log))


def set_dpi(value):
    for key in ("HKCU\\Control Panel\\Desktop", "HKCC\\Software\\Fonts"):
        run(["wine", "reg", "add", key, "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(value), "/f"])


@scenario
def side_bitmap_scales_with_the_dialog():
    dest, wdest = dest_folder("dpi")
    exe = make_installer("dpi", FILES, script=f"Path={wdest}\nText=Scaled\n")
    sizes = {}
    try:
        for dpi in (96, 144):
            set_dpi(dpi)
            lines = drive(exe, ["wait self-extracting 60"] + (["shot start-dialog-144dpi"] if dpi == 144 else []) +
                          ["rect 105", "click 2", "exit 30"])
            rect = next((l for l in lines if l.startswith("rect id=105 ")), "")
            check(rect, texts(lines))
            fields = dict(f.split("=") for f in rect.split()[1:])
            sizes[dpi] = (int(fields["width"]), int(fields["height"]), fields["client"])
    finally:
        set_dpi(96)
    (w96, h96, c96), (w144, h144, c144) = sizes[96], sizes[144]
    check(c96 != c144, f"the dialog did not scale: {sizes}")
    check(abs(w144 - w96 * 1.5) <= 2 and abs(h144 - h96 * 1.5) <= 2, f"the side bitmap did not scale: {sizes}")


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
    missing = [p for p in (VAZ, MODULE, UIDRIVER, RESPROBE) if not os.path.exists(p)]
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
