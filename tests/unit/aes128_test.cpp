/*
 * Checks AES-128 decryption against standard vectors and against the matching encryption, once on
 * the portable path and once on the hardware path. The bool parameter picks the path: SetUp
 * switches to it and TearDown switches back to hardware. Decryption works in place on a
 * CryptContext and encryption on an AesEncryptor, and both carry a chaining block from call to
 * call. A buffer may therefore be processed in pieces, but a new run over the same data needs a
 * freshly initialised context.
 */
#include "crypto/aes128.h"

#include <gtest/gtest.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Runs each test on the table-driven decryption and on AES-NI (skipped where
// the processor lacks it).
class AesTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // The call answers with the path now in use, so asking for true and getting false means the
    // processor has no AES instructions.
    if (AesUseHardware(GetParam()) != GetParam()) GTEST_SKIP() << "no AES-NI";
  }
  // The choice outlives the test object, so without this a portable run would leave later tests on
  // the table path.
  void TearDown() override { AesUseHardware(true); }
};

// Two digits make one byte, so "2b7e" gives 0x2B and 0x7E; a lone last digit is dropped.
std::vector<u8> FromHex(const char* hex) {
  std::vector<u8> out;
  for (size_t i = 0; hex[i] != 0 && hex[i + 1] != 0; i += 2)
    out.push_back(u8(std::stoi(std::string(hex + i, 2), nullptr, 16)));
  return out;
}

// Takes the low eight bits of each generator output; the standard fixes mt19937's sequence, so a
// seed gives the same bytes on every platform.
std::vector<u8> RandomBytes(size_t n, u32 seed) {
  std::mt19937 rng(seed);
  std::vector<u8> v(n);
  for (auto& b : v) b = u8(rng());
  return v;
}

// With a zero IV the first CBC block is the bare block cipher, so CBC decryption can be compared
// with single-block vectors.
const u8 kZeroIv[16] = {};

// Single blocks: FIPS-197 appendix C.1 and appendix B.
TEST_P(AesTest, Fips197Blocks) {
  static const struct {
    const char* key;
    const char* plain;
    const char* cipher;
  } kCases[] = {
      {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
       "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
       "3925841d02dc09fbdc118597196a0b32"},
  };
  for (const auto& c : kCases) {
    const std::vector<u8> key = FromHex(c.key), plain = FromHex(c.plain), cipher = FromHex(c.cipher);
    CryptContext ctx;
    AesInit(ctx, key.data(), kZeroIv);
    std::vector<u8> data = cipher;
    EXPECT_EQ(AesCbcDecrypt(ctx, data.data(), 16), 16);
    EXPECT_EQ(data, plain) << c.key;

    AesEncryptor enc;
    AesEncryptInit(enc, key.data(), kZeroIv);
    u8 out[16];
    AesEncryptBlock(enc, plain.data(), out);
    EXPECT_EQ(std::vector<u8>(out, out + 16), cipher) << c.key;
  }
}

