// Test helper: one LZ decoder kept across entries (so solid entries continue),
// fed from memory and writing into memory.
#pragma once

#include <memory>
#include <vector>

#include "extract/packed_stream.h"
#include "unpack/lz_decoder.h"

struct MemoryLzDecoder {
  MemoryLzDecoder() : decoder(new LzDecoder(stream)) { decoder->AllocateWindow(); }

  // Decodes one entry declared as `size` bytes. The output buffer has `slack`
  // bytes beyond the size, so that writing too much shows in the result
  // (filter results are written whole, past the declared size).
  std::vector<u8> Run(const std::vector<u8>& packed, size_t size, bool solid, size_t slack = 64) {
    std::vector<u8> out(size + slack, 0xEE);
    stream.SourceMemory(packed.data(), packed.size());
    stream.TargetMemory(out.data(), u32(out.size()));
    decoder->expectedSize = size;
    decoder->DecodeEntry(29, solid);
    out.resize(out.size() - stream.memLeft);
    return out;
  }

  PackedStream stream;
  std::unique_ptr<LzDecoder> decoder;
};
