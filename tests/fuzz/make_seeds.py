#!/usr/bin/env python3
"""Writes the seed corpora and dictionaries of the script and catalog fuzz targets.

    tests/fuzz/make_seeds.py      (run from anywhere; rewrites the files below)

tests/fuzz/corpus/script/*   SFX scripts, each followed by the target's two
                             parameter bytes (see script_fuzz.cpp)
tests/fuzz/corpus/catalog/*  translation blocks with real keys of the module's
                             string table and dialog texts
tests/fuzz/script.dict, tests/fuzz/catalog.dict   libFuzzer dictionaries

The keys are the CRC-32 (zlib's, the standard one) of the kind character, the
context and the English text, so the catalog seeds reach the matching path.
"""
import os
import re
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SRC = os.path.join(HERE, "..", "..", "src", "ui")


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def clear(folder):
    if os.path.isdir(folder):
        for name in os.listdir(folder):
            os.remove(os.path.join(folder, name))


# ---- Script seeds -------------------------------------------------------------

# Parameter bytes: p0 = command line | Windows << 2 | destination << 4 |
# program files 0x40 | answer No 0x80; p1 = file groups | temp exists 0x10 |
# no special folders 0x20 | start fails 0x40 | saved choices 0x80.
def params(cmd=0, nt=3, dest=0, program_files=False, answer_no=False,
           files=0, temp_exists=False, no_special=False, start_fails=False, saved=False):
    p0 = cmd | nt << 2 | dest << 4 | (0x40 if program_files else 0) | (0x80 if answer_no else 0)
    p1 = (files | (0x10 if temp_exists else 0) | (0x20 if no_special else 0) |
          (0x40 if start_fails else 0) | (0x80 if saved else 0))
    return bytes([p0, p1])


def crlf(*lines):
    return "".join(line + "\r\n" for line in lines)


SCRIPTS = {
    "dialog": (crlf("Title=Setup of MyApp", "Text", "{", "<b>Hello</b>  ", "}", "Path=MyApp", "SavePath",
                    "Silent=2", "Overwrite=1", "License=Terms", "{", "Read me", "", "}"),
               params(program_files=True, saved=True)),
    "install": (crlf("TempMode=Line one\\nLine two,Setup", 'Presetup="C:\\My App\\prep.exe" /q',
                     "Setup=setup.exe/s", "Delete=*.tmp", 'Shortcut=P,"app.exe -x",My Tools,Main,App,app.ico',
                     "ExtSign=x"),
                params(nt=1, files=15)),
    "edges": ('Text=a\rText\r\n{ x\rShortcut=D,""""a b"" c"\n}\nTempMode=q@t\nSetup="unclosed\n\n',
              params(cmd=1, start_fails=True)),
    "delete_root": (crlf("Delete=*", "Delete=sub\\*.log", "Delete=old.dll", "Delete=cache", "delete=SUB"),
                    params(dest=1, files=15)),
    "delete_share": (crlf("Delete=*", "Delete=sub\\deep"), params(dest=2, nt=0, files=12)),
    "delete_nt4": (crlf("Delete=cache", "Delete=sub", "Delete=old.dll"), params(nt=1, files=12)),
    # Each Delete moves the folder aside once more, until its new name would
    # not fit a name buffer.
    "delete_long": (crlf("Delete=sub", "Delete=sub.0.tmp", "Delete=sub.0.tmp.0.tmp", "Delete=sub.0.tmp.0.tmp.0.tmp"),
                    params(nt=1, dest=3, files=4)),
    "long": (crlf("Title=" + "T" * 5000, "Text=%big%%big%", "Path=%big%", "Path=" + "p\\" * 700,
                  "Shortcut=D,app.exe," + "s" * 1500 + ",d,n,i", "Setup=app.exe " + "a" * 4000,
                  "Delete=" + "d" * 1200),
             params(cmd=3, dest=3, files=15, program_files=True)),
    "fields": (crlf('Shortcut=D,"a, b,c",d', 'Shortcut=P,x""y', 'Shortcut=T,"",z', 'Shortcut=S,"lone',
                    'Shortcut=x,"""app.exe"" -q",,,Read me.lnk', "Shortcut=D,app.exe -tray,,,App",
                    "Shortcut=T,setup.exe/s", "Shortcut=D,\t app.exe"),
               params(files=1)),
    "temp_declined": (crlf("TempMode=Continue?@Title", "TempMode", "Text=a", "Text=b", "Silent=x",
                           "Overwrite=2", "Overwrite=3", "Setup=app.exe"),
                      params(answer_no=True, temp_exists=True, files=1)),
    "blocks": ("Text\r\n{\r\nTitle=inside\r\n}\r\nText\r\n\r\npath=C:\\x\r\n Path=C:\\y\r\nPath =C:\\z\r\n"
               "License\r\n{ first\r\nline   \r\n", params()),
    "programs": (crlf("Setup=install.inf", "Setup=readme.txt", "Presetup=prep /q", 'Setup="C:\\Program Files\\x.exe"/s',
                      "Presetup=missing", "Setup=%sfxname%", "TempMode"),
                 params(cmd=2, files=3, start_fails=True)),
}

SCRIPT_DICT = ["Delete=", "Text", "Text=", "Title=", "Path=", "Silent", "Silent=1", "Overwrite=", "Setup=",
               "TempMode", "TempMode=", "License", "License=", "Presetup=", "ExtSign", "Shortcut=", "SavePath",
               "\r\n", "\n", "\r", "{", "}", '""', "%sfxname%", "%big%", "app.exe", "setup.exe", "prep",
               "install.inf", "sub\\", "sub\\deep", "*.log", "old.dll", "cache", "*", "?", "D,", "P,", "T,", "S,",
               ".lnk", " /s", "\\n", "@", "C:\\", ".\\", "\\\\srv\\"]


