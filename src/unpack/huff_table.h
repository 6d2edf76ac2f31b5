// Canonical Huffman decoding table built from code lengths.
//
// Codes are assigned in order of length, then of symbol number; a code of
// length L is read as the first L bits of the stream, high bit first. Any set
// of lengths gives a usable table, complete or not: codes outside the assigned
// range decode to symbols[0] (symbol 0 when nothing was assigned there), and a
// table of all-zero lengths decodes everything as symbol 0 with 15 bits.
//
// Decoding looks at the next 16 bits with the lowest one cleared: the code
// length is the smallest L in 1..14 whose left-justified limit is above them,
// else 15. In front of that search sits a lookup on the first kQuickBits bits:
// every prefix whose length is at most kQuickBits is fully decided by those
// bits (the limits of such lengths are multiples of 2^(16 - kQuickBits), or
// clamped to 0xFFFF, which the cleared low bit never reaches), so the lookup
// stores its symbol and length; the other prefixes fall through to the search
// from kQuickBits + 1 on. Both give the same result for every 16-bit value.
#pragma once

#include "platform/base.h"
#include "unpack/bit_reader.h"

class HuffTable {
 public:
  static constexpr u32 kMaxSymbols = 299;
  static constexpr int kQuickBits = 10;

  // n code lengths (n <= kMaxSymbols); only the low four bits of each count,
  // and 0 means the symbol has no code. Allocates nothing.
  void Build(const u8* lengths, u32 n);

  // The symbol whose code starts the 16 bits `bits` (next stream bit highest);
  // `length` receives the number of bits that code takes (1..15).
  u32 Decode(u32 bits, u32& length) const {
    u32 e = quick[bits >> (16 - kQuickBits)];
    if (VAZ_LIKELY(e != 0)) {
      length = e & 15;
      return e >> 4;
    }
    return DecodeLong(bits, length);
  }

  u32 DecodeSymbol(BitReader& reader) const {
    u32 length;
    u32 symbol = Decode(reader.PeekBits16(), length);
    reader.SkipBits(int(length));
    return symbol;
  }

  u32 symbolCount;
  // limits[L]: the left-justified 16-bit bound of the codes of length L
  // (clamped to 0xFFFF); limits[0] = 0.
  u32 limits[16];
  // firstIndex[L]: index in symbols of the first symbol of length L.
  u32 firstIndex[16];
  u16 symbols[kMaxSymbols];
  // symbol << 4 | length for prefixes decided by their first kQuickBits bits,
  // 0 for the others.
  u16 quick[1 << kQuickBits];

 private:
  u32 DecodeLong(u32 bits, u32& length) const;
};
