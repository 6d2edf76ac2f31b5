// Bit output, most significant bit first, into a growing byte vector.
//
// The mirror of BitReader: the first bit written becomes bit 7 of the first
// byte. Fields of up to 25 bits go in with one call.
#pragma once

#include <vector>

#include "platform/base.h"

class BitWriter {
 public:
  explicit BitWriter(std::vector<u8>& out) : out(out) {}

  // Appends the low n bits of v, high bit first; 0 <= n <= 25.
  void PutBits(u32 v, int n) {
    acc = (acc << n) | (v & ((u32(1) << n) - 1));
    count += n;
    while (count >= 8) {
      count -= 8;
      out.push_back(u8(acc >> count));
    }
    acc &= (u32(1) << count) - 1;
  }
  // Pads with zero bits to the next byte boundary.
  void AlignToByte() {
    if (count > 0) PutBits(0, 8 - count);
  }
  // The variable-length number that BitReader::ReadEncodedNumber reads, in
  // its shortest form.
  void PutEncodedNumber(u32 v) {
    if (v < 16) {
      PutBits(0, 2);
      PutBits(v, 4);
    } else if (v < 256) {
      PutBits(1, 2);
      PutBits(v, 8);
    } else if (v >= 0xFFFFFF00u) {
      PutBits(1, 2);
      PutBits(0, 4);
      PutBits(v & 0xFF, 8);
    } else if (v < 0x10000) {
      PutBits(2, 2);
      PutBits(v, 16);
    } else {
      PutBits(3, 2);
      PutBits(v >> 16, 16);
      PutBits(v & 0xFFFF, 16);
    }
  }
  // Bits written so far.
  u64 BitCount() const { return u64(out.size()) * 8 + u64(count); }
  int PendingBits() const { return count; }

 private:
  std::vector<u8>& out;
  u32 acc = 0;
  int count = 0;
};
