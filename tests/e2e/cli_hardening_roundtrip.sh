#!/bin/bash
# The console tool against hostile input: masks that would make a
# backtracking matcher run for hours, an archive whose main header is damaged,
# a huge comment. Each case runs under a time limit that only a hang reaches.
# Usage: tests/e2e/cli_hardening_roundtrip.sh PATH-TO-VAZ
set -u
vaz=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d /tmp/vaz-hardening-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# ---- Masks with many stars -----------------------------------------------------
mkdir masks
a100=$(printf 'a%.0s' $(seq 100))
: >"masks/$a100"
: >"masks/${a100}b"
stars=$(printf '*%.0s' $(seq 207))
while IFS='|' read -r mask want; do
  rm -f m.vaz
  out=$(timeout 60 "$vaz" a -m0 m.vaz "masks/$mask" 2>&1)
  rc=$?
  [ $rc -ne 124 ] || { fail "mask $mask: no result within 60 s"; continue; }
  got=$(grep -c '^Adding' <<<"$out")
  [ "$got" = "$want" ] || fail "mask $mask: $got files added, want $want ($out)"
done <<EOF2
*a*a*a*a*a*a*b|1
*a*a*a*a*a*a*a|1
${stars}b|1
*a*a*a*a*a*a*a*a*a*a*a*a*?|2
EOF2

# ---- A damaged main header: reported, and the entries are listed anyway -------
echo hello >a.txt
"$vaz" a -m0 good.vaz a.txt >/dev/null
# Byte 7 is the low byte of the main header's CRC.
python3 -c "import sys; d = bytearray(open('good.vaz', 'rb').read()); d[7] ^= 0xFF; open('bad.vaz', 'wb').write(d)"
out=$("$vaz" l bad.vaz 2>&1)
rc=$?
[ $rc -eq 1 ] || fail "vaz l with a damaged main header: exit $rc, want 1 ($out)"
grep -q 'header is corrupt' <<<"$out" || fail "vaz l did not report the damaged main header: $out"
grep -q ' a.txt$' <<<"$out" || fail "vaz l did not list past the damaged main header: $out"
rm -rf x && "$vaz" x bad.vaz -ox >/dev/null 2>&1
[ -f x/a.txt ] || fail "vaz x did not extract past the damaged main header"

# ---- A 64 MiB comment: its size is shown, the text is not read -----------------
yes 'Title=x' | head -c 67108864 >big.txt
"$vaz" a -m0 -zbig.txt big.vaz a.txt >/dev/null 2>&1
# The address-space bound shows that the comment is not read whole; a build
# with the address sanitizer reserves terabytes of shadow memory and cannot
# run under it, so there the listing alone is checked.
limit="ulimit -v 150000"
grep -q __asan_init "$vaz" && limit=true
out=$($limit; "$vaz" l big.vaz 2>&1)
rc=$?
[ $rc -eq 0 ] || fail "vaz l with a 64 MiB comment in 150 MB of memory: exit $rc"
grep -q '^Comment: 67108864 bytes' <<<"$out" || fail "vaz l did not show the comment's size: $(head -c 300 <<<"$out")"
grep -q ' a.txt$' <<<"$out" || fail "vaz l did not list the entry after a 64 MiB comment"
# A comment of ordinary size is still shown.
printf 'Title=Small\r\n' >small.txt
"$vaz" a -m0 -zsmall.txt small.vaz a.txt >/dev/null 2>&1
"$vaz" l small.vaz | grep -q '^Title=Small' || fail "vaz l did not show a small comment"

