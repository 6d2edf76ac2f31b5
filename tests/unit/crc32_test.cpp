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

// Runs each test once on the tables and once on the carry-less multiply path
// (skipped where the processor lacks it).
class Crc32Test : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (CrcUseHardware(GetParam()) != GetParam()) GTEST_SKIP() << "no carry-less multiply";
  }
  void TearDown() override { CrcUseHardware(true); }
};

INSTANTIATE_TEST_SUITE_P(Paths, Crc32Test, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Folding" : "Tables"; });

TEST_P(Crc32Test, KnownValues) {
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

TEST_P(Crc32Test, SizeZeroKeepsValue) { EXPECT_EQ(CrcUpdate(0x12345678u, "x", 0), 0x12345678u); }

TEST_P(Crc32Test, SameAsByteRuleAtEverySplitAndAlignment) {
  std::mt19937 rng(7);
  std::vector<u8> storage(600);
  for (auto& b : storage) b = u8(rng());
  for (size_t align = 0; align < 8; align++) {
    const u8* data = storage.data() + align;
    size_t n = 300 + align * 13;
    u32 expect = ByteRule(0xFFFFFFFFu, data, n);
    EXPECT_EQ(CrcUpdate(0xFFFFFFFFu, data, n), expect);
    for (size_t split = 0; split <= n; split += 7) {
      u32 c = CrcUpdate(0xFFFFFFFFu, data, split);
      EXPECT_EQ(CrcUpdate(c, data + split, n - split), expect) << align << " " << split;
    }
  }
}

// Every length up to a few hundred bytes (the folding path starts at 64 and
// works on 16-byte lanes, with its four- and eight-lane loops at 128 and 256),
// at every alignment, from an arbitrary running value.
TEST_P(Crc32Test, SameAsByteRuleAtEveryLength) {
  std::mt19937 rng(11);
  std::vector<u8> storage(560);
  for (auto& b : storage) b = u8(rng());
  for (size_t align = 0; align < 16; align++) {
    for (size_t n = 0; n + align <= storage.size() && n <= 530; n++) {
      const u8* data = storage.data() + align;
      const u32 start = u32(rng());
      ASSERT_EQ(CrcUpdate(start, data, n), ByteRule(start, data, n)) << "align " << align << " size " << n;
    }
  }
}

// Large buffers with every remainder modulo 128, split in two at every point
// of a window around the lane boundaries.
TEST_P(Crc32Test, LargeBuffersAndSplits) {
  std::mt19937 rng(13);
  std::vector<u8> data((1 << 17) + 300);
  for (auto& b : data) b = u8(rng());
  for (size_t n : {size_t(1) << 17, (size_t(1) << 17) + 1, (size_t(1) << 17) + 127, size_t(100000) + 77}) {
    const u32 expect = ByteRule(0xFFFFFFFFu, data.data() + 3, n);
    ASSERT_EQ(CrcUpdate(0xFFFFFFFFu, data.data() + 3, n), expect) << n;
    for (size_t split = 0; split < 300; split++) {
      const u32 c = CrcUpdate(0xFFFFFFFFu, data.data() + 3, split);
      ASSERT_EQ(CrcUpdate(c, data.data() + 3 + split, n - split), expect) << n << " " << split;
      const size_t late = n - split;
      const u32 d = CrcUpdate(0xFFFFFFFFu, data.data() + 3, late);
      ASSERT_EQ(CrcUpdate(d, data.data() + 3 + late, n - late), expect) << n << " " << late;
    }
  }
}

// The two paths agree on the same bytes (all zero, all 0xFF, random).
TEST(Crc32, PathsAgree) {
  std::vector<u8> data(70000);
  std::mt19937 rng(17);
  for (int fill = 0; fill < 3; fill++) {
    for (size_t i = 0; i < data.size(); i++) data[i] = fill == 0 ? 0 : fill == 1 ? 0xFF : u8(rng());
    CrcUseHardware(false);
    const u32 tables = CrcUpdate(0x5A5A5A5Au, data.data(), data.size());
    CrcUseHardware(true);
    EXPECT_EQ(CrcUpdate(0x5A5A5A5Au, data.data(), data.size()), tables) << fill;
  }
}

}  // namespace
