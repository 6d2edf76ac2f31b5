// Tests of path names, above all the guard that keeps extracted files inside
// the destination.
#include "platform/path.h"

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <string>

#include "platform/text.h"

namespace {

// Widens byte by byte, which is right for ASCII alone: from 0x80 up the result depends on whether
// char is signed.
std::u16string W(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Makes 0x81 to 0x9F lead bytes of two-byte characters for as long as the object lives. The table
// is global, so the destructor must rebuild it, or later tests in the same process would parse
// their names by it.
struct DbcsTable {
  DbcsTable() {
    for (int i = 0; i < 256; i++) gLeadBytes.lead[i] = i >= 0x81 && i <= 0x9F;
    gLeadBytes.isMultiByte = true;
  }
  ~DbcsTable() { InitLeadByteTable(); }
};

// Runs the narrow and the wide function on one name and reports any difference; the caller gets
// the narrow result. Names must be ASCII because of W.
std::string Strip(const std::string& in) {
  std::string a = StripUnsafePrefix(in.c_str());
  std::u16string wide = W(in);
  std::u16string w = StripUnsafePrefixW(wide.c_str());
  EXPECT_EQ(w, W(a)) << "wide twin differs for " << in;
  return a;
}

// What no result of StripUnsafePrefix may be: rooted, with a drive, or with a
// '..' component.
void ExpectSafe(const std::string& r, const std::string& in) {
  // A failed ASSERT returns from this helper alone, so callers that loop have to test
  // HasFatalFailure themselves.
  ASSERT_FALSE(!r.empty() && IsSlash(r[0])) << in << " -> " << r;
  ASSERT_FALSE(r.size() >= 2 && r[1] == ':') << in << " -> " << r;
  size_t start = 0;
  // Runs one step past the last character, so that the final component, which has no slash after
  // it, is checked too.
  for (size_t i = 0; i <= r.size(); i++) {
    if (i == r.size() || IsSlash(r[i])) {
      // No component of dots and blanks only with two dots or more ('..',
      // '...', '.. '), which Windows may read as '..'.
      std::string c = r.substr(start, i - start);
      // '. ' has one dot and passes, '. .' has two and fails; an empty component has none and
      // passes.
      ASSERT_FALSE(c.find_first_not_of(". ") == std::string::npos && std::count(c.begin(), c.end(), '.') >= 2)
          << in << " -> " << r;
      start = i + 1;
    }
  }
}

// Names are cut, not resolved: what remains starts after the last dangerous part, so 'a\..\b'
// gives 'b' and 'a:b:c' gives 'c'. A server and share go only when a further backslash follows
// them; '\\server\share' just loses its leading slashes. Dots inside a longer component, as in
// 'x\..b', are left alone.
TEST(StripUnsafePrefix, HostileNames) {
  static const struct {
    const char* in;
    const char* out;
  } kCases[] = {
      {"..\\..\\evil.txt", "evil.txt"},
      {"..\\..\\a\\b", "a\\b"},
      {"dir/../../x", "x"},
      {"C:\\x\\y", "x\\y"},
      {"C:f", "f"},
      {"c:/x", "x"},
      {"\\\\server\\share\\f", "f"},
      {"\\\\server\\share\\dir\\f", "dir\\f"},
      {"\\\\server", "server"},
      {"\\\\server\\share", "server\\share"},
      {"//server/share/x", "server/share/x"},
      {".\\f", "f"},
      {"a\\..\\b", "b"},
      {"..", ""},
      {"...\\x", "x"},
      {".profile", ".profile"},
      {"a\\.profile", "a\\.profile"},
      {"\\x", "x"},
      {"/x", "x"},
      {"\\\\\\x", "x"},
      {"..\\/..\\x", "x"},
      {"../..\\../x", "x"},
      {"a/..\\b/../c", "c"},
      {"C:..\\x", "x"},
      {"C:\\..\\..\\x", "x"},
      {"\\\\?\\C:\\x", "x"},
      {"\\\\.\\C:\\x", "x"},
      {"a:b:c", "c"},
      {"C:\\C:\\x", "x"},
      {".\\.\\..\\.\\y", "y"},
      {"a\\..", ""},
      {"a\\b\\..", ""},
      {"a\\...\\...\\x", "x"},
      {".. \\x", "x"},
      {"a\\.. \\x", "x"},
      {"a\\. .\\b", "b"},
      {"a/ ../b", "b"},
      {"a\\. \\b", "a\\. \\b"},
      {"x\\.. b\\y", "x\\.. b\\y"},
      {"x\\..b", "x\\..b"},
      {"a..b\\c", "a..b\\c"},
      {"a\\..b", "a\\..b"},
      {"x\\y..\\z", "x\\y..\\z"},
      {"normal\\path\\file.txt", "normal\\path\\file.txt"},
      {"", ""},
  };
  for (const auto& c : kCases) {
    std::string r = Strip(c.in);
    EXPECT_EQ(r, c.out) << c.in;
    // Tests the rule itself, so a wrong expected value in the table cannot hide an unsafe result.
    ExpectSafe(r, c.in);
  }
}

TEST(StripUnsafePrefix, NoGeneratedNameEscapes) {
  // Random names over the characters that matter never give an unsafe result.
  static const char kAlphabet[] = {'.', '.', '.', '\\', '/', '\\', ':', 'a', 'C', ' '};
  // The fixed seed makes a failing name come up again on the next run.
  std::mt19937 rng(1234);
  for (int i = 0; i < 200000; i++) {
    std::string s(1 + rng() % 12, ' ');
    // The array has no terminator, so sizeof is its 10 entries. The dot fills three of them and
    // the backslash two, which makes '..' components frequent.
    for (char& ch : s) ch = kAlphabet[rng() % sizeof kAlphabet];
    std::string r = StripUnsafePrefix(s.c_str());
    ExpectSafe(r, s);
    // Without this return one defect could be reported up to 200000 times.
    if (HasFatalFailure()) return;
  }
}

TEST(StripUnsafePrefix, EveryShortNameIsSafe) {
  // Every name of up to six characters over the characters that matter.
  static const char kAlphabet[] = {'.', '\\', '/', ':', ' ', 'a', 'C'};
  const int n = int(sizeof kAlphabet);
  for (int len = 1; len <= 6; len++) {
    int total = 1;
    // Ends as 7 to the power of len, 117649 names for length 6.
    for (int i = 0; i < len; i++) total *= n;
    for (int code = 0; code < total; code++) {
      std::string s(size_t(len), ' ');
      int c = code;
      // Reads the code as a base-7 number, lowest digit first: for length 2, code 7 has the digits
      // 0 and 1 and gives '.\'. Each code thus stands for a different name.
      for (int i = 0; i < len; i++, c /= n) s[size_t(i)] = kAlphabet[c % n];
      ExpectSafe(StripUnsafePrefix(s.c_str()), s);
      if (HasFatalFailure()) return;
    }
  }
}

TEST(StripUnsafePrefix, DestinationAndReturnedPointer) {
  char path[kNameSize] = "..\\..\\dir\\f.txt";
  const char* start = StripUnsafePrefix(path);
  // The result points into the argument, past the six characters of '..\..\'; nothing is copied in
  // this form.
  EXPECT_EQ(start, path + 6);
  char dest[kNameSize];
  StripUnsafePrefix(path, dest);
  EXPECT_STREQ(dest, "dir\\f.txt");
  // Source and destination may be the same buffer.
  StripUnsafePrefix(path, path);  // in place
  EXPECT_STREQ(path, "dir\\f.txt");
  std::string big = "..\\" + std::string(2000, 'n');
  char out[kNameSize];
  StripUnsafePrefix(big.c_str(), out);
  // A result that is too long is cut to leave room for the terminator.
  EXPECT_EQ(strlen(out), size_t(kNameSize - 1));
  WChar wpath[kNameSize];
  // Characters outside ASCII stand on both sides of the '..', which Strip cannot test because W
  // widens single bytes.
  std::u16string w = u"C:\\\u00FC\\..\\\u4E2D.txt";
  StrCopyW(wpath, w.c_str());
  StripUnsafePrefixW(wpath, wpath);
  EXPECT_EQ(std::u16string(wpath), u"\u4E2D.txt");
}

// The name starts after the last slash of either kind, or else after a colon in second place. Any
// character may precede that colon ('1:x' gives 2), but a colon in first place does not count
// (':x' gives 0).
TEST(Path, NameStart) {
  static const struct {
    const char* in;
    size_t offset;
  } kCases[] = {{"dir\\name", 4}, {"dir/name", 4}, {"a\\b/c", 4}, {"name", 0}, {"C:", 2},     {"C:name", 2},
                {"dir\\", 4},     {"", 0},         {"\\", 1},     {"1:x", 2},  {"\\\\s\\x", 4}, {":x", 0}};
  for (const auto& c : kCases) {
    EXPECT_EQ(size_t(NameStart(c.in) - c.in), c.offset) << c.in;
    std::u16string w = W(c.in);
    EXPECT_EQ(size_t(NameStartW(w.c_str()) - w.c_str()), c.offset) << c.in;
  }
}

TEST(Path, DoubleByteTrailByteIsNoSlash) {
  DbcsTable dbcs;
  const char* s = "dir\\\x81\\name";  // 0x81 0x5C is one character
  // Taking the trail byte 0x5C for a backslash would give s + 6.
  EXPECT_EQ(NameStart(s), s + 4);
  const char* t = "ab\x81\\";
  // The last character starts at its lead byte, not at the final byte.
  EXPECT_EQ(LastCharPos(t), t + 2);
  char u[] = "x\x81/y";
  ToBackslashes(u);
  EXPECT_STREQ(u, "x\x81/y");
  const char* e = "a.\x81.";  // the second dot is a trail byte
  EXPECT_EQ(FindExtension(e), e + 1);
  EXPECT_TRUE(IsValidOutputName("\x81\x1F"));  // a trail byte below 32 is not tested
}

TEST(Path, LastCharPosAndExtension) {
  const char* s = "abc";
  EXPECT_EQ(LastCharPos(s), s + 2);
  const char* empty = "";
  // An empty string gives its own start, never the position before it.
  EXPECT_EQ(LastCharPos(empty), empty);
  EXPECT_EQ(FindExtension("dir.x\\name"), nullptr);
  const char* n = "name.";
  // A dot with nothing after it still counts as an extension.
  EXPECT_EQ(FindExtension(n), n + 4);
  const char* m = "dir\\a.b.txt";
  EXPECT_EQ(FindExtension(m), m + 7);
  EXPECT_TRUE(HasExtension("setup.EXE", "exe"));
  EXPECT_TRUE(HasExtension("dir.x\\a.lnk", "LNK"));
  EXPECT_FALSE(HasExtension("dir.exe\\a", "exe"));
  EXPECT_FALSE(HasExtension("a.exe1", "exe"));
  // Without a dot there is no extension, even if the whole name equals it.
  EXPECT_FALSE(HasExtension("exe", "exe"));
}

TEST(Path, Wildcards) {
  EXPECT_TRUE(HasWildcards("a*", nullptr));
  // An empty wide name counts as not given, so the narrow one decides.
  EXPECT_TRUE(HasWildcards("a?", u""));
  EXPECT_FALSE(HasWildcards("abc", nullptr));
  EXPECT_FALSE(HasWildcards(nullptr, nullptr));
  EXPECT_FALSE(HasWildcards("a*", u"plain"));  // the wide name decides when given
  EXPECT_TRUE(HasWildcards("plain", u"a?"));
}

// CopyFolderPart keeps the slash before the name, while CutNamePart drops it: 'dir\' against
// 'dir'. At a root the slash has to stay, since 'C:' alone means the current folder of the drive
// and not its root.
TEST(Path, FolderParts) {
  static const struct {
    const char* in;
    const char* folder;
    const char* cut;
  } kCases[] = {{"dir\\name", "dir\\", "dir"},       {"C:\\name", "C:\\", "C:\\"}, {"C:name", "C:", "C:"},
                {"\\name", "\\", "\\"},               {"name", "", ""},              {"a\\b\\c.txt", "a\\b\\", "a\\b"},
                {"dir/sub/", "dir/sub/", "dir/sub"}, {"", "", ""}};
  for (const auto& c : kCases) {
    char folder[kNameSize];
    CopyFolderPart(c.in, folder);
    EXPECT_STREQ(folder, c.folder) << c.in;
    char cut[kNameSize];
    StrCopy(cut, c.in);
    CutNamePart(cut);
    EXPECT_STREQ(cut, c.cut) << c.in;
  }
}

TEST(Path, OutputNames) {
  static const struct {
    const char* in;
    bool valid;
  } kValid[] = {{"C:name", true},      {"name:stream", false}, {"ab:", false},  {"a:", true},
                {"", false},           {"tab\there", false},   {"a?b", false},  {"a*b", false},
                {"a<b", false},        {"a>b", false},         {"a|b", false},  {"a\"b", false},
                {"dir\\file.txt", true}, {"\xFC\xE9\x80", true}, {"\x7F", true}};
  // A colon is accepted in second place only, so 'a:' passes and 'ab:' fails. Bytes from 0x80 up
  // must not be taken for control characters where char is signed.
  for (const auto& c : kValid) EXPECT_EQ(IsValidOutputName(c.in), c.valid) << c.in;

  static const struct {
    const char* in;
    bool all;
    const char* out;
  } kFix[] = {{"a?b<c:d", false, "a_b<c_d"},   {"a?b<c:d", true, "a_b_c_d"}, {"C:x:y", false, "C:x_y"},
              {"t\tx*|\"", true, "t_x___"},     {"t\tx*", false, "t\tx_"},    {"ok.txt", true, "ok.txt"}};
  for (const auto& c : kFix) {
    char name[kNameSize];
    StrCopy(name, c.in);
    // With false, '<' and the tab stay while '?', '*' and later colons become underscores; true
    // replaces those others too. A colon in second place survives with false: 'C:x:y' becomes
    // 'C:x_y'.
    FixOutputName(name, c.all);
    EXPECT_STREQ(name, c.out) << c.in;
  }
}

TEST(Path, ToBackslashes) {
  char s[] = "a/b\\c/";
  EXPECT_EQ(ToBackslashes(s), s);
  EXPECT_STREQ(s, "a\\b\\c\\");
  char dest[8];
  EXPECT_EQ(ToBackslashes("x/y", dest, sizeof dest), dest);
  EXPECT_STREQ(dest, "x\\y");
  // A source whose length equals the destination size gives an empty result.
  StrCopy(dest, "junk");
  // Eight characters need nine bytes with the terminator. The result is emptied rather than cut to
  // seven, so no shortened path is passed on.
  EXPECT_EQ(ToBackslashes("12345678", dest, 8), dest);
  EXPECT_STREQ(dest, "");
  EXPECT_EQ(ToBackslashes("1234567", dest, 8), dest);
  EXPECT_STREQ(dest, "1234567");
}

TEST(Path, Roots) {
  EXPECT_TRUE(HasDriveLetter("c:\\x"));
  EXPECT_TRUE(HasDriveLetter("Z:"));
  EXPECT_FALSE(HasDriveLetter("1:"));
  // Tests a byte above ASCII, which some code pages treat as a letter.
  EXPECT_FALSE(HasDriveLetter("\xE9:"));
  EXPECT_FALSE(HasDriveLetter(""));
  static const struct {
    const char* in;
    const char* root;
  } kCases[] = {{"d:\\x", "d:\\"},
                {"D:", "D:\\"},
                {"\\\\server\\share\\dir\\f", "\\\\server\\share\\"},
                {"\\\\server\\share", "\\\\server\\share"},
                {"\\\\server", ""},
                {"\\x", ""},
                {"rel\\x", ""}};
  for (const auto& c : kCases) {
    // The old content shows that a path without a root gets an empty string written, not an
    // untouched buffer.
    char root[kNameSize] = "junk";
    // A bare drive gains a slash ('D:' gives 'D:\'), but a share without one gets none. A server
    // without a share is no root.
    GetRootPart(c.in, root);
    EXPECT_STREQ(root, c.root) << c.in;
  }
}

TEST(Path, VersionSuffix) {
  char name[kNameSize] = "name;12";
  EXPECT_EQ(SplitVersionSuffix(name, nullptr, false), 12u);
  EXPECT_STREQ(name, "name;12");
  // The last argument decides whether the suffix is cut off; the call before with false only read
  // the number.
  EXPECT_EQ(SplitVersionSuffix(name, nullptr, true), 12u);
  EXPECT_STREQ(name, "name");
  EXPECT_EQ(SplitVersionSuffix(name, nullptr, true), 0u);
  char a[kNameSize] = "a;b;3x";
  WChar w[kNameSize];
  StrCopyW(w, u"a;b;7");
  // The last semicolon counts and the number ends at the first non-digit, so '3x' gives 3. The
  // narrow name's number wins over the wide one's 7, yet both names are cut.
  EXPECT_EQ(SplitVersionSuffix(a, w, true), 3u);
  EXPECT_STREQ(a, "a;b");
  EXPECT_EQ(std::u16string(w), u"a;b");
  char b[kNameSize] = "plain";
  StrCopyW(w, u"plain;9");
  // The narrow name has no suffix, so the number comes from the wide one.
  EXPECT_EQ(SplitVersionSuffix(b, w, false), 9u);
  EXPECT_EQ(std::u16string(w), u"plain;9");
}

}  // namespace
