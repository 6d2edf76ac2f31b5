// Test helper: the format 2.9 decoder fed from memory and writing into memory,
// through nothing but the decoder's own source and sink interfaces. One
// decoder is kept across runs, so solid entries continue.
#pragma once

#include <string.h>

#include <memory>
#include <vector>

#include "unpack/byte_stream.h"
#include "unpack/lz_decoder.h"

// Packed bytes from memory, handed out in pieces of at most `piece` bytes (0:
// as much as asked). Reads from number failAt on (counting from 0; -1: none)
// fail.
struct MemorySource : ByteSource {
  const u8* data = nullptr;
  size_t left = 0;
  size_t piece = 0;
  int reads = 0;
  int failAt = -1;

  void Set(const std::vector<u8>& bytes) {
    data = bytes.data();
    left = bytes.size();
    reads = 0;
  }
  i32 Read(u8* buffer, i32 count) override {
    if (failAt >= 0 && reads >= failAt) return -1;
    reads++;
    size_t n = size_t(count) < left ? size_t(count) : left;
    if (piece != 0 && n > piece) n = piece;
    if (n > 0) memcpy(buffer, data, n);
    data += n;
    left -= n;
    return i32(n);
  }
};

// Every byte the decoder writes, and each write's size. Once stopAfter bytes
// (when not 0) have been taken, the sink answers "stop".
struct MemorySink : ByteSink {
  std::vector<u8> bytes;
  std::vector<u32> writes;
  size_t stopAfter = 0;

  bool Write(const u8* data, u32 count) override {
    bytes.insert(bytes.end(), data, data + count);
    writes.push_back(count);
    return stopAfter == 0 || bytes.size() < stopAfter;
  }
};

struct MemoryLzDecoder {
  MemoryLzDecoder() : decoder(new LzDecoder) { initialised = decoder->Init(); }

  // Decodes one entry declared as `size` bytes and returns what the decoder
  // wrote: filter results are written whole, past the declared size, so
  // writing too much shows in the result. The answer is kept in `result`.
  std::vector<u8> Run(const std::vector<u8>& packed, u64 size, bool solid = false, u32 method = 29) {
    source.Set(packed);
    sink.bytes.clear();
    sink.writes.clear();
    result = decoder->DecodeEntry(source, sink, size, method, solid);
    return sink.bytes;
  }

  MemorySource source;
  MemorySink sink;
  std::unique_ptr<LzDecoder> decoder;
  DecodeResult result = DecodeResult::kDamaged;
  bool initialised = false;
};
