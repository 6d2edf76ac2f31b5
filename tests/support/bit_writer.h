// Test-only helpers for hand-assembled packed streams: an MSB-first bit writer
// and canonical Huffman codes computed from code lengths (codes assigned in
// order of length, then of symbol number), written independently of the
// decoder's tables.
#pragma once

#include <stdint.h>

#include <vector>

// Named apart from the writer's BitWriter (src/pack/bit_writer.h): both live in
// the same test binary, and two inline classes of one name would clash.
class TestBitWriter {
 public:
  // The n low bits of value, highest first (0 <= n <= 32).
  void Bits(uint32_t value, int n) {
    for (int i = n - 1; i >= 0; i--) Bit((value >> i) & 1);
  }
  void Bit(uint32_t b) {
    if (count % 8 == 0) bytes.push_back(0);
    if (b) bytes.back() |= uint8_t(0x80 >> (count % 8));
    count++;
  }
  void Byte(uint8_t b) { Bits(b, 8); }
  // Zero bits up to the next byte boundary.
  void Align() {
    while (count % 8 != 0) Bit(0);
  }
  size_t BitCount() const { return count; }

  std::vector<uint8_t> bytes;
  size_t count = 0;
};

struct Codebook {
  explicit Codebook(const std::vector<uint8_t>& lengths) : length(lengths), code(lengths.size(), 0) {
    uint32_t next = 0;
    for (int len = 1; len <= 15; len++) {
      for (size_t s = 0; s < lengths.size(); s++) {
        if (lengths[s] == len) code[s] = next++;
      }
      next <<= 1;
    }
  }
  void Put(TestBitWriter& w, uint32_t symbol) const { w.Bits(code[symbol], length[symbol]); }

  std::vector<uint8_t> length;
  std::vector<uint32_t> code;
};
