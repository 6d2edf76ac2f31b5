// Encoding speed of the writer (the decoder benchmarks measure decoding only
// and link no writer):
//   - our LZ levels 1 and 5 against zlib levels 1 and 9 on the corpora of
//     bench/make_corpora.sh (build/corpora/), MB/s of input;
//   - the PPM encoder at two settings on the text corpus.
// The Google Benchmark cases run first; then ours and zlib run interleaved
// and each figure is the median of the per-pair ratios. The table goes to
// bench/results/lz_encoding.md (or --results=FILE); --corpora=DIR names the
// corpus folder, --no-compare leaves the table out.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "bench_inputs.h"
#include "bench_main.h"
#include "bench_util.h"
#include "pack/lz_encoder.h"
#include "pack/ppm_encoder.h"

#if VAZ_HAVE_ZLIB
#include <zlib.h>
#endif

namespace {

using bench::Bytes;
using bench::Dirname;
using bench::Now;
using bench::Median;
#if VAZ_HAVE_ZLIB
using bench::ZlibDeflate;
#endif

std::string gCorpora = Dirname(__FILE__) + "/../build/corpora";
std::string gResults = Dirname(__FILE__) + "/results/lz_encoding.md";

Bytes OurEncode(const Bytes& data, int level) {
  LzEncoderSettings settings;
  settings.level = level;
  LzEncoder enc(settings);
  Bytes packed;
  enc.EncodeEntry(data.data(), data.size(), false, packed);
  return packed;
}

#if VAZ_HAVE_ZLIB
#endif

struct Corpus {
  std::string name;
  Bytes data;
};

std::vector<Corpus>& Corpora() {
  static std::vector<Corpus> corpora;
  return corpora;
}

void LoadCorpora() {
  for (const char* name : {"text", "code", "mixed"}) {
    Corpus c;
    c.name = name;
    if (!bench::ReadFile(gCorpora + "/" + name + ".bin", c.data) || c.data.empty()) {
      fprintf(stderr, "missing corpus %s/%s.bin (run bench/make_corpora.sh)\n", gCorpora.c_str(), name);
      continue;
    }
    Corpora().push_back(std::move(c));
  }
}

void BmEncode(benchmark::State& state, const Corpus* c, int level) {
  for (auto _ : state) benchmark::DoNotOptimize(OurEncode(c->data, level).size());
  state.SetBytesProcessed(i64(state.iterations()) * i64(c->data.size()));
}

void BmPpmEncode(benchmark::State& state, const Corpus* c, int order, int memoryMiB) {
  PpmParams p;
  p.order = order;
  p.memoryMiB = memoryMiB;
  for (auto _ : state) benchmark::DoNotOptimize(PpmPackEntry(c->data.data(), c->data.size(), p).size());
  state.SetBytesProcessed(i64(state.iterations()) * i64(c->data.size()));
}

void RegisterCases() {
  for (const Corpus& c : Corpora()) {
    for (int level : {1, 5})
      benchmark::RegisterBenchmark(("encode/ours-" + std::to_string(level) + "/" + c.name).c_str(), BmEncode, &c, level)
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1);
    if (c.name == "text") {
      for (auto om : {std::make_pair(6, 16), std::make_pair(16, 64)})
        benchmark::RegisterBenchmark(
            ("encode/ppm-" + std::to_string(om.first) + "-" + std::to_string(om.second) + "/text").c_str(),
            BmPpmEncode, &c, om.first, om.second)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    }
  }
}

struct PairResult {
  double ratio, mbA, mbB;
};

// a and b alternately `rounds` times: the median of time(b) / time(a) and the
// median MB/s of each.
PairResult Interleave(int rounds, size_t bytes, const std::function<void()>& a, const std::function<void()>& b) {
  std::vector<double> ratios, ra, rb;
  for (int i = 0; i < rounds; i++) {
    double t0 = Now();
    a();
    double t1 = Now();
    b();
    double t2 = Now();
    ratios.push_back((t2 - t1) / (t1 - t0));
    ra.push_back(double(bytes) / (t1 - t0) / 1e6);
    rb.push_back(double(bytes) / (t2 - t1) / 1e6);
  }
  return {Median(ratios), Median(ra), Median(rb)};
}

void WriteResults() {
  std::string table = "# LZ encoding\n\nCorpora from `bench/make_corpora.sh`. Ratios are medians of per-pair ratios of "
                      "interleaved runs in one process\n(zlib time / our time); MB/s of input.\n\n";
  table += "| corpus | ours -1 MB/s | zlib -1 MB/s | ours -1 / zlib -1 | ours -5 MB/s | zlib -9 MB/s | ours -5 / zlib -9 |\n";
  table += "|---|---|---|---|---|---|---|\n";
  char line[512];
  for (const Corpus& c : Corpora()) {
    PairResult e1{0, 0, 0}, e5{0, 0, 0};
#if VAZ_HAVE_ZLIB
    e1 = Interleave(5, c.data.size(), [&] { OurEncode(c.data, 1); }, [&] { ZlibDeflate(c.data, 1); });
    e5 = Interleave(3, c.data.size(), [&] { OurEncode(c.data, 5); }, [&] { ZlibDeflate(c.data, 9); });
#endif
    snprintf(line, sizeof(line), "| %s | %.1f | %.1f | %.2f | %.2f | %.1f | %.2f |\n", c.name.c_str(), e1.mbA, e1.mbB,
             e1.ratio, e5.mbA, e5.mbB, e5.ratio);
    table += line;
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
