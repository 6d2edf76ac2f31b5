#!/bin/bash
# Peak memory and time of `vaz a -mt1` on one 1 GiB file at each method
# level (-m0 .. -m5) and with -mc:ppm, optionally against an older build:
# the two run one after the other for each switch (new, old, new, old, ...),
# and the archives they make are compared byte for byte.
#
#   bench/writer_memory.sh [--before OLD_VAZ] [RUNS]     (default 1 run each)
#
# The file (build/bench-data/writer.bin) is the three corpora of
# make_corpora.sh (24 MiB each: code, mixed, text) repeated to 1 GiB; the
# repeats lie far beyond the 4 MiB window. BENCH_MIB changes the size.
# Peak resident set and elapsed time come from /usr/bin/time -v. Results go to
# bench/results/writer_memory.md.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
vaz=${VAZ:-$root/build/host/vaz}
before=""
if [ "${1:-}" = "--before" ]; then
  before=$2
  shift 2
fi
runs=${1:-1}
mib=${BENCH_MIB:-1024}
data=$root/build/bench-data
file=$data/writer.bin
out=$here/results/writer_memory.md
mkdir -p "$data"
if [ ! -f "$file" ] || [ "$(stat -c %s "$file")" != $((mib << 20)) ]; then
  CORPUS_SIZE=25165824 "$here/make_corpora.sh" "$data/corpora" >/dev/null
  for ((i = 0; i <= mib / 72; i++)); do
    cat "$data/corpora/code.bin" "$data/corpora/mixed.bin" "$data/corpora/text.bin"
  done | head -c $((mib << 20)) >"$file"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# run VAZ TAG SWITCH: prints "peak_kib seconds sha256"
run() {
  rm -f "$work/$2.vaz"
  /usr/bin/time -v "$1" a -mt1 -bd -q $3 "$work/$2.vaz" "$file" >/dev/null 2>"$work/$2.time"
  local kib sec
  kib=$(awk '/Maximum resident/ {print $NF}' "$work/$2.time")
  sec=$(awk '/Elapsed/ {n = split($NF, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s}' "$work/$2.time")
  echo "$kib $sec $(sha256sum "$work/$2.vaz" | cut -c1-16)"
  rm -f "$work/$2.vaz"
}

{
  echo "# Writer: memory and time on one large file"
  echo
  echo "\`vaz a -mt1\` of one file of $mib MiB (bench/writer_memory.sh; the corpora repeated), peak resident set"
  echo "from /usr/bin/time -v (largest of $runs run(s)), time = median of the runs' ratios."
  echo
  if [ -n "$before" ]; then
    echo "| switch | peak MiB | before MiB | time s | before s | time / before | same bytes |"
    echo "|---|---|---|---|---|---|---|"
  else
    echo "| switch | peak MiB | time s |"
    echo "|---|---|---|"
  fi
} >"$out"

for sw in -m0 -m1 -m2 -m3 -m4 -m5 -mc:ppm; do
  peak=0 peakOld=0 same=yes
  times="" timesOld="" ratios=""
  for ((r = 0; r < runs; r++)); do
    read -r kib sec sha < <(run "$vaz" new "$sw")
    [ "$kib" -gt "$peak" ] && peak=$kib
    times="$times $sec"
    if [ -n "$before" ]; then
      read -r kibOld secOld shaOld < <(run "$before" old "$sw")
      [ "$kibOld" -gt "$peakOld" ] && peakOld=$kibOld
      timesOld="$timesOld $secOld"
      ratios="$ratios $(echo "$sec $secOld" | awk '{printf "%.3f", $1 / $2}')"
      [ "$sha" = "$shaOld" ] || same=no
    fi
  done
  median() { tr ' ' '\n' | grep . | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
  mibOf() { awk -v k="$1" 'BEGIN {printf "%.1f", k / 1024}'; }
  if [ -n "$before" ]; then
    echo "| $sw | $(mibOf $peak) | $(mibOf $peakOld) | $(echo "$times" | median) | $(echo "$timesOld" | median) | $(echo "$ratios" | median) | $same |" >>"$out"
  else
    echo "| $sw | $(mibOf $peak) | $(echo "$times" | median) |" >>"$out"
  fi
done
cat "$out"
