/*
 * Checks Crc32 and CrcUpdate against well-known values and a bit-by-bit reference. CrcUpdate
 * carries a running value between calls, so a buffer fed in two pieces must end on the same value
 * as one pass.
 */
#include "crypto/crc32.h"

#include <gtest/gtest.h>
#include <string.h>

#include <random>
#include <vector>

namespace {

// Works on the raw running value, with no inversion at either end, so the caller supplies the
// 0xFFFFFFFF start value.
u32 ByteRule(u32 crc, const u8* p, size_t n) {
  for (size_t i = 0; i < n; i++) {
    u32 c = (crc ^ p[i]) & 0xFF;
    for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    crc = (crc >> 8) ^ c;
  }
  return crc;
}

TEST(Crc32, KnownValues) {
  static const struct {
    const char* in;
    u32 crc;
  } kCases[] = {
      {"", 0x00000000},
      {"a", 0xE8B7BE43},
      {"123456789", 0xCBF43926},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339},
  };
  for (const auto& c : kCases) EXPECT_EQ(Crc32(c.in, strlen(c.in)), c.crc) << c.in;
}

TEST(Crc32, SizeZeroKeepsValue) { EXPECT_EQ(CrcUpdate(0x12345678u, "x", 0), 0x12345678u); }

TEST(Crc32, SameAsByteRuleAtEverySplitAndAlignment) {
  std::mt19937 rng(7);
  std::vector<u8> storage(600);
  for (auto& b : storage) b = u8(rng());
  for (size_t align = 0; align < 8; align++) {
    const u8* data = storage.data() + align;
    size_t n = 300 + align * 13;
    u32 expect = ByteRule(0xFFFFFFFFu, data, n);
    EXPECT_EQ(CrcUpdate(0xFFFFFFFFu, data, n), expect);
    // As 7 and 8 share no factor, the first piece's length takes every remainder modulo 8.
    for (size_t split = 0; split <= n; split += 7) {
      u32 c = CrcUpdate(0xFFFFFFFFu, data, split);
      EXPECT_EQ(CrcUpdate(c, data + split, n - split), expect) << align << " " << split;
    }
  }
}

}  // namespace
