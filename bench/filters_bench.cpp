// Filter benchmarks:
//   - the native standard filters in MB/s, run the way the decoder runs them
//     (block copied into the machine, program run, result read back), against
//     a plain copy of the same block as the machine's reference speed;
//   - the same programs interpreted (recognition off), and the interpreter's
//     rate in instructions per second on a loop of known length;
//   - what the x86 filter gains on the code corpus (build/corpora/code.bin
//     of bench/make_corpora.sh, or programs of /usr/bin when it is missing):
//     our LZ encoder on the plain data and on the filtered data with its
//     filter records in the stream, and zlib -9 on the plain and the filtered
//     bytes.
// The Google Benchmark cases run first; the comparisons then run interleaved
// (ours, reference, ...) and each speed figure is the median of per-pair
// ratios. The table goes to bench/results/filters.md (or --results=FILE).
#include <benchmark/benchmark.h>
#include <math.h>
#include <stdlib.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench_main.h"
#include "bench_util.h"
#include "pack/filter_programs.h"
#include "pack/filter_transforms.h"
#include "pack/lz_encoder.h"
#include "pack/vm_assembler.h"
#include "unpack/filter_vm.h"

#if VAZ_HAVE_ZLIB
#include <zlib.h>
#endif

namespace {

using bench::Bytes;
using bench::Dirname;
using bench::Now;

// Both paths are defaults built from the folder of this source file as __FILE__ spells it at
// compile time. BenchMain overwrites them through pointers when --results= or --corpus= is given,
// so they can't be const.
std::string gResults = Dirname(__FILE__) + "/results/filters.md";
std::string gCorpus = Dirname(__FILE__) + "/../build/corpora/code.bin";

// Takes its argument by value so that sorting leaves the caller's samples in measuring order. For
// an even count it returns the upper of the two middle values ({1, 2, 3, 4} gives 3); the callers
// here pass 9, 3 or 7 samples, where the middle is exact. No samples give 0.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Reads at most limit bytes. A file that can't be opened returns false and leaves out as it was,
// which Cases() relies on when it tries a second file.
bool ReadFile(const std::string& path, Bytes& out, size_t limit = size_t(-1)) {
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  out.clear();
  u8 buf[1 << 16];
  size_t n;
  while (out.size() < limit && (n = fread(buf, 1, sizeof(buf), f)) > 0) out.insert(out.end(), buf, buf + n);
  fclose(f);
  // Whole 64 KiB chunks are appended, so the loop can overshoot: a limit of 100000 reads up to
  // 131072 bytes and is cut back here.
  if (out.size() > limit) out.resize(limit);
  return true;
}

// ---- One filter record, ready to run ---------------------------------------------

struct FilterCase {
  const char* name;
  StandardFilterType type;
  Bytes original;
  FilteredData filtered;  // one block
};

// A sine wave around 128 with a period of about 483 bytes (2 pi / 0.013), plus even noise from
// -noise to +noise. With noise 3 the values stay within 35..221. Neighbouring bytes are close, and
// the fixed seed gives the same bytes in every run.
Bytes SmoothData(size_t n, int noise, u32 seed) {
  std::mt19937 rng(seed);
  Bytes d(n);
  for (size_t i = 0; i < n; i++) d[i] = u8(128 + 90 * sin(double(i) * 0.013) + int(rng() % (2 * noise + 1)) - noise);
  return d;
}

// Built on the first call and kept until the program ends. RegisterCases hands out pointers to the
// elements and RecordRunner keeps a reference into them, so the vector must not grow or be
// reordered afterwards.
std::vector<FilterCase>& Cases() {
  static std::vector<FilterCase> cases;
  if (!cases.empty()) return cases;
  Bytes code;
  // gdb is used only when it fills a whole block; otherwise the start of /bin/sh replaces it.
  if (!ReadFile("/usr/bin/gdb", code, kMaxInPlaceBlock) || code.size() < kMaxInPlaceBlock)
    ReadFile("/bin/sh", code, kMaxInPlaceBlock);
  // Pads a short file with zeros, so that both x86 cases get an input of exactly kMaxInPlaceBlock
  // bytes.
  code.resize(kMaxInPlaceBlock);
  std::string text;
  std::mt19937 rng(7);
  const char* kWords[] = {"The ", "Setup ", "program ", "Will ", "install ", "Files ", "into ", "the ", "Folder.\n"};
  while (text.size() < kMaxCopyBlock / 2) text += kWords[rng() % 9];
  const struct {
    const char* name;
    StandardFilterType type;
    Bytes data;
    u32 channels, lineBytes;
  } kInputs[] = {
      {"x86_call", kFilterX86Call, code, 0, 0},
      {"x86_call_jump", kFilterX86CallJump, code, 0, 0},
      {"itanium", kFilterItaniumBranch, SmoothData(kMaxInPlaceBlock, 100, 1), 0, 0},
      {"delta", kFilterChannelDelta, SmoothData(kMaxCopyBlock, 3, 2), 4, 0},
      {"rgb", kFilterRgbPredict, SmoothData(kMaxCopyBlock, 5, 3), 0, 1200},
      {"audio", kFilterAudioPredict, SmoothData(kMaxCopyBlock, 5, 4), 2, 0},
      {"case", kFilterCaseRestore, Bytes(text.begin(), text.end()), 0, 0},
  };
  for (const auto& in : kInputs) {
    FilterOptions o;
    // The filter type is forced instead of detected, so each case measures the filter its row
    // names, whatever the data looks like.
    o.detect = false;
    o.force = in.type;
    o.channels = in.channels;
    o.lineBytes = in.lineBytes;
    FilterCase c = {in.name, in.type, in.data, PlanFilters(in.data.data(), in.data.size(), 0, o)};
    // An input for which no block was planned is left out, so the list can be shorter than the
    // table above, or even empty.
    if (c.filtered.blocks.empty()) continue;
    // Keep the first block only.
    c.filtered.blocks.resize(1);
    const FilterRecordPlan& p = c.filtered.blocks[0];
    // The part of the input that the kept block stands for. Its size is the byte count behind
    // every MB/s figure of this case.
    c.original.assign(in.data.begin() + p.outputStart, in.data.begin() + p.outputStart + p.outputLength);
    cases.push_back(c);
  }
  return cases;
}

// A prepared run of one record: definition parsed once, the pending use set
// up like the decoder does; Run() loads the block and runs it.
class RecordRunner {
 public:
  // The recognition switch is a global, so it is set just for the parse and put back to true at
  // once. That lets a native and an interpreted runner exist side by side, as in WriteResults,
  // without affecting each other. The block record is copied but data is only referenced, so the
  // FilterCase must outlive the runner.
  RecordRunner(const FilterCase& c, bool interpret) : block(c.filtered.blocks[0]), data(c.filtered.data) {
    gRecogniseStandardFilters = !interpret;
    const Bytes& code = StandardFilterProgram(c.type);
    vm.ParseProgram(code.data(), u32(code.size()), definition);
    gRecogniseStandardFilters = true;
    vm.AllocMemory();
  }
  u32 Run() {
    VmProgram use;
    // Only the instructions are shared with the parsed definition; registers and global bytes are
    // made anew for each run, so nothing carries over in them.
    use.sharedInstructions = definition.instructions.data;
    use.instrCount = definition.instrCount;
    u32* r = use.initRegs;
    r[3] = kVmGlobalAddress;
    r[4] = block.blockLength;
    // The record's own values go in last and override the defaults: a regMask of 0x11 replaces r0
    // and r4, the latter being the block length set above.
    for (int i = 0; i < 7; i++)
      if (block.regMask & (1 << i)) r[i] = block.regs[i];
    if (!use.globalBytes.SetSize(kVmFixedGlobalSize)) abort();
    memset(use.globalBytes.data, 0, kVmFixedGlobalSize);
    // The program also finds r0..r6 in its global bytes, as little-endian words at offsets 0 to
    // 24. This has to follow the overrides, or the copies would differ from the registers.
    for (int i = 0; i < 7; i++) PutLe32(use.globalBytes.data + 4 * i, r[i]);
    PutLe32(use.globalBytes.data + kVmGlobalBlockLength, block.blockLength);
    // Loaded again for each run, because a program that works in place would otherwise start from
    // the previous run's result.
    vm.LoadMemory(0, data.data() + block.blockStart, block.blockLength);
    vm.RunProgram(use);
    return use.resultSize;
  }
  // The same load that Run() starts with and nothing else, so Run() time over Copy() time shows
  // what the filter itself adds.
  void Copy() { vm.LoadMemory(0, data.data() + block.blockStart, block.blockLength); }

