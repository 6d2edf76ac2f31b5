#!/bin/bash
# PPM decoding speed and packed size against 7-Zip's PPMd (7z format) with the
# same order and memory, on a text corpus of this machine's documentation
# (man pages and /usr/share/doc), a few MiB.
#
# Speed is a whole-process ratio: `ppm_tool d` (our decoder over one PPM entry,
# output checksummed through a 4 MiB window) against `7z t` of the same data,
# run interleaved (A, B, A, B, ...), CPU time (user + system) of each run, and
# the median of the per-pair ratios 7z time / our time (above 1: we are
# faster). 7-Zip asks the kernel for transparent huge pages for its model
# memory; the column "thp" repeats our runs with glibc doing the same for ours
# (GLIBC_TUNABLES=glibc.malloc.hugetlb=1), the like-for-like figure on Linux.
#
# Environment: BUILD (build folder, default build/host), CORPUS (a file to use
# instead of the generated corpus), SIZE (corpus bytes, default 4 MiB), PAIRS
# (timed pairs per setting, default 7), CONFIGS (order:MiB list).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build/host}
tool=$build/ppm_tool
size=${SIZE:-4194304}
pairs=${PAIRS:-7}
configs=${CONFIGS:-"4:1 6:16 8:4 16:1 16:64 31:64"}
sevenzip=$(command -v 7z || command -v 7zz || true)
if [ -z "$sevenzip" ]; then echo "no 7z archiver (package 7zip)"; exit 1; fi
if [ ! -x "$tool" ]; then echo "build $tool first (cmake --build --preset host)"; exit 1; fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
corpus=$work/corpus.txt
if [ -n "${CORPUS:-}" ]; then
  head -c "$size" "$CORPUS" >"$corpus"
else
  {
    find /usr/share/man -name '*.gz' 2>/dev/null | LC_ALL=C sort | xargs -r zcat 2>/dev/null || true
    find /usr/share/doc -type f \( -name copyright -o -name '*.txt' -o -name 'README*' \) 2>/dev/null |
      LC_ALL=C sort | xargs -r cat 2>/dev/null || true
  } | head -c "$size" >"$corpus"
fi
bytes=$(stat -c %s "$corpus")
expect=$(python3 -c "import sys,zlib; print('%08X' % zlib.crc32(open(sys.argv[1],'rb').read()))" "$corpus")

cputime() {  # prints user+system seconds of the command
  /usr/bin/time -o "$work/t" -f "%U %S" "$@" >/dev/null 2>&1
  awk '{printf "%.3f", $1 + $2}' "$work/t"
}
median() { LC_ALL=C sort -g | awk '{a[NR]=$1} END {m=(NR+1)/2; if (NR%2) print a[m]; else print (a[NR/2]+a[NR/2+1])/2}'; }

mkdir -p "$root/bench/results"
out=$root/bench/results/ppm.md
{
  echo "# PPM decoding against 7-Zip PPMd ($(date -u +%Y-%m-%d))"
  echo
  echo "Corpus: $bytes bytes of documentation text; $pairs interleaved pairs per row; CPU seconds."
  echo "Speed ratio = 7z time / our time (median of pairs); size ratio = our packed size / 7z packed size."
  echo
  echo "| order | MiB | ours s | 7z s | speed ratio | speed ratio thp | ours bytes | 7z bytes | size ratio |"
  echo "|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
} >"$out.tmp"

for cfg in $configs; do
  order=${cfg%%:*}
  mib=${cfg##*:}
  rm -f "$work/z.7z"
  # Through a pipe 7z cannot see the input size, so it keeps the memory size.
  "$sevenzip" a -bd -bso0 -bsp0 -y -si -m0=PPMd:o=$order:mem=${mib}m "$work/z.7z" <"$corpus" >/dev/null
  "$tool" c "$order" "$mib" "$corpus" "$work/v.ppm" >/dev/null
  got=$("$tool" d "$work/v.ppm" | sed -n 's/.*CRC \([0-9A-F]*\).*/\1/p')
  if [ "$got" != "$expect" ]; then echo "order $order: our decoding gave CRC $got, expected $expect"; exit 1; fi
  ours_size=$(stat -c %s "$work/v.ppm")
  z_size=$("$sevenzip" l -slt "$work/z.7z" | sed -n 's/^Packed Size = //p' | head -1)
  rm -f "$work/r" "$work/rt" "$work/a" "$work/b"
  for ((i = 0; i < pairs; i++)); do
    a=$(cputime "$tool" d "$work/v.ppm")
    b=$(cputime "$sevenzip" t -bso0 -bsp0 "$work/z.7z")
    c=$(GLIBC_TUNABLES=glibc.malloc.hugetlb=1 cputime "$tool" d "$work/v.ppm")
    echo "$a" >>"$work/a"
    echo "$b" >>"$work/b"
    awk -v a="$a" -v b="$b" 'BEGIN {printf "%.4f\n", b / a}' >>"$work/r"
    awk -v c="$c" -v b="$b" 'BEGIN {printf "%.4f\n", b / c}' >>"$work/rt"
  done
  ra=$(median <"$work/r")
  rt=$(median <"$work/rt")
  ta=$(median <"$work/a")
  tb=$(median <"$work/b")
  sr=$(awk -v a="$ours_size" -v b="$z_size" 'BEGIN {printf "%.4f", a / b}')
  line="| $order | $mib | $ta | $tb | $ra | $rt | $ours_size | $z_size | $sr |"
  echo "$line"
  echo "$line" >>"$out.tmp"
done
mv "$out.tmp" "$out"
echo "written to $out"
