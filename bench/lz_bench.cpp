// LZ benchmarks on the corpora of bench/make_corpora.sh (build/corpora/):
//   - decoding speed (MB/s of output) of our decoder against zlib inflate and
//     libdeflate, each on the same corpus compressed by its own compressor at
//     its best level (raw deflate streams, no checksums on either side, and no
//     CRC in our output path);
//   - compressed size of our level 5 against zlib level 9 (gzip -9) and xz -9;
//   - what the filters gain: our levels 3 and 5 with and without filters, and
//     the decoding time of the filtered stream against the unfiltered one.
// Our packed streams are made by decoder_inputs_tool (bench/bench_inputs.h),
// so this program links only the decoders; the encoding speed is measured by
// writer_bench. The Google Benchmark cases run first; then the comparisons
// run interleaved (ours, reference, ours, reference, ...) and each figure is
// the median of the per-pair ratios, since the machine's speed drifts. The
// table goes to bench/results/lz.md (or the file given with --results=FILE);
// the corpus folder can be given with --corpora=DIR.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_inputs.h"
#include "bench_main.h"
#include "memory_lz_decoder.h"
#include "unpack/lz_decoder.h"

#if VAZ_HAVE_ZLIB
#include <zlib.h>
#endif
#if VAZ_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

namespace {

using bench::Bytes;
using bench::Dirname;
using bench::Now;
using bench::Median;
using bench::MemoryLzDecoder;
#if VAZ_HAVE_ZLIB
using bench::ZlibDeflate;
#endif

// __FILE__ is the path as the compiler saw it, so a relative one makes both defaults depend on the
// working directory. main may replace them, and does so before they are read.
std::string gCorpora = Dirname(__FILE__) + "/../build/corpora";
std::string gResults = Dirname(__FILE__) + "/results/lz.md";

// Our packed stream of a corpus at level, with or without filters; the
// number of filter records into *records when given.
bool OurPacked(const std::string& corpus, const std::string& name, int level, bool filters, Bytes& packed,
               u64* records = nullptr) {
  std::string info;
  const std::string file = name + ".l" + std::to_string(level) + (filters ? "" : "nf") + ".lz";
  if (!bench::PackedInput("lz", std::to_string(level), filters ? "1" : "0", corpus, file, packed, &info))
    return false;
  if (records != nullptr) *records = info.compare(0, 8, "records=") == 0 ? strtoull(info.c_str() + 8, nullptr, 10) : 0;
  return true;
}

#if VAZ_HAVE_ZLIB

// Sets up and frees the inflate state on each call, so that cost is part of zlib's decoding time.
size_t ZlibInflate(const Bytes& packed, Bytes& out) {
  z_stream z{};
  inflateInit2(&z, -15);
  z.next_in = const_cast<u8*>(packed.data());
  z.avail_in = uInt(packed.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  inflate(&z, Z_FINISH);
  size_t n = z.total_out;
  inflateEnd(&z);
  return n;
}
#endif

#if VAZ_HAVE_LIBDEFLATE
Bytes LibdeflateCompress(const Bytes& data, int level) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(level);
  Bytes out(libdeflate_deflate_compress_bound(c, data.size()));
  // The compress call is the argument, so it fills the bound-sized buffer before resize cuts it to
  // the returned length.
  out.resize(libdeflate_deflate_compress(c, data.data(), data.size(), out.data(), out.size()));
  libdeflate_free_compressor(c);
  return out;
}

// Takes a decompressor made by the caller, so its allocation stays out of the timed loops.
size_t LibdeflateDecompress(libdeflate_decompressor* d, const Bytes& packed, Bytes& out) {
  size_t actual = 0;
  libdeflate_deflate_decompress(d, packed.data(), packed.size(), out.data(), out.size(), &actual);
  return actual;
}
#endif

// Counts xz's output through a pipe without keeping it. Returns 0 if the pipe can't be opened or
// no number is read, and WriteResults then prints a ratio of 0 instead of dividing.
size_t XzSize(const std::string& path) {
  std::string cmd = "xz -9 -T1 -c -- '" + path + "' 2>/dev/null | wc -c";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return 0;
  unsigned long long n = 0;
  if (fscanf(p, "%llu", &n) != 1) n = 0;
  pclose(p);
  return size_t(n);
}

// Holds the corpus and its compressed forms, made at load time so that no decoding figure includes
// compression. zlib and deflate stay empty when their library isn't built in.
struct Corpus {
  std::string name;
  std::string path;
  Bytes data;
  Bytes ours;      // level 5
  Bytes oursNoFilter;
  Bytes ours3, ours3NoFilter;
  u64 records3 = 0, records5 = 0;  // filter records in ours3, ours
  Bytes zlib;      // level 9
  Bytes deflate;   // libdeflate level 12
};

// Registered cases keep pointers to the elements, so appending after RegisterCases could move them
// and leave those pointers dangling.
std::vector<Corpus>& Corpora() {
  static std::vector<Corpus> corpora;
  return corpora;
}

void LoadCorpora() {
  for (const char* name : {"text", "code", "mixed"}) {
    Corpus c;
    c.name = name;
    c.path = gCorpora + "/" + name + ".bin";
    if (!bench::ReadFile(c.path, c.data) || c.data.empty()) {
      fprintf(stderr, "missing corpus %s (run bench/make_corpora.sh)\n", c.path.c_str());
      continue;
    }
    if (!OurPacked(c.path, name, 5, true, c.ours, &c.records5) || !OurPacked(c.path, name, 5, false, c.oursNoFilter) ||
        !OurPacked(c.path, name, 3, true, c.ours3, &c.records3) || !OurPacked(c.path, name, 3, false, c.ours3NoFilter))
      continue;
#if VAZ_HAVE_ZLIB
    c.zlib = ZlibDeflate(c.data, 9);
#endif
#if VAZ_HAVE_LIBDEFLATE
    c.deflate = LibdeflateCompress(c.data, 12);
#endif
    Corpora().push_back(std::move(c));
  }
}

// ---- Google Benchmark cases -------------------------------------------------

void BmDecodeOurs(benchmark::State& state, const Corpus* c) {
  MemoryLzDecoder dec;
  Bytes out(c->data.size());
  for (auto _ : state) benchmark::DoNotOptimize(dec.Run(c->ours, out));
  state.SetBytesProcessed(i64(state.iterations()) * i64(c->data.size()));
  if (out != c->data) state.SkipWithError("our decoder gave different bytes");
}

#if VAZ_HAVE_ZLIB
void BmDecodeZlib(benchmark::State& state, const Corpus* c) {
  Bytes out(c->data.size());
  for (auto _ : state) benchmark::DoNotOptimize(ZlibInflate(c->zlib, out));
  state.SetBytesProcessed(i64(state.iterations()) * i64(c->data.size()));
}
#endif

#if VAZ_HAVE_LIBDEFLATE
void BmDecodeLibdeflate(benchmark::State& state, const Corpus* c) {
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  Bytes out(c->data.size());
  for (auto _ : state) benchmark::DoNotOptimize(LibdeflateDecompress(d, c->deflate, out));
  state.SetBytesProcessed(i64(state.iterations()) * i64(c->data.size()));
  libdeflate_free_decompressor(d);
}
#endif

void RegisterCases() {
  for (const Corpus& c : Corpora()) {
    benchmark::RegisterBenchmark(("decode/ours/" + c.name).c_str(), BmDecodeOurs, &c)->Unit(benchmark::kMillisecond);
#if VAZ_HAVE_ZLIB
    benchmark::RegisterBenchmark(("decode/zlib/" + c.name).c_str(), BmDecodeZlib, &c)->Unit(benchmark::kMillisecond);
#endif
#if VAZ_HAVE_LIBDEFLATE
    benchmark::RegisterBenchmark(("decode/libdeflate/" + c.name).c_str(), BmDecodeLibdeflate, &c)
        ->Unit(benchmark::kMillisecond);
#endif
  }
}

// ---- Interleaved comparisons ---------------------------------------------------

// Runs a and b alternately `rounds` times; gives the median of time(b) /
// time(a) (above 1: a is faster) and the median MB/s of a and of b.
struct PairResult {
  // The medians are taken separately, so ratio need not equal mbA / mbB. Pairs of 100 and 50, 90
  // and 60, 200 and 80 MB/s give ratios 2, 1.5 and 2.5, so median 2, while the median rates are
  // 100 and 60.
  double ratio, mbA, mbB;
};

PairResult Interleave(int rounds, size_t bytes, const std::function<void()>& a, const std::function<void()>& b) {
  std::vector<double> ratios, ra, rb;
  // One untimed run of each keeps first-use costs, such as cold caches, out of the pairs.
  a();
  b();
  for (int i = 0; i < rounds; i++) {
    double t0 = Now();
    a();
    double t1 = Now();
    b();
    double t2 = Now();
    // For 8,000,000 bytes, 0.02 s for a and 0.05 s for b give a ratio of 2.5, with 400 and 160
    // MB/s.
    ratios.push_back((t2 - t1) / (t1 - t0));
    ra.push_back(double(bytes) / (t1 - t0) / 1e6);
    rb.push_back(double(bytes) / (t2 - t1) / 1e6);
  }
  return {Median(ratios), Median(ra), Median(rb)};
}

void WriteResults() {
  std::string table;
  char line[512];
  table += "# LZ benchmarks\n\n";
  table += "Corpora from `bench/make_corpora.sh` (8 MiB each). Speed ratios are medians of per-pair\n"
           "ratios of interleaved runs in one process; MB/s are of output. Sizes: ours at level 5\n"
           "(filters on), zlib level 9 (as gzip -9), xz -9. Encoding speed: bench/results/lz_encoding.md.\n\n";
  table += "## Decoding (MB/s of output)\n\n";
  table += "| corpus | ours MB/s | zlib MB/s | libdeflate MB/s | ours / zlib | ours / libdeflate |\n";
  table += "|---|---|---|---|---|---|\n";
  MemoryLzDecoder dec;
  for (const Corpus& c : Corpora()) {
    Bytes out(c.data.size());
    size_t n = dec.Run(c.ours, out);
    if (n != c.data.size() || out != c.data) fprintf(stderr, "%s: our round trip differs\n", c.name.c_str());
    PairResult z{0, 0, 0}, d{0, 0, 0};
#if VAZ_HAVE_ZLIB
    z = Interleave(11, c.data.size(), [&] { dec.Run(c.ours, out); }, [&] { ZlibInflate(c.zlib, out); });
#endif
#if VAZ_HAVE_LIBDEFLATE
    libdeflate_decompressor* ld = libdeflate_alloc_decompressor();
    d = Interleave(11, c.data.size(), [&] { dec.Run(c.ours, out); }, [&] { LibdeflateDecompress(ld, c.deflate, out); });
    libdeflate_free_decompressor(ld);
#endif
    snprintf(line, sizeof(line), "| %s | %.0f | %.0f | %.0f | %.2f | %.2f |\n", c.name.c_str(), z.mbA, z.mbB, d.mbB,
             z.ratio, d.ratio);
    table += line;
  }
  table += "\n## Compressed size\n\n";
  table += "| corpus | input | ours -5 | ours -5 no filters | zlib -9 | xz -9 | ours / zlib -9 | ours / xz -9 |\n";
  table += "|---|---|---|---|---|---|---|---|\n";
  for (const Corpus& c : Corpora()) {
    size_t xz = XzSize(c.path);
    snprintf(line, sizeof(line), "| %s | %zu | %zu | %zu | %zu | %zu | %.3f | %.3f |\n", c.name.c_str(), c.data.size(),
             c.ours.size(), c.oursNoFilter.size(), c.zlib.size(), xz,
             c.zlib.empty() ? 0.0 : double(c.ours.size()) / double(c.zlib.size()),
             xz == 0 ? 0.0 : double(c.ours.size()) / double(xz));
    table += line;
  }
  table += "\n## Filters\n\n";
  table += "Each corpus is one entry, planned as one file (an executable header at its start makes the\n"
           "whole entry x86 code). Decoding: time of the filtered stream over the unfiltered one, level 5,\n"
           "interleaved, median of 9 pairs.\n\n";
  table += "| corpus | level | no filters | filters | gain | filter records | decoding time filtered / not |\n";
  table += "|---|---|---|---|---|---|---|\n";
  for (const Corpus& c : Corpora()) {
    Bytes out(c.data.size());
    for (const Bytes* b : {&c.ours, &c.ours3, &c.ours3NoFilter}) {
      if (dec.Run(*b, out) != c.data.size() || out != c.data) fprintf(stderr, "%s: our round trip differs\n", c.name.c_str());
    }
    PairResult t = Interleave(9, c.data.size(), [&] { dec.Run(c.oursNoFilter, out); }, [&] { dec.Run(c.ours, out); });
    struct Row {
      int level;
      const Bytes *without, *with;
      u64 records;
    } rows[] = {{3, &c.ours3NoFilter, &c.ours3, c.records3}, {5, &c.oursNoFilter, &c.ours, c.records5}};
    for (const Row& r : rows) {
      const double gain = 100.0 * (1.0 - double(r.with->size()) / double(r.without->size()));
      char ratio[32] = "";
      if (r.level == 5) snprintf(ratio, sizeof ratio, "%.2f", t.ratio);
      snprintf(line, sizeof(line), "| %s | %d | %zu | %zu | %.2f%% | %llu | %s |\n", c.name.c_str(), r.level,
               r.without->size(), r.with->size(), gain, (unsigned long long)r.records, ratio);
      table += line;
    }
  }
  bench::WriteTable(gResults, table);
}

bool Prepare() {
  LoadCorpora();
  if (Corpora().empty()) return false;
  RegisterCases();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  return bench::BenchMain(argc, argv, {&gResults, "--corpora=", &gCorpora, Prepare, WriteResults});
}
