#include "crypto/key_derivation.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "crypto/sha1.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

std::string Hex(const u8* p, size_t n) {
  std::string s;
  char buf[3];
  for (size_t i = 0; i < n; i++) {
    snprintf(buf, sizeof(buf), "%02x", p[i]);
    s += buf;
  }
  return s;
}

const u8 kSalt[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
// Its 39 characters become 78 bytes as 16-bit units, 86 with the salt. That is long enough for a
// whole 64-byte block to come straight from the input, which the in-place cases need.
const char kLongPassword[] = "Correct horse battery staple, 40 chars!";

// A plain model of the derivation, written from the rules: bytes are buffered
// in a 64-byte block; with in-place hashing each whole block taken straight
// from the input is replaced by W64..W79 of its schedule (host order).
struct ModelSha1 {
  u32 h[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
  u64 length = 0;
  u8 block[64];

  static u32 Rol(u32 x, int n) { return (x << n) | (x >> (32 - n)); }
  // Hashes one block and updates h. With inPlace set, p is also written to, so the caller's bytes
  // are different afterwards.
  void Transform(u8* p, bool inPlace) {
    u32 w[16];
    for (int t = 0; t < 16; t++)
      w[t] = u32(p[4 * t]) << 24 | u32(p[4 * t + 1]) << 16 | u32(p[4 * t + 2]) << 8 | p[4 * t + 3];
    u32 a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int t = 0; t < 80; t++) {
      // Sixteen words serve as a ring: modulo 16, the offsets 13, 8, 2 and 0 reach the words 3, 8,
      // 14 and 16 steps back. After step 79 the ring therefore holds W64 to W79, which the
      // in-place copy below relies on.
      if (t >= 16) w[t % 16] = Rol(w[(t + 13) % 16] ^ w[(t + 8) % 16] ^ w[(t + 2) % 16] ^ w[t % 16], 1);
      u32 f, k;
      if (t < 20) f = (b & c) | (~b & d), k = 0x5A827999u;
      else if (t < 40) f = b ^ c ^ d, k = 0x6ED9EBA1u;
      else if (t < 60) f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDCu;
      else f = b ^ c ^ d, k = 0xCA62C1D6u;
      const u32 tmp = Rol(a, 5) + f + e + k + w[t % 16];
      e = d, d = c, c = Rol(b, 30), b = a, a = tmp;
    }
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
    if (inPlace) memcpy(p, w, 64);
  }
  // Bytes that complete a block go through the member buffer, so overwriting there leaves data
  // alone; later whole blocks are transformed inside data itself. With 86 bytes of input and 3 of
  // counter per round, round 2 starts with 178 % 64 = 50 bytes buffered: 14 bytes fill the block,
  // then bytes 14 to 77 of the input are overwritten.
  void Update(u8* data, size_t n, bool inPlace) {
    size_t used = length % 64, i = 0;
    length += n;
    if (used + n >= 64) {
      i = 64 - used;
      memcpy(block + used, data, i);
      Transform(block, inPlace);
      for (; i + 64 <= n; i += 64) Transform(data + i, inPlace);
      used = 0;
    }
    memcpy(block + used, data + i, n - i);
  }
  // Changes the running state, so a caller that wants to go on hashing must finish a copy.
  void Final(u32 out[5]) {
    const u64 bits = length * 8;
    u8 pad[72] = {0x80};
    // Pads to 56 modulo 64, leaving eight bytes for the bit count. A remainder of 55 needs 1 byte,
    // a remainder of 56 needs 64, and with the count that makes 72, the size of pad.
    const size_t padLen = (length % 64 < 56 ? 56 : 120) - length % 64;
    for (int i = 0; i < 8; i++) pad[padLen + i] = u8(bits >> (56 - 8 * i));
    Update(pad, padLen + 8, false);
    memcpy(out, h, 20);
  }
};

void ModelDerive(const std::u16string& password, const u8* salt, bool handsOff, u8 key[16], u8 iv[16]) {
  std::vector<u8> raw;
  for (char16_t c : password) raw.push_back(u8(c)), raw.push_back(u8(c >> 8));
  if (salt != nullptr) raw.insert(raw.end(), salt, salt + 8);
  // raw lives across all rounds, so what in-place hashing writes into it is the input of the
  // following rounds.
  ModelSha1 sha;
  u32 d[5];
  for (u32 i = 0; i < 0x40000; i++) {
    u8 number[3] = {u8(i), u8(i >> 8), u8(i >> 16)};
    sha.Update(raw.data(), raw.size(), !handsOff);
    sha.Update(number, 3, !handsOff);
    // True for 16 of the 0x40000 rounds, starting with round 0, one for each byte of iv. The
    // digest is taken after the round's own input has been added.
    if (i % 0x4000 == 0) {
      ModelSha1 copy = sha;
      copy.Final(d);
      iv[i / 0x4000] = u8(d[4]);
    }
  }
  sha.Final(d);
  // The digest words are numbers here, and the key stores the first four with their low byte
  // first, unlike the usual SHA-1 byte order.
  for (int k = 0; k < 4; k++) PutLe32(key + 4 * k, d[k]);
}

// Oracle values computed with an independent SHA-1 (OpenSSL's for the
// hands-off rows, an independent model of in-place hashing for the other).
TEST(KeyDerivation, KnownKeys) {
  static const struct {
    std::string password;
    bool salted;
    bool handsOff;
    const char* key;
    const char* iv;
  } kCases[] = {
      {"Passw0rd", true, true, "82840b54fab5d692a0c67070acaba0e2", "b1b65e0d9225a7c4f91d65cddb5df47a"},
      {"Passw0rd", false, true, "9bd985631e20095f5245e361137b515c", "e81267ffd3609d9e9665a122fdced549"},
      // 24 bytes of input: never a whole block straight from it, so the same key.
      {"Passw0rd", true, false, "82840b54fab5d692a0c67070acaba0e2", "b1b65e0d9225a7c4f91d65cddb5df47a"},
      {kLongPassword, true, true, "9093701628f12b00f5d731a56b6a3f25", "e7dac1602a99416afc8855ee323caf1c"},
      {kLongPassword, true, false, "674e2d0365eaed2a8cd333d1db801668", "e758859086db2ad376e242baefd1cff4"},
      // Code page 1252 letters, the euro sign and 0x9F (U+0178).
      {"P\xe4ssw\xf6rd\x80\x9f", true, true, "58e7b532519c45c1916a88fe00a53126",
       "6fe9bee33921e96b04f715c95fb5683c"},
      // The longest password: all 127 characters take part.
      {std::string(127, 'x'), false, true, "d1a00265226ca70e4375e31896583790",
       "5e729566a661a21c5aa34413b2c986cf"},
      {std::string(140, 'x'), false, true, "d1a00265226ca70e4375e31896583790",
       "5e729566a661a21c5aa34413b2c986cf"},
  };
  for (bool hardware : {false, true}) {
    if (Sha1UseHardware(hardware) != hardware) continue;
    for (const auto& c : kCases) {
      u8 key[16], iv[16];
      DeriveKeys(c.password.c_str(), c.salted ? kSalt : nullptr, c.handsOff, key, iv);
      EXPECT_EQ(Hex(key, 16), c.key) << c.password << " " << c.handsOff << " " << hardware;
      EXPECT_EQ(Hex(iv, 16), c.iv) << c.password << " " << c.handsOff << " " << hardware;
    }
  }
  Sha1UseHardware(true);
}

// The password is taken in the system's ANSI code page: the same word typed
// on systems with different code pages (different bytes) gives the same key.
// Keys computed with an independent SHA-1 over the word in UTF-16LE. The host
// is a code page 1252 system; the Windows test run repeats this test under
// other code pages (Cyrillic, Greek, Japanese).
TEST(KeyDerivation, PasswordInTheSystemsAnsiCodePage) {
#ifdef _WIN32
  const unsigned codePage = GetACP();
#else
  const unsigned codePage = 1252;
#endif
  static const struct {
    unsigned codePage;
    const char* password;  // the bytes typed in that code page
    const char* key;
    const char* iv;
  } kCases[] = {
      // "Passwörd€"
      {1252, "Passw\xF6rd\x80", "5fd68f674b5b957ee3895ee653b48fdd", "d1a5cdad935a1be9e291eb9f4be85aef"},
      // "Пароль"
      {1251, "\xCF\xE0\xF0\xEE\xEB\xFC", "c75ca2a96d2ad6f0c2aea96efaf56caa", "f8e93b70d14959394042ed69e5fc2b30"},
      // "Κωδικός"
      {1253, "\xCA\xF9\xE4\xE9\xEA\xFC\xF2", "d97ffc7f1620f0826c04661c2db1fe4f", "a237b6579f20b3975cac5f4fbc68dc90"},
      // "パスワード" (double-byte characters)
      {932, "\x83\x70\x83\x58\x83\x8F\x81\x5B\x83\x68", "5a87d2f79fd36de132edfa4cc5e38fa4",
       "d42f3881c7e0ebf920b45ce4c70bf608"},
      // "Heslo žluťoučký"
      {1250, "Heslo \x9El\x75\x9Do\x75\xE8k\xFD", "082bd70cf6ca0102923b2557adeaf23f",
       "397a9db2a2684f93cf074901bd296382"},
  };
  int checked = 0;
  for (const auto& c : kCases) {
    if (c.codePage != codePage) continue;
    u8 key[16], iv[16];
    DeriveKeys(c.password, kSalt, true, key, iv);
    EXPECT_EQ(Hex(key, 16), c.key) << "code page " << c.codePage;
    EXPECT_EQ(Hex(iv, 16), c.iv) << "code page " << c.codePage;
    checked++;
  }
  if (checked == 0) GTEST_SKIP() << "no password for code page " << codePage;
}

TEST(KeyDerivation, InPlaceHashingOfLongInputMatchesTheModel) {
  // Widening char by char is enough because this password is plain ASCII; no code page conversion
  // is involved.
  std::u16string wide(kLongPassword, kLongPassword + strlen(kLongPassword));
  for (bool handsOff : {true, false}) {
    u8 key[16], iv[16], modelKey[16], modelIv[16];
    DeriveKeys(kLongPassword, kSalt, handsOff, key, iv);
    ModelDerive(wide, kSalt, handsOff, modelKey, modelIv);
    EXPECT_EQ(Hex(key, 16), Hex(modelKey, 16)) << handsOff;
    EXPECT_EQ(Hex(iv, 16), Hex(modelIv, 16)) << handsOff;
  }
}

class KeyCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { WipeKeyCache(); }
  void TearDown() override { WipeKeyCache(); }
  // Copies the whole object, including nextSlot and any padding, so a comparison notices a write
  // anywhere in the cache.
  static std::vector<u8> CacheBytes() {
    const u8* p = reinterpret_cast<const u8*>(&gKeyCache);
    return std::vector<u8>(p, p + sizeof(gKeyCache));
  }
  static std::vector<u8> ContextBytes(const CryptContext& ctx) {
    const u8* p = reinterpret_cast<const u8*>(&ctx);
    return std::vector<u8>(p, p + sizeof(ctx));
  }
};

