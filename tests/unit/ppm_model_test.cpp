// The PPM model and its range coder: known vectors worked out from the
// model's rules, round trips through the encoder, the block header, and
// damaged input.
#include "unpack/ppm_model.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "crypto/crc32.h"
#include "pack/ppm_encoder.h"

namespace {

// The model alone, without block header or escapes: `bytes` of memory, the
// given order, each byte one model symbol; -1 adds the escape out of the root.
std::vector<u8> EncodeRaw(const std::vector<u8>& data, int order, u32 bytes, bool endMark,
                          u32* restarts = nullptr) {
  PpmModel model;
  model.alloc.OpenBytes(bytes);
  model.StartModel(order);
  std::vector<u8> out;
  PpmRangeEncoder rc;
  rc.Start(&out);
  u32 count = 0;
  for (u8 b : data) {
    model.EncodeSymbol(rc, b);
    count += model.RestartCount();
  }
  if (endMark) model.EncodeSymbol(rc, -1);
  rc.Flush();
  if (restarts != nullptr) *restarts = model.RestartCount();
  return out;
}

// Decodes n symbols (and one more into *after); the input position after the
// last normalisation goes to *used.
std::vector<u8> DecodeRaw(const std::vector<u8>& packed, int order, u32 bytes, size_t n,
                          size_t* used = nullptr, int* after = nullptr) {
  PpmModel model;
  model.alloc.OpenBytes(bytes);
  model.StartModel(order);
  PpmMemorySource src(packed.data(), packed.size());
  model.low = 0;
  model.range = 0xFFFFFFFFu;
  model.code = 0;
  for (int i = 0; i < 4; i++) model.code = (model.code << 8) | src.NextByte();
  std::vector<u8> out;
  for (size_t i = 0; i < n; i++) {
    int c = model.DecodeByte(src);
    if (c < 0) break;
    out.push_back(u8(c));
  }
  if (after != nullptr) *after = model.DecodeByte(src);
  if (used != nullptr) *used = src.pos;
  return out;
}

std::vector<u8> Bytes(const char* s) { return std::vector<u8>(s, s + strlen(s)); }

std::string Hex(const std::vector<u8>& v, size_t from = 0, size_t n = SIZE_MAX) {
  std::string s;
  char buf[4];
  for (size_t i = from; i < v.size() && i - from < n; i++) {
    snprintf(buf, sizeof buf, "%02x ", v[i]);
    s += buf;
  }
  if (!s.empty()) s.pop_back();
  return s;
}

u32 Crc(const std::vector<u8>& v) { return Crc32(v.data(), v.size()); }

// The pseudo-random input of the model notes: letters, 'a'/'b', blanks and
// line ends, and some random bytes.
std::vector<u8> MixedInput(size_t n) {
  std::vector<u8> v;
  u32 x = 12345;
  for (size_t i = 0; i < n; i++) {
    x = (x * 1103515245u + 12345u) & 0x7FFFFFFFu;
    u32 r = (x >> 16) & 0xFF;
    if (r < 120)
      v.push_back(u8("abcdefgh"[r & 7]));
    else if (r < 200)
      v.push_back(u8("ab"[r & 1]));
    else if (r < 240)
      v.push_back((r & 1) ? 0x0A : 0x20);
    else
      v.push_back(u8((x >> 8) & 0xFF));
  }
  return v;
}

TEST(PpmModel, AbracadabraVectors) {
  std::vector<u8> in = Bytes("abracadabra");
  std::vector<u8> plain = EncodeRaw(in, 6, 1 << 20, false);
  EXPECT_EQ(Hex(plain), "61 03 7c 12 0c e5 94 f6 1a e0 00");
  size_t used = 0;
  EXPECT_EQ(DecodeRaw(plain, 6, 1 << 20, in.size(), &used), in);
  EXPECT_EQ(used, plain.size());

  std::vector<u8> marked = EncodeRaw(in, 6, 64 << 10, true);
  EXPECT_EQ(Hex(marked), "61 03 7c 12 0c e5 94 fe e1 37 47 00");
  int after = 0;
  EXPECT_EQ(DecodeRaw(marked, 6, 64 << 10, in.size(), &used, &after), in);
  EXPECT_EQ(after, -1) << "the escape out of the root ends the data";
  EXPECT_EQ(used, marked.size());
}

TEST(PpmModel, RescaleDownToBinaryContext) {
  std::vector<u8> in = Bytes("abd");
  for (int i = 0; i < 300; i++) in.insert(in.end(), {'a', 'b', 'c'});
  std::vector<u8> out = EncodeRaw(in, 2, 1 << 20, false);
  EXPECT_EQ(Hex(out), "61 03 6e da 35 21 5f 4c 90 00 00 00");
  EXPECT_EQ(DecodeRaw(out, 2, 1 << 20, in.size()), in);
}

TEST(PpmModel, PseudoRandomVectors) {
  std::vector<u8> in = MixedInput(20000);
  ASSERT_EQ(Crc(in), 0xc34919deu);
  static const struct {
    int order;
    u32 bytes;
    size_t size;
    u32 crc;
    const char* tail;
    u32 restarts;
  } kCases[] = {
      {6, 1 << 20, 10226, 0xe00eab58u, "46 a2 27 ca 69 6b ec 2c", 0},
      {2, 1 << 20, 9836, 0xb9c62b0fu, "63 13 09 a4 08 64 a7 00", 0},
      {4, 65536, 10305, 0x5d2da87au, "2b cd 4d 20 65 bf 63 00", 4},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "order " << c.order << " memory " << c.bytes);
    u32 restarts = 0;
    std::vector<u8> out = EncodeRaw(in, c.order, c.bytes, false, &restarts);
    EXPECT_EQ(out.size(), c.size);
    EXPECT_EQ(Crc(out), c.crc);
    EXPECT_EQ(Hex(out, out.size() >= 8 ? out.size() - 8 : 0), c.tail);
    EXPECT_EQ(restarts, c.restarts);
    size_t used = 0;
    EXPECT_EQ(DecodeRaw(out, c.order, c.bytes, in.size(), &used), in);
    EXPECT_EQ(used, out.size());
  }
}

}  // namespace
