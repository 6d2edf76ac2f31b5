// Fuzz target: the format 2.9 decoder over memory input into a capped memory
// sink.
//
// The last four bytes of the input are parameters: flags (bit 0: split the
// data into two entries; bit 1: the second entry is solid; bit 2: method 36
// instead of 29), the expected size in KiB (16 bits, at most 6 MiB), and the
// split point in 256ths of the data. Each input is decoded twice, once with
// the decoder's unchecked item runs and once with the item-start checks before
// every item; the outputs must be identical, and no write may pass the sink.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <vector>

#include "extract/packed_stream.h"
#include "unpack/lz_decoder.h"

namespace {

constexpr size_t kMaxExpected = 6u << 20;
// Room for filter results, which are written whole past the expected size.
constexpr size_t kSinkSlack = 1u << 19;

struct Run {
  std::vector<uint8_t> output;
  std::vector<size_t> entrySizes;
};

Run Decode(const uint8_t* data, size_t size, uint32_t flags, uint64_t expected, size_t split, bool checked) {
  Run run;
  PackedStream stream;
  std::unique_ptr<LzDecoder> decoder(new LzDecoder(stream));
  decoder->AllocateWindow();
  decoder->forceCheckedPath = checked;
  uint32_t method = (flags & 4) ? 36 : 29;
  std::vector<uint8_t> sink(expected + kSinkSlack);
  const size_t pieces[2][2] = {{0, (flags & 1) ? split : size}, {split, size - split}};
  for (int e = 0; e < ((flags & 1) ? 2 : 1); e++) {
    stream.SourceMemory(data + pieces[e][0], pieces[e][1]);
    stream.TargetMemory(sink.data(), uint32_t(sink.size()));
    decoder->expectedSize = expected;
    decoder->DecodeEntry(method, e == 1 && (flags & 2) != 0);
    size_t written = sink.size() - stream.memLeft;
    if (written > sink.size()) abort();
    run.output.insert(run.output.end(), sink.begin(), sink.begin() + written);
    run.entrySizes.push_back(written);
  }
  return run;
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
  Run fast = Decode(data, size, flags, expected, split, false);
  Run checked = Decode(data, size, flags, expected, split, true);
  if (fast.entrySizes != checked.entrySizes || fast.output != checked.output) abort();
  return 0;
}