TEST_F(KeyCacheTest, EmptyPasswordOrNoKeysTouchesNothing) {
  CryptContext first;
  SetKeys(first, "Passw0rd", kSalt, true, false);  // one real entry
  const std::vector<u8> cache = CacheBytes();
  CryptContext ctx;
  memset(ctx.chain, 0x5A, 16);
  const std::vector<u8> before = ContextBytes(ctx);
  SetKeys(ctx, "", kSalt, true, false);
  SetKeys(ctx, nullptr, nullptr, false, false);
  // Password, salt and flag match the entry cached above, yet the last argument alone must keep
  // the context untouched.
  SetKeys(ctx, "Passw0rd", kSalt, true, true);
  SetKeys(ctx, "other", nullptr, false, true);
  EXPECT_EQ(ContextBytes(ctx), before);
  EXPECT_EQ(CacheBytes(), cache);
}

TEST_F(KeyCacheTest, HitUsesTheStoredKeyWithoutHashing) {
  // An entry whose key no derivation would give: a hit can only come from it.
  KeyCacheEntry& e = gKeyCache.entries[2];
  strcpy(e.password, "planted");
  e.hasSalt = true;
  memcpy(e.salt, kSalt, 8);
  e.handsOff = true;
  memset(e.aesKey, 0x11, 16);
  memset(e.aesIv, 0x22, 16);
  const std::vector<u8> cache = CacheBytes();

  CryptContext ctx;
  SetKeys(ctx, "planted", kSalt, true, false);
  EXPECT_EQ(Hex(ctx.aesKey, 16), std::string(32, '1'));
  EXPECT_EQ(Hex(ctx.aesIv, 16), std::string(32, '2'));
  // The cipher runs with them: the vector is the chaining block, round key 0 the key.
  EXPECT_EQ(Hex(ctx.chain, 16), std::string(32, '2'));
  EXPECT_EQ(Hex(ctx.roundKeys[0], 16), std::string(32, '1'));
  // A hit must not move nextSlot or rewrite the entry.
  EXPECT_EQ(CacheBytes(), cache);
}

