// Inverse lookups of the LZ code tables: from a distance or length to its slot.
#pragma once

#include "platform/base.h"
#include "unpack/lz_tables.h"

namespace lzcode {

constexpr int kMaxCodeLength = 15;

// Slot of a distance value v = distance - 1 (0 <= v < 4 MiB).
inline u32 DistSlotOf(u32 v) {
  if (v < 4) return v;
  if (v < 0x20000) {
    u32 top = u32(31 - __builtin_clz(v));  // 2..16
    return 2 * top + ((v >> (top - 1)) & 1);
  }
  if (v < 0x100000) return 34 + ((v - 0x20000) >> 16);
  return 48 + ((v - 0x100000) >> 18);
}

// Slot of a match length value v = length - base offset (0..255).
inline u32 LengthSlotOf(u32 v) {
  if (v < 8) return v;
  u32 top = u32(31 - __builtin_clz(v));  // 3..7
  return 4 * top - 4 + ((v >> (top - 2)) & 3);
}

// Group of a short-match distance value v = distance - 1 (0..255).
inline u32 ShortDistGroupOf(u32 v) {
  u32 g = 7;
  while (ShortDistBase[g] > v) g--;
  return g;
}

}  // namespace lzcode
