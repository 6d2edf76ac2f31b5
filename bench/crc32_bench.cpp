// CRC-32 throughput against zlib's crc32 on the same 64 MiB buffer.
//
// The two run interleaved (ours, zlib, ours, zlib, ...) and the median of the
// per-pair ratios is reported, because the machine's speed drifts.
#include <benchmark/benchmark.h>
#include <stdio.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include "crypto/crc32.h"

#ifdef VAZ_HAVE_ZLIB
#include <zlib.h>
#endif

namespace {

// Times CRC-32 over one shared 64 MiB buffer, filled from a fixed seed on first use. The
// registered cases run first, each on its own. With zlib built in, main then compares the two
// check values, returns 1 if they differ, and times 15 back-to-back pairs; without it no ratio is
// printed.
const std::vector<u8>& Buffer64M() {
  static std::vector<u8> data = [] {
    std::vector<u8> d(64u << 20);
    std::mt19937 rng(12345);
    for (auto& b : d) b = u8(rng());
    return d;
  }();
  return data;
}

void BM_CrcUpdate(benchmark::State& state) {
  const auto& d = Buffer64M();
  for (auto _ : state) benchmark::DoNotOptimize(CrcUpdate(0xFFFFFFFFu, d.data(), d.size()));
  state.SetBytesProcessed(i64(state.iterations()) * i64(d.size()));
}
BENCHMARK(BM_CrcUpdate)->Unit(benchmark::kMillisecond);

#ifdef VAZ_HAVE_ZLIB
void BM_ZlibCrc32(benchmark::State& state) {
  const auto& d = Buffer64M();
  for (auto _ : state) benchmark::DoNotOptimize(crc32(0, d.data(), uInt(d.size())));
  state.SetBytesProcessed(i64(state.iterations()) * i64(d.size()));
}
BENCHMARK(BM_ZlibCrc32)->Unit(benchmark::kMillisecond);

double Seconds(void (*fn)()) {
  auto t0 = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Volatile, so the compiler has to store the result and can't drop the CRC call as unused.
volatile u32 gSink;
// Leaves out the final inversion, which zlib's crc32 does internally; main applies ~ before
// comparing the two.
void Ours() { gSink = CrcUpdate(0xFFFFFFFFu, Buffer64M().data(), Buffer64M().size()); }
void Theirs() { gSink = u32(crc32(0, Buffer64M().data(), uInt(Buffer64M().size()))); }
#endif

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
#ifdef VAZ_HAVE_ZLIB
  // Both give the same check value.
  if (~CrcUpdate(0xFFFFFFFFu, Buffer64M().data(), Buffer64M().size()) !=
      u32(crc32(0, Buffer64M().data(), uInt(Buffer64M().size())))) {
    fprintf(stderr, "check values differ\n");
    return 1;
  }
  std::vector<double> ratios;
  for (int i = 0; i < 15; i++) {
    // The check above has already filled the buffer, so the first pair doesn't time its
    // generation.
    double a = Seconds(Ours), b = Seconds(Theirs);
    ratios.push_back(b / a);  // above 1: ours is faster
  }
  // With 15 sorted ratios, index 7 is the true middle.
  std::sort(ratios.begin(), ratios.end());
  printf("CRC-32 speed, ours / zlib crc32, median of %zu interleaved pairs: %.2f (range %.2f to %.2f)\n",
         ratios.size(), ratios[ratios.size() / 2], ratios.front(), ratios.back());
#endif
  return 0;
}
