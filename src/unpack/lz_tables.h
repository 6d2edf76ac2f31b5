// Constant tables and sizes of the LZ block format, shared by the decoder and
// the encoder.
//
// Main-table symbols: 0-255 literals, 256 end of block, 257 filter record,
// 258 repeat of the last match, 259-262 match with one of the four recent
// distances, 263-270 short match (length 2), 271-298 match with a length slot
// and a distance slot. The four code-length sets travel as one run of 404
// lengths in the order main, distance, low distance, repeat length.
#pragma once

#include "platform/base.h"

constexpr u32 kWindowSize = 0x400000;
constexpr u32 kWindowMask = kWindowSize - 1;

constexpr u32 kMainSymbols = 299;
constexpr u32 kDistSymbols = 60;
constexpr u32 kLowDistSymbols = 17;
constexpr u32 kRepLenSymbols = 28;
constexpr u32 kLevelSymbols = 20;
constexpr u32 kTableLengths = kMainSymbols + kDistSymbols + kLowDistSymbols + kRepLenSymbols;  // 404

constexpr u32 kSymbolEndOfBlock = 256;
constexpr u32 kSymbolFilter = 257;
constexpr u32 kSymbolRepeatMatch = 258;
constexpr u32 kSymbolOldDistance = 259;  // 259-262
constexpr u32 kSymbolShortMatch = 263;   // 263-270
constexpr u32 kSymbolMatch = 271;        // 271-298

// The low-distance symbol that reuses the last low bits for this distance and
// the next 15 that need low bits.
constexpr u32 kLowDistRepeat = 16;
constexpr u32 kLowDistRepeatCount = 15;

// Longest LZ match: length slot 27 with all extra bits, plus the two bonus
// bytes of far distances.
constexpr u32 kMaxLzMatch = 260;
// Longest match with one of the four recent distances (symbols 259-262): its
// length slot 27 with all extra bits, without bonus bytes.
constexpr u32 kMaxOldDistanceMatch = 257;
// Longest copy of a PPM block (escape code 4: the length byte plus 32).
constexpr u32 kMaxPpmMatch = 255 + 32;

// Distances from these values on make a match one byte longer each.
constexpr u32 kLengthBonusDistance1 = 0x2000;
constexpr u32 kLengthBonusDistance2 = 0x40000;

// Length slots (for 271-298 the length is base + 3, for 259-262 base + 2,
// each plus the slot's extra bits).
inline constexpr u8 LengthBase[28] = {0,  1,  2,  3,  4,  5,  6,   7,   8,   10,  12,  14,  16,  20,
                                      24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
inline constexpr u8 LengthExtra[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                       2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};

// Short matches 263-270: distance = base + 1 + extra bits.
inline constexpr u8 ShortDistBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
inline constexpr u8 ShortDistExtra[8] = {2, 2, 3, 4, 5, 6, 6, 6};

// How many distance slots have 0, 1, ..., 18 extra bits.
inline constexpr u8 DistSlotCounts[19] = {4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 14, 0, 12};

struct DistSlotTables {
  u32 base[kDistSymbols];
  u8 extra[kDistSymbols];
};

// Slot bases: each slot starts where the previous one ends (previous base plus
// 2 to the power of its extra-bit count). Distance = base + 1 + extra bits.
constexpr DistSlotTables MakeDistSlotTables() {
  DistSlotTables t{};
  u32 slot = 0;
  u32 base = 0;
  for (u32 bits = 0; bits < 19; bits++) {
    for (u32 k = 0; k < DistSlotCounts[bits]; k++) {
      t.base[slot] = base;
      t.extra[slot] = u8(bits);
      base += 1u << bits;
      slot++;
    }
  }
  return t;
}

inline constexpr DistSlotTables kDistSlots = MakeDistSlotTables();
inline constexpr const u32 (&DistBase)[kDistSymbols] = kDistSlots.base;
inline constexpr const u8 (&DistExtra)[kDistSymbols] = kDistSlots.extra;

static_assert(kDistSlots.base[kDistSymbols - 1] + (1u << kDistSlots.extra[kDistSymbols - 1]) == kWindowSize,
              "the last distance slot ends at the window size");
static_assert(kDistSlots.base[10] == 32 && kDistSlots.extra[10] == 4, "slot 10");
static_assert(kDistSlots.base[32] == 0x10000 && kDistSlots.extra[32] == 15, "slot 32");
static_assert(kDistSlots.base[34] == 0x20000 && kDistSlots.base[48] == 0x100000, "slots 34 and 48");
static_assert(LengthBase[27] + 3 + 31 + 2 == kMaxLzMatch, "longest LZ match");
static_assert(LengthBase[27] + 2 + 31 == kMaxOldDistanceMatch, "longest match with a recent distance");
