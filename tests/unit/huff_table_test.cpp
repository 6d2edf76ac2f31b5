#include "unpack/huff_table.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "support/bit_writer.h"

namespace {

// The table rules written out plainly: limits from the running code value,
// a linear search for the smallest length, the index rule with its fallback.
struct PlainTable {
  explicit PlainTable(const std::vector<uint8_t>& lengths) : n(uint32_t(lengths.size())), symbols(n, 0) {
    uint32_t count[16] = {};
    for (uint8_t l : lengths) count[l & 15]++;
    count[0] = 0;
    uint32_t next[16] = {};
    uint32_t acc = 0;
    for (int L = 1; L < 16; L++) {
      acc = 2 * (acc + count[L]);
      limits[L] = std::min<uint32_t>(acc << (15 - L), 0xFFFF);
      first[L] = first[L - 1] + count[L - 1];
      next[L] = first[L];
    }
    for (uint32_t i = 0; i < n; i++)
      if (lengths[i] & 15) symbols[next[lengths[i] & 15]++] = i;
  }
  uint32_t Decode(uint32_t peek, uint32_t& length) const {
    uint32_t b = peek & 0xFFFE;
    uint32_t L = 15;
    for (uint32_t k = 1; k <= 14; k++) {
      if (b < limits[k]) {
        L = k;
        break;
      }
    }
    length = L;
    uint32_t i = first[L] + ((b - limits[L - 1]) >> (16 - L));
    if (i >= n) i = 0;
    return symbols[i];
  }
  uint32_t n;
  uint32_t limits[16] = {};
  uint32_t first[16] = {};
  std::vector<uint32_t> symbols;
};

std::vector<std::vector<uint8_t>> LengthSets() {
  std::vector<std::vector<uint8_t>> sets;
  sets.push_back(std::vector<uint8_t>(20, 0));                  // all zero
  sets.push_back({1, 1});                                       // complete, limits[1] clamped
  sets.push_back({0, 0, 1, 0});                                 // one code of length 1
  sets.push_back({0, 0, 0, 15});                                // one code of length 15
  sets.push_back({2, 2, 2, 2, 2});                              // over-subscribed
  sets.push_back({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15});  // complete chain
  sets.push_back({0x1F, 0x12, 0x21, 0x1F, 3});                  // only the low four bits count
  sets.push_back({12, 12, 11, 13, 14, 15, 15, 11});             // only long codes, incomplete
  sets.push_back({10, 10, 10, 10, 11, 11, 11, 12, 12});         // codes straddling the lookup width
  std::vector<uint8_t> flat(299, 9);                            // over-subscribed, symbolCount 299
  sets.push_back(flat);
  std::mt19937 rng(1234);
  for (int k = 0; k < 24; k++) {
    size_t n = (k % 5 == 0) ? 299 : (k % 5 == 1) ? 60 : (k % 5 == 2) ? 17 : (k % 5 == 3) ? 28 : 20;
    std::vector<uint8_t> l(n);
    int maxLen = 1 + int(rng() % 15);
    for (auto& x : l) x = uint8_t(rng() % 3 == 0 ? 0 : 1 + rng() % maxLen);
    sets.push_back(l);
  }
  return sets;
}

TEST(HuffTable, LookupMatchesPlainRuleForEveryPeek) {
  for (const auto& lengths : LengthSets()) {
    HuffTable t;
    t.Build(lengths.data(), uint32_t(lengths.size()));
    PlainTable plain(lengths);
    for (uint32_t peek = 0; peek < 0x10000; peek++) {
      uint32_t la, lb;
      uint32_t a = t.Decode(peek, la);
      uint32_t b = plain.Decode(peek, lb);
      ASSERT_EQ(a, b) << "peek " << peek << " set size " << lengths.size();
      ASSERT_EQ(la, lb) << "peek " << peek << " set size " << lengths.size();
    }
  }
}

TEST(HuffTable, DecodeSymbolConsumesTheCodeFromTheReader) {
  HuffTable t;
  const std::vector<uint8_t> lengths = {3, 0, 2, 3, 2, 12, 12, 4};
  t.Build(lengths.data(), uint32_t(lengths.size()));
  PlainTable plain(lengths);
  BitReader r;
  for (uint32_t peek = 0; peek < 0x10000; peek += 7) {
    for (int start = 0; start < 8; start++) {
      // Place the 16 bits at bit offset `start` of the reader.
      uint32_t v = peek << (8 - start);
      r.buffer[0] = uint8_t(v >> 16);
      r.buffer[1] = uint8_t(v >> 8);
      r.buffer[2] = uint8_t(v);
      r.bytePos = 0;
      r.bitPos = start;
      uint32_t len;
      uint32_t want = plain.Decode(peek, len);
      ASSERT_EQ(t.DecodeSymbol(r), want);
      ASSERT_EQ(r.bytePos * 8 + r.bitPos, int(start + len));
    }
  }
}

TEST(HuffTable, CanonicalCodesOfACompleteSetDecodeToTheirSymbols) {
  const std::vector<uint8_t> lengths = {2, 0, 1, 3, 4, 5, 6, 7, 0, 8, 9, 10, 11, 12, 13, 14, 15, 15};
  Codebook cb(lengths);
  HuffTable t;
  t.Build(lengths.data(), uint32_t(lengths.size()));
  for (uint32_t s = 0; s < lengths.size(); s++) {
    if (lengths[s] == 0) continue;
    for (uint32_t tail : {0u, 0xFFFFu, 0x5555u}) {
      uint32_t peek = ((cb.code[s] << (16 - lengths[s])) | (tail >> lengths[s])) & 0xFFFF;
      uint32_t len;
      EXPECT_EQ(t.Decode(peek, len), s);
      EXPECT_EQ(len, lengths[s]);
    }
  }
}

TEST(HuffTable, EdgeCases) {
  HuffTable t;
  uint32_t len;
  // All zero: symbol 0 with 15 bits for any input.
  const uint8_t zeros[17] = {};
  t.Build(zeros, 17);
  for (uint32_t peek : {0u, 0x1234u, 0xFFFFu}) {
    EXPECT_EQ(t.Decode(peek, len), 0u);
    EXPECT_EQ(len, 15u);
  }
  // Two codes of length 1: the first bit picks the symbol.
  const uint8_t two[3] = {0, 1, 1};
  t.Build(two, 3);
  EXPECT_EQ(t.limits[1], 0xFFFFu);
  EXPECT_EQ(t.Decode(0x0000, len), 1u);
  EXPECT_EQ(len, 1u);
  EXPECT_EQ(t.Decode(0xFFFF, len), 2u);
  EXPECT_EQ(len, 1u);
  // A length byte 0x1F is length 15.
  const uint8_t high[2] = {0x1F, 0};
  t.Build(high, 2);
  EXPECT_EQ(t.Decode(0x0000, len), 0u);
  EXPECT_EQ(len, 15u);
  // Outside an incomplete code: symbols[0] (here symbol 2, the only code).
  const uint8_t one[4] = {0, 0, 1, 0};
  t.Build(one, 4);
  EXPECT_EQ(t.Decode(0x0000, len), 2u);
  EXPECT_EQ(len, 1u);
  EXPECT_EQ(t.Decode(0x8000, len), 0u);  // index 1: assigned nowhere, reads 0
  EXPECT_EQ(len, 15u);
}

}  // namespace
