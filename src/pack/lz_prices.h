// Prices of LZ items in 1/16 bit, for the price-based parse.
//
// The prices follow the stream format: the main-table symbol of each item,
// the length slot with its extra bits (for explicit matches after the bonus
// bytes of far distances are taken off), the distance slot with its extra
// bits and, for slots above 9, the low four bits through the low-distance
// table; old distances with their own length table; the short matches'
// distance groups; the repeat of the last match as one symbol. Symbol prices
// come from symbol counts (Set): -log2 of each symbol's share in its table,
// which is what a Huffman code of those counts costs give or take a fraction
// of a bit, with a floor count so that a symbol that has not been seen yet
// still has a finite price.
#pragma once

#include <math.h>
#include <string.h>

#include "pack/lz_code_tables.h"
#include "pack/lz_match_finder.h"
#include "platform/base.h"

struct LzPrices {
  static constexpr u32 kScale = 16;  // price units per bit

  // Offsets of the tables in a count array of kTableLengths entries.
  static constexpr u32 kDistAt = kMainSymbols;
  static constexpr u32 kLowAt = kDistAt + kDistSymbols;
  static constexpr u32 kRepLenAt = kLowAt + kLowDistSymbols;

  u32 main[kMainSymbols];
  u32 dist[kDistSymbols];
  u32 low[kLowDistSymbols];
  u32 repLen[kRepLenSymbols];
  // Derived: explicit match length (coded 3..258) and old-distance length
  // (2..257) with their extra bits; short match by distance 1..256.
  u32 longLength[kMaxLzMatch - 1];
  u32 oldLength[kMaxOldDistanceMatch + 1];
  u32 shortDist[257];

  // Prices from symbol counts laid out as the 404 code lengths are.
  void Set(const u32* counts) {
    SetTable(counts, main, kMainSymbols);
    SetTable(counts + kDistAt, dist, kDistSymbols);
    SetTable(counts + kLowAt, low, kLowDistSymbols);
    SetTable(counts + kRepLenAt, repLen, kRepLenSymbols);
    Derive();
  }
  // Prices before any statistics: literals of 8 bits, matches a little
  // dearer, nearer distance slots cheaper.
  void SetDefault() {
    u32 counts[kTableLengths];
    for (u32 i = 0; i < kTableLengths; i++) counts[i] = 1;
    for (u32 i = 0; i < 256; i++) counts[i] = 64;
    for (u32 i = kSymbolOldDistance; i < kMainSymbols; i++) counts[i] = 32;
    for (u32 i = 0; i < kDistSymbols; i++) counts[kDistAt + i] = 64 - i;
    for (u32 i = 0; i < kLowDistSymbols - 1; i++) counts[kLowAt + i] = 8;
    for (u32 i = 0; i < kRepLenSymbols; i++) counts[kRepLenAt + i] = 32 - i;
    Set(counts);
  }

  u32 Literal(u8 b) const { return main[b]; }
  u32 RepeatLast() const { return main[kSymbolRepeatMatch]; }
  u32 Old(int k, u32 length) const { return main[kSymbolOldDistance + k] + oldLength[length]; }
  u32 Short(u32 distance) const { return shortDist[distance]; }
  // The distance part of an explicit match.
  u32 Distance(u32 distance) const {
    const u32 v = distance - 1;
    const u32 slot = lzcode::DistSlotOf(v);
    const u32 b = kDistSlots.extra[slot];
    if (slot <= 9) return dist[slot] + b * kScale;
    return dist[slot] + (b - 4) * kScale + low[(v - kDistSlots.base[slot]) & 15];
  }
  // The length part of an explicit match of `length` bytes at a distance
  // that adds `bonus` bytes.
  u32 Long(u32 length, u32 bonus) const { return longLength[length - bonus]; }

 private:
  static void SetTable(const u32* counts, u32* prices, u32 n) {
    // A floor of a quarter count keeps unseen symbols near the code's limit.
    double total = 0;
    for (u32 i = 0; i < n; i++) total += double(counts[i]) + 0.25;
    for (u32 i = 0; i < n; i++) {
      double bits = log2(total / (double(counts[i]) + 0.25));
      if (bits > 15) bits = 15;
      if (bits < 1) bits = 1;
      prices[i] = u32(bits * kScale + 0.5);
    }
  }
  void Derive() {
    for (u32 c = 0; c < 3; c++) longLength[c] = 0;
    for (u32 c = 3; c <= kMaxLzMatch - 2; c++) {
      const u32 slot = lzcode::LengthSlotOf(c - 3);
      longLength[c] = main[kSymbolMatch + slot] + LengthExtra[slot] * kScale;
    }
    oldLength[0] = oldLength[1] = 0;
    for (u32 l = 2; l <= kMaxOldDistanceMatch; l++) {
      const u32 slot = lzcode::LengthSlotOf(l - 2);
      oldLength[l] = repLen[slot] + LengthExtra[slot] * kScale;
    }
    shortDist[0] = 0;
    for (u32 d = 1; d <= 256; d++) {
      const u32 g = lzcode::ShortDistGroupOf(d - 1);
      shortDist[d] = main[kSymbolShortMatch + g] + ShortDistExtra[g] * kScale;
    }
  }
};
