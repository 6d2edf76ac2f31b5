// The length and distance codes of the LZ stream, as the encoder needs them.
//
// Length symbols 271..298 and the repeat-length table share one set of
// (base, extra bits) pairs; the short-match symbols 263..270 have their own
// distance groups; the 60 distance slots cover the whole 4 MiB window.
#pragma once

#include "platform/base.h"

namespace lzcode {

constexpr u32 kWindowSize = 0x400000;
constexpr u32 kWindowMask = kWindowSize - 1;

constexpr int kMainSymbols = 299;
constexpr int kDistSymbols = 60;
constexpr int kLowDistSymbols = 17;
constexpr int kRepLenSymbols = 28;
constexpr int kLevelSymbols = 20;
constexpr int kTableLengths = kMainSymbols + kDistSymbols + kLowDistSymbols + kRepLenSymbols;  // 404
constexpr int kMaxCodeLength = 15;

constexpr u16 kSymEndBlock = 256;
constexpr u16 kSymFilter = 257;
constexpr u16 kSymRepeatLast = 258;
constexpr u16 kSymOldDist = 259;    // 259..262
constexpr u16 kSymShortMatch = 263; // 263..270
constexpr u16 kSymMatch = 271;      // 271..298

constexpr u8 kLengthBase[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,   10,  12,  14,  16,  20,
                                24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
constexpr u8 kLengthExtra[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
constexpr u8 kShortDistBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
constexpr u8 kShortDistExtra[8] = {2, 2, 3, 4, 5, 6, 6, 6};

// Distance slots: for each extra-bit count b = 0..18, kDistSlotCounts[b] slots.
constexpr u8 kDistSlotCounts[19] = {4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 14, 0, 12};

struct DistSlots {
  u32 base[kDistSymbols];
  u8 extra[kDistSymbols];
};

constexpr DistSlots MakeDistSlots() {
  DistSlots t{};
  int slot = 0;
  u32 base = 0;
  for (int b = 0; b < 19; b++) {
    for (int k = 0; k < kDistSlotCounts[b]; k++) {
      t.base[slot] = base;
      t.extra[slot] = u8(b);
      base += u32(1) << b;
      slot++;
    }
  }
  return t;
}

constexpr DistSlots kDistSlots = MakeDistSlots();
static_assert(kDistSlots.base[59] + (u32(1) << kDistSlots.extra[59]) == kWindowSize,
              "the last distance slot ends at the window size");
static_assert(kDistSlots.base[10] == 32 && kDistSlots.extra[10] == 4, "slot 10");
static_assert(kDistSlots.base[32] == 0x10000 && kDistSlots.extra[32] == 15, "slot 32");

// Slot of a distance value v = distance - 1 (0 <= v < 4 MiB).
inline int DistSlotOf(u32 v) {
  if (v < 4) return int(v);
  if (v < 0x20000) {
    int top = 31 - __builtin_clz(v);      // 2..16
    return 2 * top + int((v >> (top - 1)) & 1);
  }
  if (v < 0x100000) return 34 + int((v - 0x20000) >> 16);
  return 48 + int((v - 0x100000) >> 18);
}

// Slot of a match length value v = length - base offset (0..255).
inline int LengthSlotOf(u32 v) {
  if (v < 8) return int(v);
  int top = 31 - __builtin_clz(v);        // 3..7
  return 4 * top - 4 + int((v >> (top - 2)) & 3);
}

// Group of a short-match distance value v = distance - 1 (0..255).
inline int ShortDistGroupOf(u32 v) {
  int g = 7;
  while (kShortDistBase[g] > v) g--;
  return g;
}

}  // namespace lzcode
