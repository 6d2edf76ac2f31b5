/*
 * SHA-1 digests are compared with known values and with each other across both transforms,
 * different splits of the input and both settings of handsOff. With handsOff true the input buffer
 * must stay as it was; with false, blocks transformed directly in the caller's buffer are
 * overwritten with the end of their message schedule, and the tests pin down exactly which bytes
 * change. The choice of transform is a process-wide switch, so the fixture sets it before each
 * test and puts it back afterwards.
 */
#include "crypto/sha1.h"

#include <gtest/gtest.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Runs each test once on the portable transform and once on the hardware one
// (skipped where the processor lacks it).
class Sha1Test : public ::testing::TestWithParam<bool> {
 protected:
  // Sha1UseHardware returns the setting that took effect, so a mismatch means the hardware
  // transform was asked for and is not there. Skipping here keeps the test body from running.
  void SetUp() override {
    if (Sha1UseHardware(GetParam()) != GetParam()) GTEST_SKIP() << "no SHA extensions";
  }
  void TearDown() override { Sha1UseHardware(true); }
};

std::string Hex(const u32 d[5]) {
  char buf[48];
  // Five words of eight digits with leading zeros make 40 characters, which fit with the
  // terminator.
  snprintf(buf, sizeof(buf), "%08x%08x%08x%08x%08x", d[0], d[1], d[2], d[3], d[4]);
  return buf;
}

// The data comes in by value because the in-place mode overwrites it; callers can hash the same
// input again. The pieces must not add up to more than the data, or the length of the rest would
// wrap around.
std::string HashPieces(std::vector<u8> data, const std::vector<size_t>& pieces, bool handsOff) {
  Sha1Context ctx;
  Sha1Init(ctx);
  size_t pos = 0;
  for (size_t n : pieces) {
    Sha1Update(ctx, data.data() + pos, u32(n), handsOff);
    pos += n;
  }
  // The rest may be the whole input, when there are no pieces, or zero bytes.
  Sha1Update(ctx, data.data() + pos, u32(data.size() - pos), handsOff);
  u32 d[5];
  Sha1Final(ctx, d, handsOff);
  return Hex(d);
}

// The message schedule of one block, computed the textbook way (80 words).
std::vector<u32> Schedule(const u8* block) {
  std::vector<u32> w(80);
  for (int t = 0; t < 16; t++)
    w[t] = u32(block[4 * t]) << 24 | u32(block[4 * t + 1]) << 16 | u32(block[4 * t + 2]) << 8 |
           block[4 * t + 3];
  // Each word is the XOR of four earlier ones, rotated left by one bit.
  for (int t = 16; t < 80; t++) {
    u32 x = w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16];
    w[t] = (x << 1) | (x >> 31);
  }
  return w;
}

// What the in-place mode leaves in a directly transformed block: W64..W79 in
// host order.
std::vector<u8> ScheduleTail(const u8* block) {
  std::vector<u32> w = Schedule(block);
  std::vector<u8> out(64);
  // A schedule kept in sixteen words puts word t at t mod 16, so W64 lands on the first word of
  // the block and W79 on the last.
  memcpy(out.data(), &w[64], 64);
  return out;
}

TEST_P(Sha1Test, KnownVectorsInBothModes) {
  static const struct {
    std::string in;
    const char* digest;
  } kCases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlm"
       "nopqrsmnopqrstnopqrstu",
       "a49b2446a02c645bf419f995b67091253a04a259"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const auto& c : kCases) {
    std::vector<u8> data(c.in.begin(), c.in.end());
    for (bool handsOff : {true, false}) {
      EXPECT_EQ(HashPieces(data, {}, handsOff), c.digest) << c.in.size() << " " << handsOff;
      // Uneven pieces: internal buffering, direct blocks and tails all mix.
      std::vector<size_t> pieces;
      // The sizes run 1, 12, 89, 28, 201 and so on, returning to 1 after twelve steps without ever
      // being 0. For "abc" only the 1 fits and the other two bytes go into the closing update.
      for (size_t pos = 0, n = 1; pos + n <= data.size(); pos += n, n = (n * 7 + 5) % 300)
        pieces.push_back(n);
      EXPECT_EQ(HashPieces(data, pieces, handsOff), c.digest) << c.in.size() << " " << handsOff;
    }
  }
}

