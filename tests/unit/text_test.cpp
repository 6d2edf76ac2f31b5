// Tests of code pages, conversions, comparison, formatting and the string
// routines. The same tables run against the host emulation and, in the
// Windows test binary, against the system's own calls.
#include "platform/text.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "platform/code_pages.h"

namespace {

// Formats into a buffer larger than the 1024 characters FormatTextV may write. The 'Q' filler
// makes a missing terminator show up: strlen would then run past the returned count and the two
// would differ.
std::string Fmt(const char* format, ...) {
  char out[2048];
  memset(out, 'Q', sizeof out);
  va_list args;
  va_start(args, format);
  int n = FormatTextV(out, format, args);
  va_end(args);
  EXPECT_EQ(size_t(n), strlen(out)) << format;
  return out;
}

// A name that does not fit kNameSize fails the test here, but the helper still returns whatever
// the buffer holds.
std::u16string Wide(const char* ansi) {
  WChar w[kNameSize];
  EXPECT_TRUE(AnsiToWide(ansi, w, kNameSize));
  return std::u16string(w);
}

std::string Ansi(const std::u16string& wide) {
  char a[kNameSize];
  EXPECT_TRUE(WideToAnsi(wide.c_str(), a, kNameSize));
  return std::string(a);
}

// Restores the lead-byte table of the running code page after a test that
// installs a double-byte one.
struct DbcsTable {
  DbcsTable() {
    // Changes the global gLeadBytes, so the object has to stay alive across each call that is
    // meant to see double-byte text.
    for (int i = 0; i < 256; i++) gLeadBytes.lead[i] = i >= 0x81 && i <= 0x9F;
    gLeadBytes.isMultiByte = true;
  }
  ~DbcsTable() { InitLeadByteTable(); }
};

TEST(CodePages, AnsiCodePageHasNoLeadBytes) {
  InitLeadByteTable();
  EXPECT_FALSE(gLeadBytes.isMultiByte);
  for (int i = 0; i < 256; i++) EXPECT_FALSE(gLeadBytes.lead[i]) << i;
  // The literal is in two parts because 'a' is a hex digit and would otherwise be read as part of
  // the escape.
  const char* s = "\x81" "a";
  EXPECT_EQ(NextChar(s), s + 1);
}

TEST(CodePages, EveryAnsiByteToWideMatchesCodePage1252) {
  // Starts at 1, since byte 0 would be the terminator and leave an empty string. The 0xFFFF filler
  // proves that the terminator was written, and the round trip proves that no two bytes share a
  // wide character.
  for (int b = 1; b < 256; b++) {
    char s[2] = {char(b), 0};
    WChar w[2] = {0xFFFF, 0xFFFF};
    ASSERT_TRUE(AnsiToWide(s, w, 2)) << b;
    EXPECT_EQ(w[0], Cp1252ToWide(u8(b))) << b;
    EXPECT_EQ(w[1], 0) << b;
    char back[2];
    ASSERT_TRUE(WideToAnsi(w, back, 2));
    EXPECT_EQ(u8(back[0]), b) << "round trip of " << b;
  }
}

TEST(CodePages, EveryOemByteToAnsiMatchesTable) {
  for (int b = 1; b < 256; b++) {
    char s[2] = {char(b), 0};
    char d[2] = {'x', 'x'};
    OemToAnsi(s, d);
    EXPECT_EQ(u8(d[0]), Cp437ToCp1252(u8(b))) << b;
    EXPECT_EQ(d[1], 0);
    // Converts s again, not the result in d: the two tables are not inverses, as characters
    // without a counterpart become '?'.
    AnsiToOem(s, d);
    EXPECT_EQ(u8(d[0]), Cp1252ToCp437(u8(b))) << b;
  }
}

TEST(CodePages, UpperCaseOfEveryAnsiByte) {
  for (int b = 0; b < 256; b++) EXPECT_EQ(u8(UpperAnsiChar(char(b))), Cp1252Upper(u8(b))) << b;
  static const struct {
    // Most accented capitals lie 0x20 below their small letters, but 0xFF goes to 0x9F, because
    // 0xDF is the sharp s. The sharp s, the division sign 0xF7 and the micro sign 0xB5 have no
    // capital in the code page and stay as they are.
    u8 in, out;
  } kCases[] = {{'a', 'A'}, {'z', 'Z'}, {'A', 'A'}, {'1', '1'}, {0xE9, 0xC9}, {0xFC, 0xDC}, {0xFF, 0x9F},
                {0x9A, 0x8A}, {0x9C, 0x8C}, {0x9E, 0x8E}, {0xDF, 0xDF}, {0xF7, 0xF7}, {0xB5, 0xB5}};
  for (const auto& c : kCases) EXPECT_EQ(u8(UpperAnsiChar(char(c.in))), c.out) << int(c.in);
}

TEST(CodePages, KnownConversions) {
  // u-umlaut, e-acute, euro sign, and a character outside code page 1252.
  EXPECT_EQ(Wide("\xFC"), u"\u00FC");
  EXPECT_EQ(Wide("\xE9t\xE9"), u"\u00E9t\u00E9");
  EXPECT_EQ(Wide("\x80"), u"\u20AC");
  EXPECT_EQ(Wide("\x9F"), u"\u0178");
  EXPECT_EQ(Ansi(u"\u20AC 5"), "\x80 5");
  // A character without an ANSI form becomes a single '?', and the call still reports success, as
  // Ansi expects.
  EXPECT_EQ(Ansi(u"a\u4E2Db"), "a?b");
  EXPECT_EQ(Ansi(u"\u0416"), "?");
  char oem[8];
  OemToAnsi("\x81\x82\x9A", oem);
  EXPECT_STREQ(oem, "\xFC\xE9\xDC");
  AnsiToOem("\xFC\xE9\xDC", oem);
  EXPECT_STREQ(oem, "\x81\x82\x9A");
  // The euro sign has no OEM 437 form.
  AnsiToOem("\x80", oem);
  EXPECT_STREQ(oem, "?");
  char inPlace[] = "\x84r\x81" "ck";
  // Source and destination may be the same buffer, since each byte turns into exactly one byte.
  OemToAnsi(inPlace, inPlace);
  EXPECT_STREQ(inPlace, "\xE4r\xFC" "ck");
}

TEST(CodePages, UpperOemGoesThroughAnsi) {
  // Three steps: OEM 0x81 is ANSI 0xFC, its capital is 0xDC, and that is OEM 0x9A.
  EXPECT_EQ(u8(UpperOemChar('\x81')), 0x9A);  // u-umlaut
  EXPECT_EQ(u8(UpperOemChar('\x82')), 0x90);  // e-acute
  EXPECT_EQ(u8(UpperOemChar('a')), 'A');
  for (int b = 0; b < 256; b++)
    EXPECT_EQ(u8(UpperOemChar(char(b))), Cp1252ToCp437(Cp1252Upper(Cp437ToCp1252(u8(b))))) << b;
}

TEST(CodePages, OemToAnsiStaticOverwritesItsBuffer) {
  const char* a = OemToAnsiStatic("\x81");
  EXPECT_STREQ(a, "\xFC");
  const char* b = OemToAnsiStatic("x\x82");
  // Both calls return the same buffer, so the text behind a is gone once b is made. A caller that
  // needs two results must copy the first.
  EXPECT_EQ(a, b);
  EXPECT_STREQ(b, "x\xE9");
  std::string longName(3000, 'a');
  EXPECT_EQ(strlen(OemToAnsiStatic(longName.c_str())), size_t(kNameSize - 1));
}

// The capacity includes the terminator: "abcd" needs five units and fails with four, while "abc"
// just fits. On failure the result is an empty string, not a cut one.
TEST(CodePages, ConversionIntoTooSmallBufferFailsWithEmptyResult) {
  WChar w[4] = {'x', 'x', 'x', 'x'};
  EXPECT_FALSE(AnsiToWide("abcd", w, 4));
  EXPECT_EQ(w[0], 0);
  EXPECT_TRUE(AnsiToWide("abc", w, 4));
  char a[3] = {'x', 'x', 'x'};
  EXPECT_FALSE(WideToAnsi(u"abc", a, 3));
  EXPECT_EQ(a[0], 0);
}

TEST(CompareNoCase, Table) {
  // The expected order is that of words, not of byte values: 0xE9 sorts between 'e' and 'f', 0xDF
  // equals "ss", and "a-b" comes before "ab". Digits still compare one by one, so "10" precedes
  // "9".
  static const struct {
    const char* a;
    const char* b;
    int result;
  } kCases[] = {
      {"exe", "EXE", 0},     {"abc", "abd", -1},     {"a", "ab", -1},        {"ABC", "abd", -1},
      {"abc", "ab", 1},      {"", "a", -1},          {"", "", 0},            {"Z", "a", 1},
      {"\xE9", "f", -1},     {"e", "\xE9", -1},      {"\xE9", "\xC9", 0},    {"\xFF", "\x9F", 0},
      {"\x9A", "\x8A", 0},   {"\xFC", "u", 1},       {"\xFC", "v", -1},      {"z", "\xE0", 1},
      {"_", "a", -1},        {"a", "_", 1},          {"1", "a", -1},         {"-", "a", -1},
      {"a-b", "ab", -1},     {"a b", "ab", -1},      {"10", "9", -1},        {"a.txt", "a_txt", -1},
      {"\xDF", "ss", 0},     {"dir\\", "dir/", 1},   {".", "_", -1},         {"!", "#", -1},
      {"README.TXT", "readme.txt", 0},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(CompareNoCase(c.a, c.b), c.result) << c.a << " / " << c.b;
    // Swapping the arguments must give the exact negative, so results are held to -1, 0 and 1.
    EXPECT_EQ(CompareNoCase(c.b, c.a), -c.result) << c.b << " / " << c.a;
  }
}

TEST(CompareNoCase, Prefixes) {
  // n is an upper limit. "ab" and "abc" differ even with n = 5, because the first ends early,
  // whereas "abc" and "ab" are equal with n = 2. With n = 0 nothing is compared and the result is
  // 0.
  static const struct {
    const char* a;
    const char* b;
    int n;
    int result;
  } kCases[] = {
      {"dir\\sub", "DIR\\x", 4, 0}, {"abc", "abd", 2, 0}, {"abc", "abd", 3, -1},
      {"ab", "abc", 5, -1},         {"abc", "ab", 2, 0},  {"__VAZ_x", "__vaz_", 6, 0},
      {"", "", 3, 0},               {"a", "b", 0, 0},
  };
  for (const auto& c : kCases) EXPECT_EQ(CompareNoCaseN(c.a, c.b, c.n), c.result) << c.a << " / " << c.b << " " << c.n;
}

TEST(FormatText, WhatWvsprintfKnows) {
  EXPECT_EQ(Fmt("[%5d]", -42), "[  -42]");
  EXPECT_EQ(Fmt("[%-5d]", -42), "[-42  ]");
  EXPECT_EQ(Fmt("[%05d]", -42), "[-0042]");
  EXPECT_EQ(Fmt("[%d]", -42), "[-42]");
  EXPECT_EQ(Fmt("[%i]", 7), "[7]");
  // The same 32 bits read without a sign: 4294967296 - 42 = 4294967254, or 0xFFFFFFD6.
  EXPECT_EQ(Fmt("[%u]", -42), "[4294967254]");
  EXPECT_EQ(Fmt("[%x]", -42), "[ffffffd6]");
  EXPECT_EQ(Fmt("[%X]", -42), "[FFFFFFD6]");
  EXPECT_EQ(Fmt("[%08x]", 0x1f), "[0000001f]");
  EXPECT_EQ(Fmt("[%08X]", 0xabc), "[00000ABC]");
  EXPECT_EQ(Fmt("[%lu]", 4000000000u), "[4000000000]");
  EXPECT_EQ(Fmt("[%ld]", -2147483647 - 1), "[-2147483648]");
  EXPECT_EQ(Fmt("[%5d][%05d][%x]", 42, 42, 255), "[   42][00042][ff]");
  EXPECT_EQ(Fmt("[%s]", "abc"), "[abc]");
  EXPECT_EQ(Fmt("[%10s]", "abc"), "[       abc]");
  EXPECT_EQ(Fmt("[%-10s]", "abc"), "[abc       ]");
  // The zero flag pads numbers only; strings are filled with blanks.
  EXPECT_EQ(Fmt("[%05s]", "abc"), "[  abc]");
  EXPECT_EQ(Fmt("[%.2s]", "abc"), "[ab]");
  // Precision cuts first, leaving "a", and the width then pads to three.
  EXPECT_EQ(Fmt("[%3.1s]", "abc"), "[  a]");
  EXPECT_EQ(Fmt("[%c]", 'z'), "[z]");
  EXPECT_EQ(Fmt("[%3c]", 'z'), "[  z]");
  EXPECT_EQ(Fmt("[%-3c]", 'z'), "[z  ]");
  EXPECT_EQ(Fmt("[%%]"), "[%]");
  // An unknown conversion letter is printed itself and the percent sign is dropped.
  EXPECT_EQ(Fmt("[%y]"), "[y]");
  // With both flags given, '-' wins and the zero flag has no effect.
  EXPECT_EQ(Fmt("[%-08d]", -42), "[-42     ]");
  EXPECT_EQ(Fmt("[%#x]", -42), "[0xffffffd6]");
  EXPECT_EQ(Fmt("[%#X]", -42), "[0XFFFFFFD6]");
  // The casts matter: arguments passed through "..." are not converted, so each must have the
  // exact size that %I64 reads.
  EXPECT_EQ(Fmt("[%I64d]", i64(-5000000000ll)), "[-5000000000]");
  EXPECT_EQ(Fmt("[%I64u]", u64(12345678901234ull)), "[12345678901234]");
  EXPECT_EQ(Fmt("[%s]", static_cast<const char*>(nullptr)), "[(null)]");
  EXPECT_EQ(Fmt("Cannot open %s", "C:\\x\\\xFC.txt"), "Cannot open C:\\x\\\xFC.txt");
  EXPECT_EQ(Fmt("%s.%d.tmp", "a", 3), "a.3.tmp");
  EXPECT_EQ(Fmt("%c:\\", 'd'), "d:\\");
}

TEST(FormatText, CutAt1024CharactersWithTerminator) {
  std::string big(2999, 'a');
  char out[2048];
  memset(out, 'Q', sizeof out);
  EXPECT_EQ(FormatText(out, "%s", big.c_str()), 1023);
  EXPECT_EQ(strlen(out), 1023u);
  EXPECT_EQ(out[1023], 0);
  // The filler is intact right behind the terminator, so nothing is written past 1024 bytes.
  EXPECT_EQ(out[1024], 'Q');
  // 'x' and 1022 of the 'a's use up the 1023 places, so the final 'y' is lost.
  EXPECT_EQ(FormatText(out, "x%sy", big.c_str()), 1023);
  EXPECT_EQ(out[0], 'x');
  EXPECT_EQ(out[1022], 'a');
  std::string exact(1023, 'b');
  EXPECT_EQ(FormatText(out, "%s", exact.c_str()), 1023);
  std::string under(1022, 'c');
  EXPECT_EQ(FormatText(out, "%s", under.c_str()), 1022);
  EXPECT_EQ(under, out);
}

TEST(Utf8ToWide, Cases) {
  // Decoding stops at the first malformed sequence and keeps what came before it. The capacity
  // includes the terminator, so a surrogate pair needs three units and is never split. 0xF4 0x90
  // 0x80 0x80 would be 0x110000, one past the last code point.
  static const struct {
    const char* in;
    int capacity;
    std::u16string out;
  } kCases[] = {
      {"abc", 10, u"abc"},
      {"\xC3\xBC", 10, u"\u00FC"},
      {"\xE2\x82\xAC", 10, u"\u20AC"},
      {"\xF0\x9F\x98\x80", 10, u"\xD83D\xDE00"},
      {"ab\x80" "cd", 10, u"ab"},            // stray continuation byte
      {"ab\xC3", 10, u"ab"},                 // missing continuation
      {"a\xE2\x82" "b", 10, u"a"},           // broken 3-byte form
      {"\xF0\x9F\x98\x80", 2, u""},          // no room for the pair
      {"\xF0\x9F\x98\x80", 3, u"\xD83D\xDE00"},
      {"abcdef", 4, u"abc"},
      {"\xF8\x88\x80\x80\x80", 10, u""},     // 5-byte lead
      {"\xF4\x90\x80\x80", 10, u""},         // above 0x10FFFF
      {"\xC0\xAF", 10, u"/"},                // overlong forms are not rejected
      {"", 1, u""},
  };
  for (const auto& c : kCases) {
    WChar out[16];
    for (WChar& w : out) w = 0xFFFF;
    Utf8ToWide(c.in, out, c.capacity);
    EXPECT_EQ(std::u16string(out), c.out) << c.in;
  }
}

TEST(WideToUtf8, Cases) {
  char out[16];
  EXPECT_TRUE(WideToUtf8(u"a\u00FC\u20AC\xD83D\xDE00", out, sizeof out));
  EXPECT_STREQ(out, "a\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80");
  // When space runs out the text is cut after the last whole character. In three bytes, 'a' leaves
  // room for one more and the terminator, so the three-byte euro sign is left out entirely.
  EXPECT_FALSE(WideToUtf8(u"abcd", out, 4));
  EXPECT_STREQ(out, "abc");
  EXPECT_FALSE(WideToUtf8(u"a\u20AC", out, 3));
  EXPECT_STREQ(out, "a");
}

TEST(WideBytes, LowByteFirst) {
  u8 bytes[12];
  memset(bytes, 0xEE, sizeof bytes);
  WideToBytes(u"ab", bytes, 10);
  // Two characters and the terminator take six bytes; the seventh keeps its filler.
  const u8 expect[7] = {'a', 0, 'b', 0, 0, 0, 0xEE};
  EXPECT_EQ(memcmp(bytes, expect, 7), 0);
  WChar w[4] = {9, 9, 9, 9};
  const u8 src[] = {0x34, 0x12, 0xAC, 0x20, 'x', 0, 0, 0};
  // n counts wide characters, not bytes. If no zero is met within n, the result has no terminator.
  BytesToWide(src, w, 2);
  EXPECT_EQ(w[0], 0x1234);
  EXPECT_EQ(w[1], 0x20AC);
  EXPECT_EQ(w[2], 9);  // n reached: nothing more written
  BytesToWide(src, w, 4);
  EXPECT_EQ(w[2], 'x');
  EXPECT_EQ(w[3], 0);
}

TEST(StringRoutines, DecimalAndTests) {
  // Reading ends at the first character that is not a digit. Text without leading digits gives 0,
  // which a caller cannot tell from a real "0".
  EXPECT_EQ(ReadDecimal("12a"), 12u);
  EXPECT_EQ(ReadDecimal("a12"), 0u);
  EXPECT_EQ(ReadDecimal(""), 0u);
  EXPECT_EQ(ReadDecimal("-3"), 0u);
  EXPECT_EQ(ReadDecimalW(u"305;"), 305u);
  EXPECT_TRUE(IsPlainAscii("Hello World.txt~"));
  EXPECT_FALSE(IsPlainAscii("tab\there"));
  EXPECT_FALSE(IsPlainAscii("\xFC"));
  // 0x7F still counts as plain, though the tab above does not.
  EXPECT_TRUE(IsPlainAscii("\x7F"));
  EXPECT_TRUE(IsPlainAsciiW(u"abc"));
  EXPECT_FALSE(IsPlainAsciiW(u"\u00FC"));
  EXPECT_FALSE(IsPlainAsciiW(u"\x80"));
  EXPECT_EQ(EmptyIfNullW(nullptr)[0], 0);
  const WChar* w = u"x";
  EXPECT_EQ(EmptyIfNullW(w), w);
}

TEST(StringRoutines, BoundedCopyDoesNotTerminateAtTheBound) {
  char d[8];
  memset(d, 'Q', sizeof d);
  StrCopyN(d, "abcdef", 3);
  // The bound is reached after 'c', so the caller has to add the terminator itself.
  EXPECT_EQ(std::string(d, 4), "abcQ");
  StrCopyN(d, "ab", 6);
  EXPECT_STREQ(d, "ab");
  EXPECT_EQ(d[3], 'Q');  // stops after the terminator, no padding
  WChar dw[8];
  for (WChar& c : dw) c = 'Q';
  StrCopyNW(dw, u"abcdef", 3);
  EXPECT_EQ(dw[3], 'Q');
  EXPECT_EQ(std::u16string(dw, 3), u"abc");
}

TEST(StringRoutines, SearchAndCompare) {
  const char* s = "a\\b/c.d";
  EXPECT_EQ(StrChr(s, '/'), s + 3);
  const char* dots = "a.b.c";
  EXPECT_EQ(StrRChr(dots, '.'), dots + 3);
  // The match is the earliest in the text, whatever the order of the set: '\' at 1 comes before
  // '/' at 3.
  EXPECT_EQ(StrPBrk(s, "/\\"), s + 1);
  EXPECT_EQ(StrPBrk(s, "xyz"), nullptr);
  const WChar* w = u"a;b;c";
  EXPECT_EQ(StrChrW(w, ';'), w + 1);
  EXPECT_EQ(StrRChrW(w, ';'), w + 3);
  EXPECT_EQ(StrRChrW(w, 'x'), nullptr);
  EXPECT_EQ(StrPBrkW(w, u"cb"), w + 2);
  EXPECT_TRUE(StrEqual("abc", "abc"));
  EXPECT_FALSE(StrEqual("abc", "abd"));
  EXPECT_TRUE(StrEqualN("abc", "abd", 2));
  EXPECT_TRUE(StrEqualW(u"x\u00FC", u"x\u00FC"));
  EXPECT_FALSE(StrEqualW(u"x", u"xy"));
  WChar buf[16];
  StrCopyW(buf, u"ab");
  StrCatW(buf, u"cd");
  EXPECT_EQ(std::u16string(buf), u"abcd");
  EXPECT_EQ(StrLenW(buf), 4u);
  char mem[8] = "abcdefg";
  // The ranges overlap. A plain forward byte copy would spread the first 'a' and give "aaaaafg".
  MemMove(mem + 1, mem, 4);
  EXPECT_STREQ(mem, "aabcdfg");
  EXPECT_TRUE(MemEqual("abc", "abd", 2));
  EXPECT_FALSE(MemEqual("abc", "abd", 3));
}

TEST(DoubleByte, SteppingSkipsTrailBytes) {
  DbcsTable dbcs;
  // 0x81 0x5C is one character whose trail byte has the value of '\'.
  const char* s = "a\x81\\b\\c";
  EXPECT_EQ(NextChar(s + 1), s + 3);
  EXPECT_EQ(NextChar(s), s + 1);
  // A search byte by byte would stop at s + 2, inside the character. Splitting a path there would
  // cut that character in half.
  EXPECT_EQ(FindCharDbcs(s, '\\'), s + 4);
  EXPECT_EQ(FindLastCharDbcs(s, '\\'), s + 4);
  EXPECT_EQ(FindCharDbcs(s, 'x'), nullptr);
  // A lead byte just before the terminator is a one-byte character.
  const char* t = "a\x81";
  // Taking two bytes here would step over the terminator and on past the end of the string.
  EXPECT_EQ(NextChar(t + 1), t + 2);
}

}  // namespace