// NIST SP 800-38A, F.2.1 and F.2.2: four chained blocks.
TEST_P(AesTest, CbcExampleVectors) {
  const std::vector<u8> key = FromHex("2b7e151628aed2a6abf7158809cf4f3c");
  const std::vector<u8> iv = FromHex("000102030405060708090a0b0c0d0e0f");
  const std::vector<u8> plain = FromHex(
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
      "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
  const std::vector<u8> cipher = FromHex(
      "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
      "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7");

  std::vector<u8> data = plain;
  AesEncryptor enc;
  AesEncryptInit(enc, key.data(), iv.data());
  EXPECT_EQ(AesCbcEncrypt(enc, data.data(), data.size()), 64u);
  EXPECT_EQ(data, cipher);
  // The chaining block ends as the last cipher block, which is what the next call has to mix into
  // its first block.
  EXPECT_EQ(std::vector<u8>(enc.chain, enc.chain + 16), std::vector<u8>(cipher.end() - 16, cipher.end()));

  CryptContext ctx;
  AesInit(ctx, key.data(), iv.data());
  EXPECT_EQ(ctx.DecryptBlocks(data.data(), data.size()), 64u);
  EXPECT_EQ(data, plain);
  // Decryption overwrote the cipher text in place, so the last cipher block must have been saved
  // before it was replaced.
  EXPECT_EQ(std::vector<u8>(ctx.chain, ctx.chain + 16), std::vector<u8>(cipher.end() - 16, cipher.end()));
}

TEST_P(AesTest, OnlyWholeBlocksAreDecrypted) {
  const std::vector<u8> key = RandomBytes(16, 1), iv = RandomBytes(16, 2);
  const std::vector<u8> original = RandomBytes(20, 3);
  std::vector<u8> data = original;
  CryptContext ctx;
  AesInit(ctx, key.data(), iv.data());
  // Twenty bytes hold one whole block and four spare bytes: 16 are decrypted and the last four
  // stay untouched.
  EXPECT_EQ(AesCbcDecrypt(ctx, data.data(), 20), 16);
  EXPECT_NE(std::vector<u8>(data.begin(), data.begin() + 16),
            std::vector<u8>(original.begin(), original.begin() + 16));
  EXPECT_EQ(std::vector<u8>(data.begin() + 16, data.end()),
            std::vector<u8>(original.begin() + 16, original.end()));

  // Nothing to do: the chaining block stays as it is.
  u8 chain[16];
  memcpy(chain, ctx.chain, 16);
  EXPECT_EQ(AesCbcDecrypt(ctx, nullptr, 32), 0);
  EXPECT_EQ(AesCbcDecrypt(ctx, data.data(), 0), 0);
  EXPECT_EQ(AesCbcDecrypt(ctx, data.data(), -16), 0);
  EXPECT_EQ(AesCbcDecrypt(ctx, data.data(), 15), 0);
  EXPECT_EQ(memcmp(chain, ctx.chain, 16), 0);
}

// Long buffers (beyond the widest interleave), pieces of whole blocks, and the
// round trip through the encryption.
TEST_P(AesTest, PiecesAndRoundTrips) {
  std::mt19937 rng(5);
  for (int round = 0; round < 20; round++) {
    const std::vector<u8> key = RandomBytes(16, rng()), iv = RandomBytes(16, rng());
    const size_t blocks = 1 + rng() % 80;
    const std::vector<u8> plain = RandomBytes(blocks * 16, rng());

    std::vector<u8> cipher = plain;
    AesEncryptor enc;
    AesEncryptInit(enc, key.data(), iv.data());
    // Encrypted in two pieces: the chaining block carries over.
    const size_t cut = 16 * (rng() % (blocks + 1));
    AesCbcEncrypt(enc, cipher.data(), cut);
    AesCbcEncrypt(enc, cipher.data() + cut, cipher.size() - cut);

    std::vector<u8> whole = cipher;
    CryptContext ctx;
    AesInit(ctx, key.data(), iv.data());
    ctx.DecryptBlocks(whole.data(), whole.size());
    EXPECT_EQ(whole, plain) << round;

    std::vector<u8> pieces = cipher;
    // The first context's chain has moved to the end of the data, so the second pass starts from
    // the IV with its own.
    CryptContext ctx2;
    AesInit(ctx2, key.data(), iv.data());
    for (size_t pos = 0; pos < pieces.size();) {
      // Takes 1 to 12 blocks, capped at the rest; the total is a multiple of 16, so the last piece
      // is whole blocks too.
      const size_t n = std::min(pieces.size() - pos, 16 * (1 + rng() % 12));
      EXPECT_EQ(AesCbcDecrypt(ctx2, pieces.data() + pos, i32(n)), i32(n));
      pos += n;
    }
    EXPECT_EQ(pieces, plain) << round;

  }
}

INSTANTIATE_TEST_SUITE_P(Paths, AesTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Hardware" : "Portable";
                         });

}  // namespace
