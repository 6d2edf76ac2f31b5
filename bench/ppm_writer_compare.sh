#!/bin/bash
# Packed sizes of `vaz a -m5` with LZ (-mc:lz), PPM (-mc:ppm, and a few other
# orders and memory sizes) and the automatic choice, against xz -9 and 7-Zip's
# PPMd at the same order and memory, on the corpora of make_corpora.sh (each
# packed as one file). Sizes are whole output files: archive headers included
# for vaz and 7z, the container for xz.
#
# Environment: BUILD (build folder, default build/host), CORPORA (folder of
# text.bin, code.bin, mixed.bin; made when missing), SETTINGS (order:MiB list
# for the extra PPM rows).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build/host}
vaz=$build/vaz
corpora=${CORPORA:-$root/build/corpora}
settings=${SETTINGS:-"8:64 16:256"}
sevenzip=$(command -v 7zz || command -v 7z || true)
[ -x "$vaz" ] || { echo "build $vaz first (cmake --build --preset host)"; exit 1; }
[ -n "$sevenzip" ] || { echo "no 7z archiver (package 7zip)"; exit 1; }
[ -f "$corpora/text.bin" ] || bash "$root/bench/make_corpora.sh" "$corpora"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

vaz_size() {  # corpus, switches...
  local corpus=$1
  shift
  rm -f "$work/a.vaz"
  (cd "$(dirname "$corpus")" && "$vaz" a "$@" "$work/a.vaz" "$(basename "$corpus")" >/dev/null)
  "$vaz" t "$work/a.vaz" | grep -q 'All OK' || { echo "vaz t failed for $*" >&2; exit 1; }
  stat -c %s "$work/a.vaz"
}
sevenzip_size() {  # corpus, order, MiB
  rm -f "$work/a.7z"
  "$sevenzip" a -bd -bso0 -m0=PPMd:o=$2:mem=$3m "$work/a.7z" "$1" >/dev/null
  stat -c %s "$work/a.7z"
}
# Which compressor the automatic choice took for the files of the archive:
# the first packed byte of an entry that starts with a block header has the
# PPM flag (bit 7) for a PPM block. Prints the kind of a single file, counts of
# each kind, or for a solid archive (one choice for the group; its later LZ
# entries may go on without a header) the kind of the first file.
auto_kind() {
  python3 - "$work/a.vaz" <<'EOF'
import collections, struct, sys
d = open(sys.argv[1], 'rb').read()
kinds = collections.Counter()
solid = struct.unpack_from('<H', d, 10)[0] & 0x0008
pos = 7
while pos + 7 <= len(d):
    crc, kind, flags, size = struct.unpack_from('<HBHH', d, pos)
    add = struct.unpack_from('<I', d, pos + 7)[0] if flags & 0x8000 or kind == 0x74 else 0
    if kind == 0x74 and flags & 0x00E0 != 0x00E0:
        method = d[pos + 25]
        kinds['stored' if method == 0x30 else ('ppm' if d[pos + size] & 0x80 else 'lz')] += 1
    if kind == 0x7B or (solid and kinds):
        break
    pos += size + add
if solid:
    print(next(iter(kinds)) + ' for the group')
elif sum(kinds.values()) == 1:
    print(next(iter(kinds)))
else:
    print(', '.join('%d %s' % (n, k) for k, n in sorted(kinds.items())))
EOF
}

out=$root/bench/results/ppm_writer.md
mkdir -p "$(dirname "$out")"
{
  echo "# vaz a: LZ, PPM and the automatic choice ($(date -u +%Y-%m-%d))"
  echo
  echo "Corpora from \`bench/make_corpora.sh\` (8 MiB each, one file per archive). Bytes of the"
  echo "whole output file. \`auto\` is \`vaz a -m5\` without \`-mc\` (the kind it took in brackets);"
  echo "PPM rows give order/MiB; 7z PPMd uses the same order and memory."
  echo
  echo "| corpus | vaz -m5 lz | vaz -m5 ppm 6/16 | vaz -m5 auto | xz -9 | 7z PPMd 6/16 | ppm / 7z PPMd | auto / xz -9 |"
  echo "|---|---:|---:|---:|---:|---:|---:|---:|"
} >"$out.tmp"
for name in text code mixed; do
  corpus=$corpora/$name.bin
  lz=$(vaz_size "$corpus" -m5 -mc:lz)
  ppm=$(vaz_size "$corpus" -m5 -mc:ppm)
  auto=$(vaz_size "$corpus" -m5)
  kind=$(auto_kind)
  xz=$(xz -9 -c "$corpus" | wc -c)
  sz=$(sevenzip_size "$corpus" 6 16)
  printf '| %s | %s | %s | %s (%s) | %s | %s | %s | %s |\n' "$name" "$lz" "$ppm" "$auto" "$kind" "$xz" "$sz" \
    "$(awk -v a="$ppm" -v b="$sz" 'BEGIN {printf "%.4f", a / b}')" \
    "$(awk -v a="$auto" -v b="$xz" 'BEGIN {printf "%.3f", a / b}')" >>"$out.tmp"
done
{
  echo
  echo "Other PPM settings on text.bin:"
  echo
  echo "| order/MiB | vaz -m5 -mc:ppm | 7z PPMd | vaz / 7z |"
  echo "|---|---:|---:|---:|"
} >>"$out.tmp"
for s in $settings; do
  o=${s%%:*}
  m=${s##*:}
  ours=$(vaz_size "$corpora/text.bin" -m5 -mc:ppm -mo"$o" -mm"$m")
  sz=$(sevenzip_size "$corpora/text.bin" "$o" "$m")
  printf '| %s/%s | %s | %s | %s |\n' "$o" "$m" "$ours" "$sz" "$(awk -v a="$ours" -v b="$sz" 'BEGIN {printf "%.4f", a / b}')" \
    >>"$out.tmp"
done

# A folder tree: licences and manual pages as text, and programs.
tree=$work/tree
mkdir -p "$tree/doc" "$tree/bin"
for f in $(ls /usr/share/doc/*/copyright 2>/dev/null | LC_ALL=C sort | head -150); do
  cp "$f" "$tree/doc/$(basename "$(dirname "$f")").txt"
done
for f in $(ls /usr/share/man/man1/*.gz 2>/dev/null | LC_ALL=C sort | head -60); do
  zcat "$f" >"$tree/doc/$(basename "$f" .gz)"
done
for p in ls cp tar bash grep sed; do [ -f /usr/bin/$p ] && cp /usr/bin/$p "$tree/bin/"; done
tree_bytes=$(find "$tree" -type f -printf '%s\n' | awk '{s += $1} END {print s}')
tree_files=$(find "$tree" -type f | wc -l)
{
  echo
  echo "A folder tree of $tree_files files, $tree_bytes bytes (150 licence files, 60 manual pages, 6 programs):"
  echo
  echo "| archive | vaz -m5 lz | vaz -m5 ppm 6/16 | vaz -m5 auto | auto took |"
  echo "|---|---:|---:|---:|---|"
} >>"$out.tmp"
for solid in "" "-s"; do
  lz=$(vaz_size "$tree" -m5 -mc:lz $solid)
  ppm=$(vaz_size "$tree" -m5 -mc:ppm $solid)
  auto=$(vaz_size "$tree" -m5 $solid)
  printf '| %s | %s | %s | %s | %s |\n' "${solid:-non-solid}" "$lz" "$ppm" "$auto" "$(auto_kind)" >>"$out.tmp"
done
cat "$root/bench/ppm_writer_notes.md" >>"$out.tmp"
mv "$out.tmp" "$out"
cat "$out"