TEST_P(Sha1Test, AnySplitGivesTheSameHash) {
  // The fixed seed makes a failing round repeatable.
  std::mt19937 rng(11);
  for (int round = 0; round < 40; round++) {
    std::vector<u8> data(rng() % 700);
    for (auto& b : data) b = u8(rng());
    const std::string whole = HashPieces(data, {}, true);
    // The split may fall on either end, which makes one of the two updates empty.
    const size_t split = data.empty() ? 0 : rng() % (data.size() + 1);
    EXPECT_EQ(HashPieces(data, {split}, true), whole);
    EXPECT_EQ(HashPieces(data, {split}, false), whole);
  }
}

TEST_P(Sha1Test, InPlaceModeLeavesTheScheduleInDirectBlocks) {
  std::vector<u8> original(200);
  for (size_t i = 0; i < original.size(); i++) original[i] = u8(i * 37 + 11);

  std::vector<u8> kept = original;
  Sha1Context ctx;
  Sha1Init(ctx);
  Sha1Update(ctx, kept.data(), 200, true);
  u32 handsOffDigest[5];
  Sha1Final(ctx, handsOffDigest, true);
  EXPECT_EQ(kept, original);

  std::vector<u8> written = original;
  // The same context serves again after Sha1Final once it is initialised anew.
  Sha1Init(ctx);
  Sha1Update(ctx, written.data(), 200, false);
  u32 inPlaceDigest[5];
  Sha1Final(ctx, inPlaceDigest, false);
  EXPECT_EQ(Hex(inPlaceDigest), Hex(handsOffDigest));

  // Bytes 0..63 went through the internal block, 64..191 were transformed where
  // they lie, 192..199 wait in the internal block.
  EXPECT_TRUE(std::equal(written.begin(), written.begin() + 64, original.begin()));
  // The expected bytes come from the original, since the written copy no longer holds the message.
  EXPECT_EQ(std::vector<u8>(written.begin() + 64, written.begin() + 128),
            ScheduleTail(&original[64]));
  EXPECT_EQ(std::vector<u8>(written.begin() + 128, written.begin() + 192),
            ScheduleTail(&original[128]));
  EXPECT_TRUE(std::equal(written.begin() + 192, written.end(), original.begin() + 192));
}

TEST_P(Sha1Test, BytesThatCompleteTheInternalBlockStayUnchanged) {
  u8 head[10];
  for (int i = 0; i < 10; i++) head[i] = u8(0xA0 + i);
  // Ten bytes are already waiting, so 54 complete the internal block, the next 64 are transformed
  // directly and 5 are left over. The direct block starts at offset 54, which is not a multiple of
  // four.
  std::vector<u8> original(54 + 64 + 5);
  for (size_t i = 0; i < original.size(); i++) original[i] = u8(i ^ 0x5C);
  std::vector<u8> data = original;

  Sha1Context ctx;
  Sha1Init(ctx);
  Sha1Update(ctx, head, 10, false);
  Sha1Update(ctx, data.data(), u32(data.size()), false);
  for (int i = 0; i < 10; i++) EXPECT_EQ(head[i], u8(0xA0 + i));
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 54, original.begin()));
  EXPECT_EQ(std::vector<u8>(data.begin() + 54, data.begin() + 118), ScheduleTail(&original[54]));
  EXPECT_TRUE(std::equal(data.begin() + 118, data.end(), original.begin() + 118));
}

INSTANTIATE_TEST_SUITE_P(Paths, Sha1Test, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Hardware" : "Portable";
                         });

}  // namespace
