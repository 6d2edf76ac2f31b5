#!/bin/bash
# Memory and speed of whole-archive extraction on 1 GiB of generated data:
# `vaz t` and `vaz x` of a solid LZ archive and of a solid PPM archive of the
# same files, against `tar -xzf` (and `tar -xzOf` to /dev/null for the test
# runs) of the same files. Peak resident memory and elapsed time of each
# process come from /usr/bin/time; the commands are interleaved (vaz, tar,
# vaz, tar, ...) and the median of the per-pair time ratios is quoted.
#
#   bench/extract_memory.sh [RUNS]      (default 5 pairs per comparison)
#
# The data (build/bench-data/src, 1 GiB of text-like and binary-like files made
# by extract_data_tool) and the three archives are made once and reused;
# BENCH_MIB changes the amount (a new amount makes new data), BENCH_LEVEL the
# `vaz a` method level of the LZ archive (default 1). Results go to
# bench/results/extract_memory.md.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${BUILD_DIR:-$root/build/host}
data=$root/build/bench-data
runs=${1:-5}
mib=${BENCH_MIB:-1024}
level=${BENCH_LEVEL:-1}
vaz=$build/vaz
tool=$build/extract_data_tool
out=$here/results/extract_memory.md

[ -x "$vaz" ] && [ -x "$tool" ] || cmake --build "$build" --target vaz extract_data_tool >/dev/null
mkdir -p "$data"
if [ "$(cat "$data/src.mib" 2>/dev/null)" != "$mib" ]; then
  rm -rf "$data/src" "$data"/*.vaz "$data"/*.tar.gz "$data/src.mib"
  "$tool" gen "$data/src" "$mib"
  echo "$mib" >"$data/src.mib"
fi
cd "$data/src"
[ "$(cat "$data/lz.level" 2>/dev/null)" = "$level" ] || rm -f "$data/lz.vaz"
if [ ! -f "$data/lz.vaz" ]; then
  "$vaz" a -s -m"$level" "$data/lz.vaz" ./* >/dev/null
  echo "$level" >"$data/lz.level"
fi
# PPM: a probe of the first file decides whether the decoder reads PPM blocks.
kinds=lz
probe=$(mktemp -d)
cp "$(ls | head -n 1)" "$probe/"
"$tool" ppm "$probe/probe.vaz" "$probe" >/dev/null
if "$vaz" t "$probe/probe.vaz" >/dev/null 2>&1; then
  kinds="lz ppm"
  [ -f "$data/ppm.vaz" ] || "$tool" ppm "$data/ppm.vaz" "$data/src"
else
  echo "vaz t cannot read PPM blocks yet: PPM rows skipped" >&2
fi
rm -rf "$probe"
[ -f "$data/data.tar.gz" ] || tar -czf "$data/data.tar.gz" ./*
cd "$data"
bytes=$(du -sb src | cut -f1)

# Elapsed seconds and peak resident KiB of one command: "SECONDS KIB".
measure() {
  local log
  log=$(mktemp)
  if ! /usr/bin/time -f "%e %M" -o "$log" "$@" >/dev/null 2>&1; then
    echo "failed: $*" >&2
    cat "$log" >&2
    exit 1
  fi
  tail -n 1 "$log"
  rm -f "$log"
}

fresh() { rm -rf "$data/out"; mkdir -p "$data/out"; }

results=$(mktemp)
for i in $(seq "$runs"); do
  for kind in $kinds; do
    echo "t-$kind $(measure "$vaz" t "$kind.vaz")" >>"$results"
    echo "t-ref-$kind $(measure sh -c "tar -xzOf data.tar.gz >/dev/null")" >>"$results"
    fresh
    echo "x-$kind $(measure "$vaz" x "$kind.vaz" -o out -y)" >>"$results"
    fresh
    echo "x-ref-$kind $(measure tar -xzf data.tar.gz -C out)" >>"$results"
  done
  echo "pair $i of $runs done" >&2
done
rm -rf "$data/out"

python3 - "$results" "$bytes" "$out" "$runs" "$level" "$(stat -c %s lz.vaz)" \
  "$(stat -c %s ppm.vaz 2>/dev/null || echo 0)" "$(stat -c %s data.tar.gz)" <<'EOF'
import statistics, sys
path, total, out, runs, level, lzsize, ppmsize, tgzsize = sys.argv[1:]
total = int(total)
rows = {}
for line in open(path):
    name, sec, kib = line.split()
    rows.setdefault(name, []).append((float(sec), int(kib)))
def mbs(sec):
    return total / 1e6 / sec if sec > 0 else float("inf")
lines = [
    "# Extraction: memory and speed",
    "",
    f"{total / 2**30:.2f} GiB of generated files (text-like and binary-like, `extract_data_tool gen`),",
    f"in one solid archive packed by `vaz a -s -m{level}` (LZ; `vaz a` writes no filters and no PPM yet)",
    "and, when the decoder reads PPM blocks, in one solid PPM archive (order 6, 64 MiB, written by",
    "`extract_data_tool ppm`), against `tar` with gzip of the same files (`tar -czf`, level 6).",
    "Whole processes, interleaved (ours, tar, ours, tar, ...), "
    f"{runs} pairs each; time ratio = median of per-pair ratios (ours / tar, below 1 is faster);",
    "memory = peak resident set from /usr/bin/time (largest of the runs). MB/s are of unpacked data.",
    "",
    f"Sizes: LZ archive {int(lzsize):,} bytes, tar.gz {int(tgzsize):,} bytes"
    + (f", PPM archive {int(ppmsize):,} bytes." if "t-ppm" in rows else "; PPM not measured (the decoder of this build ends PPM blocks)."),
    "",
    "| run | ours MB/s | tar MB/s | time ours / tar | ours peak RSS MiB | tar peak RSS MiB |",
    "|---|---|---|---|---|---|",
]
for mode, label, ref in (("t", "vaz t", "tar -xzOf >/dev/null"), ("x", "vaz x", "tar -xzf")):
    for kind in ("lz", "ppm"):
        if f"{mode}-{kind}" not in rows:
            continue
        ours, theirs = rows[f"{mode}-{kind}"], rows[f"{mode}-ref-{kind}"]
        ratio = statistics.median(a[0] / b[0] for a, b in zip(ours, theirs))
        lines.append(
            f"| {label} {kind.upper()} vs {ref} | {mbs(statistics.median(s for s, _ in ours)):.0f} | "
            f"{mbs(statistics.median(s for s, _ in theirs)):.0f} | {ratio:.2f} | "
            f"{max(k for _, k in ours) / 1024:.1f} | {max(k for _, k in theirs) / 1024:.1f} |")
open(out, "w").write("\n".join(lines) + "\n")
print("\n".join(lines))
EOF
rm -f "$results"
