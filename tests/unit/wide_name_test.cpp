// The compact wide name form: hand-assembled encodings against the decoder,
// and our encoder against the decoder over names that need every code.
#include "archive/wide_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pack/name_encoding.h"

namespace {

std::u16string Decode(const std::string& narrow, const std::vector<u8>& encoded, u32 limit = 1024) {
  std::vector<WChar> out(limit + 1, 0xFFFF);
  UnpackWideName(reinterpret_cast<const u8*>(narrow.data()), u32(narrow.size()), encoded.data(), u32(encoded.size()),
                 out.data(), limit);
  return std::u16string(out.data());
}

TEST(UnpackWideName, EachCode) {
  struct Case {
    const char* what;
    std::string narrow;
    std::vector<u8> encoded;
    std::u16string expect;
  } cases[] = {
      // high byte 0x04; flags 00 01 10 00: low byte, with high byte, full.
      {"codes 0, 1, 2", "abc", {0x04, 0x18, 'a', 0x10, 0x34, 0x12}, u"a\u0410\u1234"},
      // flags 11: a run of L + 2 characters copied from the narrow name.
      {"run from narrow", "hello", {0x00, 0xC0, 0x03}, u"hello"},
      // flags 11 with 0x80: (L & 0x7F) + 2 characters narrow + correction, high byte.
      {"corrected run", "ABC", {0x04, 0xC0, 0x81, 0xD0}, u"\u0411\u0412\u0413"},
      // Runs and single characters mixed over two flag bytes.
      {"two flag bytes", "ab??xy!", {0x03, 0xD7, 0x00, 0x91, 0x92, 0x00, 0x00, '!'}, u"ab\u0391\u0392xy!"},
      {"empty", "", {}, u""},
  };
  for (const auto& c : cases) EXPECT_EQ(Decode(c.narrow, c.encoded), c.expect) << c.what;
}

TEST(UnpackWideName, LimitAndShortInput) {
  // The run asks for 5 characters; the limit of 4 keeps 3 and the terminator.
  EXPECT_EQ(Decode("hello", {0x00, 0xC0, 0x03}, 4), u"hel");
  // A full character whose second byte is missing reads it as 0.
  EXPECT_EQ(Decode("", {0x00, 0x80, 0x41}), u"A");
}

TEST(PackWideName, RoundTripsAndUsesEveryCode) {
  const std::u16string names[] = {
      u"plain.txt",
      u"caf\u00e9\\men\u00fc.txt",
      u"\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac\\\u03b1\u03b2\u03b3\u03b4.doc",
      u"mixed \u4e2d\u6587 and \u0416\u0416\u0416 \U0001F600.txt",
      std::u16string(300, u'\u0430'),
  };
  bool seen[4] = {};
  for (const auto& name : names) {
    bool exact = false;
    std::vector<u8> oem = WideToOemName(name, &exact);
    std::vector<u8> packed = PackWideName(oem, name);
    std::string narrow(oem.begin(), oem.end());
    EXPECT_EQ(Decode(narrow, packed), name);
    // Walk the flag bytes to see which codes the encoder chose.
    size_t e = 1;
    size_t d = 0;
    while (e < packed.size()) {
      u8 flags = packed[e++];
      for (int k = 0; k < 4 && e < packed.size(); k++) {
        int code = (flags >> (6 - 2 * k)) & 3;
        seen[code] = true;
        if (code == 0 || code == 1) e += 1, d += 1;
        else if (code == 2) e += 2, d += 1;
        else if (packed[e] & 0x80) d += (packed[e] & 0x7F) + 2, e += 2;
        else d += packed[e] + 2, e += 1;
      }
    }
    EXPECT_EQ(d, name.size());
  }
  for (int code = 0; code < 4; code++) EXPECT_TRUE(seen[code]) << code;
}

TEST(NameField, Forms) {
  // A name that survives the OEM code page is stored as OEM alone; one that
  // does not gets the wide form, compact or UTF-8.
  NameField plain = BuildNameField(u"caf\u00e9", NameForm::kAuto);
  EXPECT_FALSE(plain.unicode);
  EXPECT_EQ(plain.bytes, (std::vector<u8>{'c', 'a', 'f', 0x82}));
  NameField compact = BuildNameField(u"\u4e2db", NameForm::kAuto);
  EXPECT_TRUE(compact.unicode);
  ASSERT_GE(compact.bytes.size(), 3u);
  EXPECT_EQ(compact.bytes[0], '?');
  EXPECT_EQ(compact.bytes[2], 0);
  NameField utf8 = BuildNameField(u"\u4e2db", NameForm::kAutoUtf8);
  EXPECT_TRUE(utf8.unicode);
  EXPECT_EQ(utf8.bytes, (std::vector<u8>{0xE4, 0xB8, 0xAD, 'b'}));
  NameField forced = BuildNameField(u"ab", NameForm::kCompact);
  EXPECT_TRUE(forced.unicode);
  EXPECT_EQ(forced.bytes[2], 0);
}

}  // namespace
