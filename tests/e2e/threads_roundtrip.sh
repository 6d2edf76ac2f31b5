#!/bin/bash
# `vaz a` on one thread and on eight gives the same archive, byte for byte:
# over a folder tree of this machine with a few larger files (text, a
# program, noise, an empty file) at -m1, -m3 and -m5 (which tries LZ against
# PPM per file), as volumes, and solid (packed on one thread either way). The
# solid -m5 runs its LZ-against-PPM trial on two threads. The
# archives made on eight threads are then tested and extracted and compared
# with the tree.
# Usage: tests/e2e/threads_roundtrip.sh PATH-TO-VAZ
set -eu
vaz=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d /tmp/vaz-threads-XXXXXX)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/tree"
for d in bash coreutils gzip tar; do
  [ -d /usr/share/doc/$d ] && cp -rL /usr/share/doc/$d "$work/tree/" 2>/dev/null || true
done
find /usr/share/common-licenses -type f 2>/dev/null | head -20 | xargs -r cp -t "$work/tree/" 2>/dev/null || true
head -c 3000000 "$vaz" >"$work/tree/program.bin"
head -c 400000 /dev/urandom >"$work/tree/noise.bin"
for i in 1 2 3 4 5 6; do cat "$work"/tree/*/copyright 2>/dev/null | head -c $((i * 150000)) >"$work/tree/text$i.txt"; done
: >"$work/tree/empty"
[ "$(find "$work/tree" -type f | wc -l)" -ge 20 ] || { echo "tree too small"; exit 1; }

cd "$work"
for sw in "-m1" "-m3" "-m5" "-m3 -v1m" "-m3 -s" "-m5 -s"; do
  name=$(echo "$sw" | tr -d ' -')
  # shellcheck disable=SC2086
  "$vaz" a -q $sw -mt1 -r "one$name.vaz" tree >/dev/null
  # shellcheck disable=SC2086
  "$vaz" a -q $sw -mt8 -r "eight$name.vaz" tree >/dev/null
  for f in one$name*.vaz; do
    g=eight${f#one}
    cmp "$f" "$g" || { echo "$sw: $f and $g differ"; exit 1; }
  done
  first=$(ls eight$name*.vaz | head -1)
  "$vaz" t -q "$first" >/dev/null
  rm -rf out && mkdir out
  "$vaz" x -q -y -o out "$first" >/dev/null
  diff -r tree out/tree >/dev/null || { echo "$sw: extracted tree differs"; exit 1; }
  echo "ok: $sw"
done

# A file too large to be held in memory by the threads is packed by the
# writing thread as it reads it: still the same archive as on one thread.
mkdir -p big
for ((i = 0; i < 100; i++)); do cat tree/program.bin tree/text1.txt; done | head -c $((65 << 20)) >big/large.bin
[ "$(stat -c %s big/large.bin)" = $((65 << 20)) ] || { echo "large file too small"; exit 1; }
cp tree/text2.txt tree/noise.bin big/
for sw in "-m1" "-m1 -v20m"; do
  name=big$(echo "$sw" | tr -d ' -')
  # shellcheck disable=SC2086
  "$vaz" a -q $sw -mt1 "one$name.vaz" big >/dev/null
  # shellcheck disable=SC2086
  "$vaz" a -q $sw -mt4 "four$name.vaz" big >/dev/null
  for f in one$name*.vaz; do
    g=four${f#one}
    cmp "$f" "$g" || { echo "$sw: $f and $g differ"; exit 1; }
  done
  rm -rf out && mkdir out
  "$vaz" x -q -y -o out "$(ls four$name*.vaz | head -1)" >/dev/null
  diff -r big out/big >/dev/null || { echo "$sw, large file: extracted tree differs"; exit 1; }
  echo "ok: $sw with a large file"
done
