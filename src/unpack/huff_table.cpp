#include "unpack/huff_table.h"

static_assert(HuffTable::kMaxSymbols < (1u << 12), "symbol and length share a 16-bit quick entry");
static_assert(HuffTable::kQuickBits >= 1 && HuffTable::kQuickBits <= 15, "quick lookup width");

void HuffTable::Build(const u8* lengths, u32 n) {
  u32 count[16] = {};
  for (u32 i = 0; i < n; i++) count[lengths[i] & 15]++;
  count[0] = 0;

  for (u32 i = 0; i < n; i++) symbols[i] = 0;

  u32 next[16];
  limits[0] = 0;
  firstIndex[0] = 0;
  next[0] = 0;
  u32 acc = 0;
  for (u32 len = 1; len < 16; len++) {
    acc = 2 * (acc + count[len]);
    u32 limit = acc << (15 - len);
    limits[len] = limit > 0xFFFF ? 0xFFFF : limit;
    firstIndex[len] = firstIndex[len - 1] + count[len - 1];
    next[len] = firstIndex[len];
  }
  // A length byte whose low four bits are 0 has no code, like a 0 byte.
  for (u32 i = 0; i < n; i++) {
    u32 len = lengths[i] & 15;
    if (len != 0) symbols[next[len]++] = u16(i);
  }
  symbolCount = n;

  // Quick entries. The 16-bit values of length L form the range
  // [limits[L-1], limits[L]); a clamped upper limit covers every value, since
  // the cleared low bit keeps them below 0xFFFF. Lower limits of a range that
  // exists are multiples of 2^(16-L), so the index offset depends only on the
  // first L bits.
  constexpr u32 kShift = 16 - kQuickBits;
  u32 prefix = 0;
  for (u32 len = 1; len <= u32(kQuickBits); len++) {
    u32 lo = limits[len - 1];
    u32 hi = limits[len] == 0xFFFF ? 0x10000 : limits[len];
    if (hi <= lo) continue;
    u32 end = hi >> kShift;
    for (; prefix < end; prefix++) {
      u32 i = firstIndex[len] + (((prefix << kShift) - lo) >> (16 - len));
      if (i >= n) i = 0;
      quick[prefix] = u16(symbols[i] << 4 | len);
    }
  }
  for (; prefix < (1u << kQuickBits); prefix++) quick[prefix] = 0;
}

u32 HuffTable::DecodeLong(u32 bits, u32& length) const {
  u32 b = bits & 0xFFFE;
  u32 len = kQuickBits + 1;
  while (len < 15 && b >= limits[len]) len++;
  length = len;
  u32 i = firstIndex[len] + ((b - limits[len - 1]) >> (16 - len));
  if (i >= symbolCount) i = 0;
  return symbols[i];
}
