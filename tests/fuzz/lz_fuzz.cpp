// Fuzz target: the format 2.9 decoder over memory input into a memory sink.
//
// The last four bytes of the input are parameters: flags (bit 0: split the
// data into two entries; bit 1: the second entry is solid; bit 2: method 36
// instead of 29), the expected size in KiB (16 bits, at most 6 MiB), and the
// split point in 256ths of the data. Each input is decoded twice, once with
// the decoder's unchecked item runs and once with the item-start checks before
// every item; the answers and outputs must be identical. Every write is
// checked against the entry's declared size: none starts at or past it, and
// only a filter result (at most the machine's memory) may end past it.
//
// One decoder serves every input: its window and the filter machine's memory
// are cleared between runs instead of allocated again, filter programs run
// with a small instruction budget, and PPM model memory is limited to 4 MiB
// (larger requests answer "out of memory"), so that an input takes
// microseconds.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "platform/memory.h"
#include "unpack/byte_stream.h"
#include "unpack/lz_decoder.h"

namespace {

constexpr size_t kMaxExpected = 6u << 20;
// Instructions one filter run may execute here (the decoder's default is 25
// million, which a looping program would spend on every input).
constexpr i32 kFuzzVmBudget = 1 << 14;
// Allocations above this fail once the decoder is set up: PPM blocks asking
// for more than 4 MiB of model memory take the out-of-memory answer instead of
// a new heap per input.
constexpr size_t kFuzzMemoryLimit = (4u << 20) + (1u << 16);

void Fail(const char* what) {
  fprintf(stderr, "lz fuzz: %s\n", what);
  abort();
}

struct Source : ByteSource {
  const uint8_t* data = nullptr;
  size_t left = 0;
  i32 Read(u8* buffer, i32 count) override {
    size_t n = size_t(count) < left ? size_t(count) : left;
    if (n > 0) memcpy(buffer, data, n);
    data += n;
    left -= n;
    return i32(n);
  }
};

struct Sink : ByteSink {
  std::vector<uint8_t>* out = nullptr;
  uint64_t entryStart = 0;
  uint64_t declared = 0;
  bool Write(const u8* data, u32 count) override {
    uint64_t at = out->size() - entryStart;
    if (count == 0) Fail("empty write");
    if (at >= declared) Fail("write starts at or past the declared size");
    if (at + count > declared && count > kVmMemorySize) Fail("write past the declared size");
    out->insert(out->end(), data, data + count);
    return true;
  }
};

struct Run {
  std::vector<uint8_t> output;
  std::vector<size_t> entrySizes;
  std::vector<int> results;
};

LzDecoder& SharedDecoder() {
  static LzDecoder* decoder = [] {
    LzDecoder* d = new LzDecoder;
    if (!d->Init()) Fail("no memory for the decoder");
    d->filters.vm.instructionBudget = kFuzzVmBudget;
    gMemFailAbove = kFuzzMemoryLimit;
    return d;
  }();
  return *decoder;
}

void Decode(const uint8_t* data, size_t size, uint32_t flags, uint64_t expected, size_t split, bool checked,
            Run& run) {
  run.output.clear();
  run.entrySizes.clear();
  run.results.clear();
  LzDecoder& decoder = SharedDecoder();
  decoder.ClearAll();
  decoder.forceCheckedPath = checked;
  uint32_t method = (flags & 4) ? 36 : 29;
  const size_t pieces[2][2] = {{0, (flags & 1) ? split : size}, {split, size - split}};
  Source source;
  Sink sink;
  sink.out = &run.output;
  sink.declared = expected;
  for (int e = 0; e < ((flags & 1) ? 2 : 1); e++) {
    source.data = data + pieces[e][0];
    source.left = pieces[e][1];
    sink.entryStart = run.output.size();
    DecodeResult r = decoder.DecodeEntry(source, sink, expected, method, e == 1 && (flags & 2) != 0);
    if (r == DecodeResult::kStopped) Fail("stopped without a stop");
    if (r == DecodeResult::kDone && run.output.size() - sink.entryStart != expected) Fail("done without its size");
    run.results.push_back(int(r));
    run.entrySizes.push_back(run.output.size() - sink.entryStart);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint32_t flags = 0;
  uint64_t expected = 1u << 16;
  size_t split = 0;
  if (size >= 4) {
    const uint8_t* tail = data + size - 4;
    size -= 4;
    flags = tail[0];
    expected = (uint64_t(tail[1]) | uint64_t(tail[2]) << 8) << 10;
    if (expected > kMaxExpected) expected = kMaxExpected;
    split = size * tail[3] / 256;
  }
  static Run fast, checked;
  Decode(data, size, flags, expected, split, false, fast);
  Decode(data, size, flags, expected, split, true, checked);
  if (fast.results != checked.results || fast.entrySizes != checked.entrySizes || fast.output != checked.output) {
    for (size_t e = 0; e < fast.results.size() && e < checked.results.size(); e++)
      fprintf(stderr, "entry %zu: answers %d and %d, sizes %zu and %zu\n", e, fast.results[e], checked.results[e],
              fast.entrySizes[e], checked.entrySizes[e]);
    size_t n = fast.output.size() < checked.output.size() ? fast.output.size() : checked.output.size();
    size_t at = 0;
    while (at < n && fast.output[at] == checked.output[at]) at++;
    fprintf(stderr, "outputs of %zu and %zu bytes first differ at %zu\n", fast.output.size(), checked.output.size(), at);
    Fail("fast and checked paths differ");
  }
  return 0;
}