 private:
  FilterVm vm;
  VmProgram definition;
  FilterRecordPlan block;
  const Bytes& data;
};

void BM_Native(benchmark::State& state, const FilterCase* c) {
  // Parsing and memory allocation happen here, outside the timed loop.
  RecordRunner r(*c, false);
  for (auto _ : state) benchmark::DoNotOptimize(r.Run());
  state.SetBytesProcessed(i64(state.iterations()) * i64(c->original.size()));
}

void BM_Interpreted(benchmark::State& state, const FilterCase* c) {
  RecordRunner r(*c, true);
  for (auto _ : state) benchmark::DoNotOptimize(r.Run());
  state.SetBytesProcessed(i64(state.iterations()) * i64(c->original.size()));
}

void BM_BlockCopy(benchmark::State& state, const FilterCase* c) {
  RecordRunner r(*c, false);
  for (auto _ : state) r.Copy();
  state.SetBytesProcessed(i64(state.iterations()) * i64(c->original.size()));
}

// A loop of four instructions (add, xor, dec, jnz) run `rounds` times.
struct LoopProgram {
  FilterVm vm;
  VmProgram program;
  static constexpr u32 kRounds = 1000000;
  LoopProgram() {
    VmAssembler a;
    // r0 counts down from kRounds and jnz falls through once dec brings it to zero. r1 adds up the
    // falling r0, so the byte written by xor.b moves from round to round.
    a.Assemble("loop: add r1, r0\nxor.b [r1], r1\ndec r0\njnz loop\n");
    Bytes code = a.Finish();
    vm.ParseProgram(code.data(), u32(code.size()), program);
    vm.AllocMemory();
  }
  void Run() {
    program.initRegs[0] = kRounds;
    vm.RunProgram(program);
  }
  // Worked out, not counted: 4 * 1000000 + 1 = 4000001. It must be changed together with the
  // program text above.
  static double Instructions() { return 4.0 * kRounds + 1; }
};

void BM_InterpreterLoop(benchmark::State& state) {
  LoopProgram p;
  for (auto _ : state) p.Run();
  state.SetItemsProcessed(i64(state.iterations()) * i64(LoopProgram::Instructions()));
}

void RegisterCases() {
  for (const FilterCase& c : Cases()) {
    benchmark::RegisterBenchmark((std::string("native/") + c.name).c_str(), BM_Native, &c);
    benchmark::RegisterBenchmark((std::string("interpreted/") + c.name).c_str(), BM_Interpreted, &c);
  }
  // The copy case takes the first element, which exists only if at least one filter case was
  // planned.
  if (!Cases().empty()) benchmark::RegisterBenchmark("copy/block", BM_BlockCopy, &Cases()[0]);
  benchmark::RegisterBenchmark("interpreter/loop", BM_InterpreterLoop);
}

// ---- Interleaved comparisons ---------------------------------------------------

struct PairResult {
  double ratio;  // median time(b) / time(a)
  double a, b;   // median rates of a and b (units per second)
};

// Runs a and b once untimed as a warm-up, then times them in turn. Ratios are taken within each
// pair, so a slow drift of the machine's speed touches both sides alike. With 4 units, a taking 2
// ms and b 1 ms, the ratio is 0.5 and the rates are 2000 and 4000 units per second. Use at least
// one round: with none the ratio is 0, and WriteResults divides by it.
PairResult Interleave(int rounds, double units, const std::function<void()>& a, const std::function<void()>& b) {
  std::vector<double> ratios, ra, rb;
  a();
  b();
  for (int i = 0; i < rounds; i++) {
    double t0 = Now();
    a();
    double t1 = Now();
    b();
    double t2 = Now();
    ratios.push_back((t2 - t1) / (t1 - t0));
    ra.push_back(units / (t1 - t0));
    rb.push_back(units / (t2 - t1));
  }
  return {Median(ratios), Median(ra), Median(rb)};
}

size_t LzSize(const Bytes& data, int level) {
  LzEncoderSettings s;
  s.level = level;
  // Keeps the encoder from filtering on its own, so the plain column really is unfiltered.
  s.filters = false;
  LzEncoder enc(s);
  Bytes out;
  enc.EncodeEntry(data.data(), data.size(), false, out);
  return out.size();
}

#if VAZ_HAVE_ZLIB
size_t ZlibSize(const Bytes& data) {
  uLongf n = compressBound(uLong(data.size()));
  Bytes out(n);
  // n goes in as the buffer's capacity and comes back as the compressed size.
  compress2(out.data(), &n, data.data(), uLong(data.size()), 9);
  return n;
}
#endif

// Size of the filtered data with its filter records in the stream.
size_t LzFilteredSize(const FilteredData& f, int level) {
  LzEncoderSettings s;
  s.level = level;
  LzEncoder enc(s);
  Bytes out;
  enc.EncodeFilteredEntry(f.data.data(), f.data.size(), f.blocks, false, out);
  return out.size();
}

void WriteResults() {
  std::string table = "# Filter benchmarks\n\n";
  table += "Native filters run as the decoder runs them (block into the machine, program, result); the copy\n"
           "column is the same block only copied in, as the machine's reference speed, measured interleaved\n"
           "(median of 9 pairs). Interpreted: our programs with recognition off.\n\n";
  table += "| filter | block | native MB/s | copy MB/s | native / copy time | interpreted MB/s | native gain |\n";
  table += "|---|---|---|---|---|---|---|\n";
  char line[512];
  for (const FilterCase& c : Cases()) {
    RecordRunner native(c, false), interp(c, true);
    const double mb = double(c.original.size()) / 1e6;
    PairResult p = Interleave(9, mb, [&] { native.Run(); }, [&] { native.Copy(); });
    // Here b is the interpreted run, so q.ratio is interpreted time over native time, the gain
    // column. The native rate printed comes from p, not from q.
    PairResult q = Interleave(3, mb, [&] { native.Run(); }, [&] { interp.Run(); });
    snprintf(line, sizeof line, "| %s | %zu | %.0f | %.0f | %.2f | %.1f | %.0fx |\n", c.name, c.original.size(), p.a,
             p.b, 1 / p.ratio, q.b, q.ratio);
    table += line;
  }
  LoopProgram loop;
  std::vector<double> rates;
  for (int i = 0; i < 7; i++) {
    double t0 = Now();
    loop.Run();
    rates.push_back(LoopProgram::Instructions() / (Now() - t0));
  }
  snprintf(line, sizeof line, "\nInterpreter: %.0f million instructions per second (loop of add, xor.b to memory, dec, jnz; "
           "median of 7 runs).\n", Median(rates) / 1e6);
  table += line;

  Bytes corpus;
  std::string source = gCorpus;
  if (!ReadFile(gCorpus, corpus)) {
    source = "programs of /usr/bin";
    const char* kFiles[] = {"/usr/bin/gdb", "/usr/bin/perl", "/usr/bin/python3", "/usr/bin/cmake", "/usr/bin/wine"};
    for (const char* f : kFiles) {
      Bytes d;
      // Takes the first 2 MiB of each program that can be read and skips the rest. If none can be
      // read, the corpus stays empty and the whole section is left out of the table.
      if (ReadFile(f, d, 2 << 20)) corpus.insert(corpus.end(), d.begin(), d.end());
    }
  }
  if (!corpus.empty()) {
    double t0 = Now();
    // Planned once, with default options instead of a forced type; both LZ levels and zlib then
    // work on this same result.
    FilteredData f = PlanFilters(corpus.data(), corpus.size(), 0);
    const double planSeconds = Now() - t0;
    table += "\n## x86 corpus: compressed size without and with the filters\n\n";
    snprintf(line, sizeof line, "Corpus: %s, %zu bytes; %zu filter records; planning took %.0f ms. Our LZ: the\n"
             "stream with its filter records; zlib: the filtered bytes alone.\n\n", source.c_str(), corpus.size(),
             f.blocks.size(), planSeconds * 1000);
    table += line;
    table += "| compressor | plain | filtered | gain |\n|---|---|---|---|\n";
    for (int level : {3, 5}) {
      const size_t plain = LzSize(corpus, level), filtered = LzFilteredSize(f, level);
      // The gain is the share of the plain size saved: 1000 down to 950 bytes prints 5.0%.
      // Converting to double before subtracting lets a filtered size larger than the plain one
      // show as a negative gain instead of wrapping around.
      snprintf(line, sizeof line, "| our LZ, level %d | %zu | %zu | %.1f%% |\n", level, plain, filtered,
               100.0 * (double(plain) - double(filtered)) / double(plain));
      table += line;
    }
#if VAZ_HAVE_ZLIB
    const size_t plain = ZlibSize(corpus), filtered = ZlibSize(f.data);
    snprintf(line, sizeof line, "| zlib -9 (no records) | %zu | %zu | %.1f%% |\n", plain, filtered,
             100.0 * (double(plain) - double(filtered)) / double(plain));
    table += line;
#endif
  }
  bench::WriteTable(gResults, table);
}

bool Prepare() {
  RegisterCases();
  // There is always something to run, since the interpreter loop is registered even without filter
  // cases.
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // BenchMain stores the switches before it calls Prepare and calls WriteResults after the
  // library's cases. The corpus is read only in WriteResults, so with --no-compare it isn't
  // touched.
  return bench::BenchMain(argc, argv, {&gResults, "--corpus=", &gCorpus, Prepare, WriteResults});
}