# ---- Links already in the destination are never written through -------------
# The archive: files f, g, h, a folder a with a/b, and big (for truncation).
mkdir -p links/src/a
echo new-f >links/src/f
echo new-g >links/src/g
echo new-h >links/src/h
echo new-b >links/src/a/b
(cd links/src && "$vaz" a -m0 ../arc.vaz f g h a >/dev/null)
# One case per line: what is planted in dest (plant_NAME), the switches, and
# the check (check_NAME) that must hold afterwards.
plant_dangling() { ln -s "$out/new" "$dest/f"; }
check_dangling() {
  [ ! -e "$out/new" ] || echo "wrote through a dangling link: $(cat "$out/new")"
}
plant_dangling_y() { plant_dangling; }
check_dangling_y() {
  check_dangling
  [ -f "$dest/f" ] && [ ! -L "$dest/f" ] && [ "$(cat "$dest/f")" = new-f ] || echo "dest/f is not the new file"
}
plant_folder_link() { ln -s "$out" "$dest/a"; }
check_folder_link() {
  [ ! -e "$out/b" ] || echo "wrote through a folder link: out/b"
  [ -L "$dest/a" ] || echo "the folder link was touched"
}
plant_file_link() { echo outside >"$out/target"; chmod 444 "$out/target"; ln -s "$out/target" "$dest/g"; }
check_file_link() {
  [ "$(cat "$out/target")" = outside ] || echo "the file behind the link changed: $(cat "$out/target")"
  [ "$(stat -c %a "$out/target")" = 444 ] || echo "the mode of the file behind the link changed"
  [ -f "$dest/g" ] && [ ! -L "$dest/g" ] && [ "$(cat "$dest/g")" = new-g ] || echo "dest/g is not the new file"
}
plant_hard_link() { echo outside >"$out/target2"; ln "$out/target2" "$dest/h"; }
check_hard_link() {
  [ "$(cat "$out/target2")" = outside ] || echo "the other name of the hard link changed: $(cat "$out/target2")"
  [ "$(cat "$dest/h")" = new-h ] || echo "dest/h is not the new file"
}
while read -r name switches; do
  dest="$work/links/dest-$name"
  out="$work/links/out-$name"
  mkdir -p "$dest" "$out"
  "plant_$name"
  result=$(timeout 60 "$vaz" x "$work/links/arc.vaz" -o"$dest" $switches 2>&1 </dev/null)
  problems=$("check_$name")
  [ -z "$problems" ] || fail "link case $name: $problems ($result)"
  left=$(find "$dest" -name '*.tmp' -o -name '~vaz*')
  [ -z "$left" ] || fail "link case $name: temporary files left: $left"
done <<EOF2
dangling
dangling_y -y
folder_link -y
file_link -y
hard_link -y
EOF2

# ---- An existing file is replaced only by contents that passed the check ----
mkdir -p keep/src
echo new >keep/src/f
head -c 300000 /dev/urandom >keep/src/big
(cd keep/src && "$vaz" a -m0 ../arc.vaz f big >/dev/null)
# Damaged data of f (stored: its bytes are in the archive as they are), and the
# archive cut in the middle of big.
python3 - "$work/keep" <<'PY'
import sys
d = bytearray(open(sys.argv[1] + "/arc.vaz", "rb").read())
i = d.find(b"new\n")
bad = bytearray(d)
bad[i] ^= 0x20
open(sys.argv[1] + "/bad.vaz", "wb").write(bad)
open(sys.argv[1] + "/cut.vaz", "wb").write(d[: len(d) - 150000])
PY
while read -r archive want_f want_big; do
  dest="$work/keep/dest-$archive"
  mkdir -p "$dest"
  echo old >"$dest/f"
  echo old >"$dest/big"
  result=$("$vaz" x "$work/keep/$archive.vaz" -o"$dest" -y 2>&1 </dev/null)
  rc=$?
  got_f=$(head -c 3 "$dest/f" 2>/dev/null || echo missing)
  got_big=$(head -c 3 "$dest/big" 2>/dev/null || echo missing)
  [ "$got_f" = "$want_f" ] || fail "$archive: f is '$got_f', want '$want_f' ($result)"
  [ "$want_big" = any ] || [ "$got_big" = "$want_big" ] || fail "$archive: big is '$got_big', want '$want_big' ($result)"
  [ "$archive" = arc ] || [ $rc -ne 0 ] || fail "$archive: exit 0 ($result)"
  left=$(ls -A "$dest" | grep -v -x -e f -e big)
  [ -z "$left" ] || fail "$archive: files left beside the output: $left"
done <<EOF2
arc new any
bad old any
cut new old
EOF2
# A new file whose contents fail the check is not left behind.
mkdir -p keep/fresh
"$vaz" x "$work/keep/bad.vaz" -o"$work/keep/fresh" >/dev/null 2>&1 </dev/null
[ ! -e keep/fresh/f ] || fail "a broken new file was left behind"

[ $failures -eq 0 ] && echo "all cases passed"
exit $((failures > 0))