TEST_F(KeyCacheTest, SaltAndFlagAreSeparateEntries) {
  CryptContext salted, plain, inPlace, again;
  SetKeys(salted, "Passw0rd", kSalt, true, false);
  SetKeys(plain, "Passw0rd", nullptr, true, false);
  SetKeys(inPlace, "Passw0rd", kSalt, false, false);
  EXPECT_EQ(gKeyCache.nextSlot, 3u);
  EXPECT_TRUE(gKeyCache.entries[0].hasSalt && gKeyCache.entries[0].handsOff);
  EXPECT_TRUE(!gKeyCache.entries[1].hasSalt && gKeyCache.entries[1].handsOff);
  EXPECT_TRUE(gKeyCache.entries[2].hasSalt && !gKeyCache.entries[2].handsOff);
  EXPECT_EQ(Hex(salted.aesKey, 16), "82840b54fab5d692a0c67070acaba0e2");
  EXPECT_EQ(Hex(plain.aesKey, 16), "9bd985631e20095f5245e361137b515c");
  EXPECT_EQ(Hex(inPlace.aesKey, 16), Hex(salted.aesKey, 16));  // input too short to be overwritten

  const std::vector<u8> cache = CacheBytes();
  SetKeys(again, "Passw0rd", kSalt, true, false);
  EXPECT_EQ(Hex(again.aesKey, 16), Hex(salted.aesKey, 16));
  EXPECT_EQ(Hex(again.aesIv, 16), Hex(salted.aesIv, 16));
  EXPECT_EQ(CacheBytes(), cache);
}

