// Bit output, most significant bit first, into a growing byte vector.
//
// The mirror of BitReader: the first bit written becomes bit 7 of the first
// byte. Fields of up to 25 bits go in with one call. Whole 32-bit groups go to
// the vector as they fill; the rest follows at AlignToByte, which the owner
// calls before it uses the bytes.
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
    if (count >= 32) {
      count -= 32;
      u32 w = u32(acc >> count);
      u8 b[4] = {u8(w >> 24), u8(w >> 16), u8(w >> 8), u8(w)};
      out.insert(out.end(), b, b + 4);
    }
  }
  // Pads with zero bits to the next byte boundary.
  void AlignToByte() {
    if (count & 7) PutBits(0, 8 - (count & 7));
    while (count >= 8) {
      count -= 8;
      out.push_back(u8(acc >> count));
    }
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

 private:
  std::vector<u8>& out;
  u64 acc = 0;   // the low `count` bits are pending, count < 32
  int count = 0;
};
