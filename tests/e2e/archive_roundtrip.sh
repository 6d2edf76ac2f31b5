#!/bin/bash
# `vaz a -m0` then `vaz l` over a copy of a real folder tree of this machine:
# every name, size, modification time (to 100 ns), attribute word and CRC-32
# that the listing shows must match the tree, for a single archive with names
# in the OEM and compact wide forms, one with UTF-8 names, and a volume set of
# at least three volumes. A small reader of the block layout written here in
# Python checks which name form each entry was stored in.
# Usage: tests/e2e/archive_roundtrip.sh PATH-TO-VAZ
set -eu
vaz=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d /tmp/vaz-roundtrip-XXXXXX)
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT

src=/usr/share/doc/bash
[ -d "$src" ] || src=$(find /usr/share/doc -mindepth 1 -maxdepth 1 -type d | head -1)
mkdir -p "$work/tree"
cp -r "$src" "$work/tree/docs"
# Names for every stored form, times with sub-second parts, a read-only file.
printf 'caf\xc3\xa9' >"$work/tree/docs/café menu.txt"
printf 'greek\n' >"$work/tree/docs/Ελληνικά.txt"
mkdir -p "$work/tree/docs/中文目录"
head -c 70000 /dev/urandom >"$work/tree/docs/中文目录/数据.bin"
touch -d '2021-03-04 05:06:07.123456789' "$work/tree/docs/Ελληνικά.txt"
touch -d '1999-12-31 23:59:59.5' "$work/tree/docs/café menu.txt"
chmod a-w "$work/tree/docs/café menu.txt"
: >"$work/tree/docs/empty"

cd "$work"
"$vaz" a -m0 arc.vaz tree >/dev/null
"$vaz" a -m0 -un arc8.vaz tree >/dev/null
total=$(du -sb tree | cut -f1)
"$vaz" a -m0 -v$((total / 4 + 1)) vol.vaz tree >/dev/null
volumes=$(ls vol.part*.vaz | wc -l)
[ "$volumes" -ge 3 ] || { echo "only $volumes volumes"; exit 1; }

for listing in arc.vaz arc8.vaz vol.part1.vaz; do
  "$vaz" l "$listing" >"$listing.txt"
done

python3 - "$work" <<'EOF'
import os, re, stat, struct, sys, time, zlib

work = sys.argv[1]
os.chdir(work)

def expected():
    out = {}
    paths = ["tree"]
    for root, dirs, files in os.walk("tree"):
        paths += [os.path.join(root, name) for name in dirs + files]
    for path in paths:
        if True:
            st = os.stat(path)
            folder = stat.S_ISDIR(st.st_mode)
            attr = ("D" if folder else ".") + ("R" if not st.st_mode & stat.S_IWUSR else ".") + ".." + ("." if folder else "A")
            ns = st.st_mtime_ns
            t = time.localtime(ns // 10**9)
            when = time.strftime("%Y-%m-%d %H:%M:%S", t) + ".%07d" % (ns % 10**9 // 100)
            size = 0 if folder else st.st_size
            crc = None
            if not folder:
                with open(path, "rb") as f:
                    crc = "%08X" % (zlib.crc32(f.read()) & 0xFFFFFFFF)
            out[path] = (attr, size, when, crc)
    return out

line_re = re.compile(r"^(?P<attr>\S+) +(?P<size>\d+) +(?P<packed>\d+) +\d+% +"
                     r"(?P<when>\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{7}) +(?:(?P<crc>[0-9A-F]{8}) +)?"
                     r"(?P<method>m\d) +(?P<name>.+)$")

def listed(path):
    entries, footer = {}, None
    for line in open(path, encoding="utf-8"):
        line = line.rstrip("\n")
        m = line_re.match(line)
        if m:
            name = m.group("name")
            assert name not in entries, "listed twice: " + name
            assert m.group("method") == "m0", line
            assert m.group("packed") == m.group("size"), line
            entries[name] = (m.group("attr"), int(m.group("size")), m.group("when"), m.group("crc"))
        elif "file" in line and "folder" in line:
            footer = line
    return entries, footer

def name_forms(path):
    """Walks the blocks of one archive file and returns {name field: form}."""
    data = open(path, "rb").read()
    pos = data.index(b"Vaz!\x1a\x07\x00") + 7
    forms = {}
    while pos + 7 <= len(data):
        crc, htype, flags, size = struct.unpack_from("<HBHH", data, pos)
        nxt = pos + size
        if htype in (0x74, 0x7A):
            packed, = struct.unpack_from("<I", data, pos + 7)
            name_size, = struct.unpack_from("<H", data, pos + 26)
            at = pos + 32
            if flags & 0x0100:
                packed += struct.unpack_from("<I", data, pos + 32)[0] << 32
                at += 8
            field = data[at:at + name_size]
            assert (zlib.crc32(data[pos + 2:nxt]) & 0xFFFF) == crc, "header check of " + repr(field)
            if htype == 0x74 and not flags & 0x0001:
                if not flags & 0x0200:
                    form = "oem"
                elif b"\0" in field:
                    form = "compact"
                else:
                    form = "utf8"
                forms[field] = form
            nxt += packed
        elif htype == 0x7B:
            break
        elif flags & 0x8000:
            nxt += struct.unpack_from("<I", data, pos + 7)[0]
        pos = nxt
    return forms

want = expected()
for archive in ("arc.vaz", "arc8.vaz", "vol.part1.vaz"):
    got, footer = listed(archive + ".txt")
    missing = sorted(set(want) - set(got))
    extra = sorted(set(got) - set(want))
    assert not missing and not extra, (archive, missing[:5], extra[:5])
    for name, w in want.items():
        assert got[name] == w, (archive, name, got[name], w)
    files = sum(1 for w in want.values() if w[3] is not None)
    folders = len(want) - files
    assert footer and "%d file" % files in footer and "%d folder" % folders in footer, footer
    print("%s: %d entries match" % (archive, len(got)))

forms = name_forms("arc.vaz")
by_form = {}
for field, form in forms.items():
    by_form.setdefault(form, []).append(field)
assert forms[b"tree\\docs\\caf\x82 menu.txt"] == "oem", forms
assert all(forms[f] == "compact" for f in forms if "Ελληνικά".encode("utf-8") in f or b"?" in f.split(b"\0")[0])
assert "oem" in by_form and "compact" in by_form
forms8 = name_forms("arc8.vaz")
assert "utf8" in forms8.values() and "compact" not in forms8.values(), forms8
assert forms8["tree\\docs\\中文目录\\数据.bin".encode("utf-8")] == "utf8"
vol = {}
for v in sorted(os.listdir(".")):
    if v.startswith("vol.part") and v.endswith(".vaz"):
        vol.update(name_forms(v))
assert set(vol) == set(forms), "volume set names differ"
print("name forms: %s" % {k: len(v) for k, v in by_form.items()}, "utf8 archive:", sorted(set(forms8.values())))
EOF
grep -q "$volumes volumes" vol.part1.vaz.txt || { echo "volume count missing in the listing"; exit 1; }
echo "archive round trip passed ($volumes volumes)"