TEST_F(KeyCacheTest, FifthPasswordEvictsTheFirst) {
  const char* passwords[5] = {"one", "two", "three", "four", "five"};
  CryptContext ctx;
  for (const char* p : passwords) SetKeys(ctx, p, kSalt, true, false);
  EXPECT_STREQ(gKeyCache.entries[0].password, "five");
  EXPECT_STREQ(gKeyCache.entries[1].password, "two");
  EXPECT_STREQ(gKeyCache.entries[2].password, "three");
  EXPECT_STREQ(gKeyCache.entries[3].password, "four");
  // Four slots are filled in turn, so the fifth miss wraps round to slot 0 and leaves slot 1 as
  // the next to be replaced.
  EXPECT_EQ(gKeyCache.nextSlot, 1u);

  // "two".."five" hit: nothing changes.
  const std::vector<u8> cache = CacheBytes();
  for (int i = 1; i < 5; i++) SetKeys(ctx, passwords[i], kSalt, true, false);
  EXPECT_EQ(CacheBytes(), cache);

  // "one" is derived again and replaces "two".
  SetKeys(ctx, "one", kSalt, true, false);
  EXPECT_STREQ(gKeyCache.entries[1].password, "one");
  EXPECT_EQ(gKeyCache.nextSlot, 2u);
}

TEST_F(KeyCacheTest, WipeLeavesOnlyZeros) {
  CryptContext ctx;
  SetKeys(ctx, "Passw0rd", kSalt, true, false);
  WipeKeyCache();
  EXPECT_EQ(CacheBytes(), std::vector<u8>(sizeof(gKeyCache), 0));
}

TEST_F(KeyCacheTest, KeysDecryptWhatTheWriterEncrypted) {
  u8 key[16], iv[16];
  DeriveKeys("Passw0rd", kSalt, true, key, iv);
  std::vector<u8> plain(96);
  for (size_t i = 0; i < plain.size(); i++) plain[i] = u8(i * 3);
  std::vector<u8> data = plain;
  AesEncryptor enc;
  AesEncryptInit(enc, key, iv);
  // CBC works on whole 16-byte blocks; the 96 bytes make six, so chaining from block to block is
  // covered as well as the initial vector.
  AesCbcEncrypt(enc, data.data(), data.size());

  CryptContext ctx;
  SetKeys(ctx, "Passw0rd", kSalt, true, false);
  EXPECT_EQ(ctx.DecryptBlocks(data.data(), data.size()), data.size());
  EXPECT_EQ(data, plain);
}

}  // namespace