def dict_line(text):
    out = "".join(c if 32 <= ord(c) < 127 and c not in '"\\' else "\\x%02X" % ord(c) for c in text)
    return '"' + out + '"\n'


# ---- Catalog seeds ------------------------------------------------------------

def string_table():
    texts = []
    with open(os.path.join(SRC, "strings.def"), encoding="ascii") as f:
        for m in re.finditer(r'VAZ_TEXT\((\d+), "((?:[^"\\]|\\.)*)"\)', f.read()):
            texts.append(m.group(2).encode("ascii").decode("unicode_escape"))
    return texts


def dialog_texts():
    """(dialog, text) for every caption and control text of the templates."""
    out = []
    dialog = None
    with open(os.path.join(SRC, "resources", "dialogs.rc"), encoding="ascii") as f:
        for line in f:
            m = re.match(r"(\w+) DIALOGEX", line)
            if m:
                dialog = m.group(1)
                out.append((dialog, ""))
                continue
            m = re.match(r'\s*(CAPTION|LTEXT|CTEXT|RTEXT|PUSHBUTTON|DEFPUSHBUTTON|GROUPBOX|CONTROL)\s+"((?:[^"]|"")*)"',
                         line)
            if dialog and m and m.group(2):
                out.append((dialog, m.group(2).replace('""', '"')))
    return out


def key(kind, context, text):
    return "%08x" % zlib.crc32((kind + context + text).encode("cp1252"))


def escape(text):
    return text.replace("\\", "\\\\").replace("\n", "\\n").replace('"', '\\"').replace("\t", "\\t")


def entry(kind, context, text, translation, raw=False):
    return key(kind, context, text) + '="' + (translation if raw else escape(translation)) + '"'


def catalog_seeds():
    strings = string_table()
    dialogs = dialog_texts()
    marker = "***messages***"
    seeds = {}

    lines = [marker]
    for t in strings:
        if t:
            lines.append(entry("s", "", t, "[" + t + "]"))
    for d, t in dialogs:
        lines.append(entry("$", d, t, "120*110" if t == "" else "<" + t + ">"))
    lines.append(entry("$", "LTR", "LTR", "RTL"))
    seeds["full"] = "\r\n".join(lines) + "\r\n"

    seeds["notes"] = "\n".join([
        marker, "; translator's note: " + entry("s", "", "Close", "no"),
        entry("s", "", "Close", "Schlie\\\\en \\\"jetzt\\\"", raw=True),
        entry("s", "", "Error", "Fehler\\nzwei", raw=True) + " trailing words",
        entry("s", "", "bytes", 'Bytes" "more', raw=True) + " tail",
        key("s", "", "Next volume").upper() + '="upper-case key never matches"',
        key("s", "", "Select destination folder") + '=no quote',
        key("s", "", "Cancel") + '="no closing quote',
        entry("$", "STARTDLG", "", "x*"),
        entry("$", "LICENSEDLG", "", "99999999999*-5"),
        entry("$", "LTR", "LTR", "LTR"),
    ]) + "\n"

    seeds["escapes"] = marker + "\r" + "\f\f".join([
        entry("s", "", "Error", "\\r\\t\\q\\\\\\\"", raw=True),
        entry("$", "RENAMEDLG", "to", "\\", raw=True),
        entry("$", "GETPASSWORD1", "OK", "ok\\"),
    ]) + "\\"

    long_text = "x" * 600
    seeds["long"] = "\n".join([
        marker, entry("s", "", "Close", long_text), entry("$", "STARTDLG", "Install", long_text * 2),
        entry("$", "STARTDLG", "", "1" * 40 + "*" + "9" * 40)]) + "\n"

    seeds["probe"] = "\n".join(["STARTDLG|Install", marker, entry("$", "STARTDLG", "Install", "Los")]) + "\n"

    # Past the 64 KiB the loader takes: the entry across the limit is cut.
    big = [marker]
    n = 0
    while sum(len(x) + 2 for x in big) < 65536 - 200:
        big.append("; filler line %05d %s" % (n, "." * 60))
        n += 1
    head = "\r\n".join(big) + "\r\n"
    cut_entry = entry("s", "", "Close", "y" * 300)
    seeds["big"] = head + "\r\n".join([cut_entry] * 2) + "\r\n"

    words = [marker, "=\"", "\\n", "\\r", "\\t", "\\\"", "\\\\", "*", "RTL", "\r\n", "\f"]
    for t in strings:
        if t:
            words.append(key("s", "", t) + '="')
    for d, t in dialogs:
        words.append(key("$", d, t) + '="')
        words.append(d + "|" + t)
    return seeds, words


def main():
    script_dir = os.path.join(HERE, "corpus", "script")
    clear(script_dir)
    for name, (text, tail) in SCRIPTS.items():
        write(os.path.join(script_dir, name), text.encode("latin-1") + tail)
    write(os.path.join(HERE, "script.dict"), "".join(dict_line(w) for w in SCRIPT_DICT).encode("ascii"))

    catalog_dir = os.path.join(HERE, "corpus", "catalog")
    clear(catalog_dir)
    seeds, words = catalog_seeds()
    for name, text in seeds.items():
        write(os.path.join(catalog_dir, name), text.encode("cp1252"))
    write(os.path.join(HERE, "catalog.dict"), "".join(dict_line(w) for w in words).encode("ascii"))


if __name__ == "__main__":
    main()
