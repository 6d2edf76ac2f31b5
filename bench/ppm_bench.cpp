// PPM decoding throughput (MB/s of decoded data) on a text corpus read from
// this machine's documentation (/usr/share/doc copyright files and licence
// texts), at several orders and memory sizes. The packed blocks are made by
// decoder_inputs_tool (bench/bench_inputs.h), so this program links only the
// decoders; writer_bench measures the encoder. The ratio against 7-Zip's PPMd
// is measured process against process by bench/ppm_compare.sh.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench_inputs.h"
#include "unpack/ppm_model.h"

namespace {

// This is 4194304 bytes. Corpus() returns exactly this many, so throughput at different settings
// refers to equal input.
constexpr size_t kCorpusSize = 4u << 20;

// The size is tested only between reads of up to 64 KiB, so the result can pass kCorpusSize by
// almost one buffer; Corpus() trims it. A file that can't be opened adds nothing.
void AppendFile(const std::string& path, std::vector<u8>* out) {
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return;
  u8 buf[1 << 16];
  size_t n;
  while (out->size() < kCorpusSize && (n = fread(buf, 1, sizeof buf, f)) > 0)
    out->insert(out->end(), buf, buf + n);
  fclose(f);
}

// Built on the first call and kept, so later benchmarks get the same bytes without reading files
// again.
const std::vector<u8>& Corpus() {
  static std::vector<u8> corpus;
  if (!corpus.empty()) return corpus;
  std::vector<std::string> files;
  if (DIR* d = opendir("/usr/share/doc")) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') files.push_back(std::string("/usr/share/doc/") + e->d_name + "/copyright");
    }
    closedir(d);
  }
  // readdir gives no fixed order, and the size limit drops the later files, so sorting keeps the
  // choice repeatable.
  std::sort(files.begin(), files.end());
  for (const char* name : {"GPL-3", "LGPL-3", "GPL-2", "Apache-2.0", "Artistic", "MPL-2.0"})
    files.push_back(std::string("/usr/share/common-licenses/") + name);
  for (const auto& f : files) {
    if (corpus.size() >= kCorpusSize) break;
    AppendFile(f, &corpus);
  }
  // A corpus of repeated copies is still useful on a machine without docs.
  if (corpus.empty()) corpus.assign(64, 'x');
  while (corpus.size() < kCorpusSize) corpus.insert(corpus.end(), corpus.begin(), corpus.end());
  corpus.resize(kCorpusSize);
  return corpus;
}

// The corpus as a file for decoder_inputs_tool, written only when it changed
// (a newer corpus file makes the packed blocks again).
const std::string& CorpusFile() {
  static std::string path;
  if (!path.empty()) return path;
  path = bench::ProgramDir() + "/bench-inputs";
  mkdir(path.c_str(), 0755);
  path += "/ppm-corpus.bin";
  std::vector<u8> old;
  if (!bench::ReadFile(path, old) || old != Corpus()) bench::WriteFile(path, Corpus());
  return path;
}

void BM_PpmDecode(benchmark::State& state) {
  const std::vector<u8>& in = Corpus();
  const std::string order = std::to_string(state.range(0));
  const std::string memory = std::to_string(state.range(1));
  std::vector<u8> packed;
  if (!bench::PackedInput("ppm", order, memory, CorpusFile(), "ppm-" + order + "-" + memory + ".ppm", packed)) {
    state.SkipWithError("no packed input");
    return;
  }
  std::vector<u8> out(in.size());
  PpmModel model;
  for (auto _ : state) {
    PpmMemorySource src(packed.data(), packed.size());
    int escape = 2;
    model.BeginBlock(src, escape);
    size_t n = 0;
    for (;;) {
      int c = model.DecodeByte(src);
      if (c == escape) {
        c = model.DecodeByte(src);
        if (c != 1) break;
        c = escape;
      }
      if (c < 0 || n == out.size()) break;
      out[n++] = u8(c);
    }
    if (n != in.size()) state.SkipWithError("decoded size differs");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
  state.counters["ratio"] = double(packed.size()) / double(in.size());
}

// Orders, then memory in MiB: 5 x 3 gives 15 decode runs. It must stay above the registrations,
// which read it during static initialisation.
const std::vector<std::vector<int64_t>> kSettings = {{4, 6, 8, 16, 31}, {1, 16, 64}};

BENCHMARK(BM_PpmDecode)->ArgsProduct(kSettings)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
