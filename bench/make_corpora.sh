#!/bin/bash
# Builds the three benchmark corpora from files of this machine into
# build/corpora/ (or the folder given as the first argument):
#   text.bin   documentation, licences and man pages (decompressed)
#   code.bin   x86 shared libraries and programs
#   mixed.bin  a mixed tree: documentation, images, data files, programs
# Each is the concatenation of whole files in sorted path order, cut at a
# fixed size, so that the same machine gives the same corpus every time.
set -eu
out=${1:-"$(dirname "$0")/../build/corpora"}
size=${CORPUS_SIZE:-8388608}
mkdir -p "$out"

# Appends the files named on stdin (one per line) to $1 until it holds $size bytes.
fill() {
  local target=$1 perfile=$2
  : >"$target"
  while IFS= read -r f; do
    [ -f "$f" ] && [ -r "$f" ] || continue
    case "$f" in
      *.gz) zcat -- "$f" 2>/dev/null | head -c "$perfile" >>"$target" || true ;;
      *) head -c "$perfile" -- "$f" >>"$target" ;;
    esac
    [ "$(stat -c %s "$target")" -ge "$size" ] && break
  done
  truncate -s "$size" "$target"
}

find /usr/share/common-licenses /usr/share/doc /usr/share/man/man1 /usr/share/man/man3 \
     /usr/share/man/man5 /usr/share/man/man8 -type f \
     \( -name 'copyright' -o -name '*.gz' -o -name '*.txt' -o -name 'README*' -o -path '*common-licenses*' \) \
     2>/dev/null | LC_ALL=C sort | fill "$out/text.bin" 262144

{ find /usr/lib/x86_64-linux-gnu -maxdepth 1 -type f -name 'lib*.so*'; find /usr/bin -maxdepth 1 -type f; } \
  2>/dev/null | LC_ALL=C sort | while IFS= read -r f; do
    # ELF files only
    [ "$(head -c 4 -- "$f" 2>/dev/null | od -An -tx1 | tr -d ' ')" = 7f454c46 ] && echo "$f"
  done | fill "$out/code.bin" 1048576

find /usr/share/doc /usr/share/icons /usr/share/perl5 /usr/share/zoneinfo /usr/lib/x86_64-linux-gnu/gconv \
     /usr/share/misc /usr/share/mime -type f 2>/dev/null | LC_ALL=C sort | awk 'NR % 3 == 0' \
  | fill "$out/mixed.bin" 131072

ls -l "$out"
