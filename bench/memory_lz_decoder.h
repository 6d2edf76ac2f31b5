// Our LZ decoder over memory, output to a memory buffer without CRC: what the
// in-memory comparisons time.
#pragma once

#include <string.h>

#include <memory>

#include "bench_util.h"
#include "unpack/lz_decoder.h"

namespace bench {

// Decodes a packed buffer in memory by acting as both source and sink of one decoder, initialised
// once and reused by each Run, over buffers the caller owns.
struct MemoryLzDecoder : ByteSource, ByteSink {
  MemoryLzDecoder() : decoder(new LzDecoder) { decoder->Init(); }
  size_t Run(const Bytes& packed, Bytes& out) {
    in = packed.data();
    inLeft = packed.size();
    outPos = out.data();
    outLeft = out.size();
    decoder->DecodeEntry(*this, *this, out.size(), 29, false);
    // Counts only bytes Write copied, so callers compare it with the expected size.
    return out.size() - outLeft;
  }
  i32 Read(u8* buffer, i32 count) override {
    // With 100 bytes left, asking for 4096 gives 100, then 0.
    size_t n = size_t(count) < inLeft ? size_t(count) : inLeft;
    memcpy(buffer, in, n);
    in += n;
    inLeft -= n;
    return i32(n);
  }
  bool Write(const u8* data, u32 count) override {
    // A block larger than the room left is dropped whole, leaving outLeft unchanged.
    if (count <= outLeft) {
      memcpy(outPos, data, count);
      outPos += count;
      outLeft -= count;
    }
    return true;
  }
  const u8* in = nullptr;
  size_t inLeft = 0;
  u8* outPos = nullptr;
  size_t outLeft = 0;
  std::unique_ptr<LzDecoder> decoder;
};

}  // namespace bench
