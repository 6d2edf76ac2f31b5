// Tests of MaskMatches in its five modes and WildcardMatch.
#include "platform/wildcard.h"

#include <gtest/gtest.h>
#include <string.h>

#include <random>
#include <string>

#include "platform/text.h"

namespace {

// The matching rules written out literally, one recursive search per '*'
// (exponential for masks with many stars): the reference the matcher must
// agree with on short masks and names.
bool ReferenceMatch(const char* mask, const char* name, bool cs) {
  // Case is ignored by comparing upper-case forms in the ANSI code page, so accented letters fold
  // as well.
  auto same = [cs](char a, char b) { return cs ? a == b : UpperAnsiChar(a) == UpperAnsiChar(b); };
  // Each pass handles one mask character. The order of the tests matters: '?' and '*' must be
  // taken before the literal comparison, and the rule for a dot at the end of the name comes last.
  for (;;) {
    char m = *mask;
    char n = *name;
    // A used-up mask matches only a used-up name, so "abc" does not match "abcd".
    if (m == 0) return n == 0;
    if (m == '?') {
      if (n == 0) return false;
      mask++;
      name++;
      continue;
    }
    if (m == '*') {
      const char* rest = mask + 1;
      if (rest[0] == 0) return true;
      // "*.*" matches every name, with or without a dot.
      if (rest[0] == '.' && rest[1] == '*' && rest[2] == 0) return true;
      if (rest[0] == '.' && rest[1] == 0) {
        const char* dot = strchr(name, '.');
        // "*." wants a name without an extension: "readme" and "readme." pass, while "readme.txt"
        // has text after its first dot and fails.
        return dot == nullptr || dot[1] == 0;
      }
      if (rest[0] == '.') {
        const char* dot = strchr(name, '.');
        if (dot != nullptr) {
          // With one dot in the name and no wildcard in the mask's extension, comparing the two
          // extensions decides at once.
          if (strpbrk(rest + 1, "*?") == nullptr && strchr(dot + 1, '.') == nullptr)
            return cs ? strcmp(rest + 1, dot + 1) == 0 : CompareNoCase(rest + 1, dot + 1) == 0;
          // The star may take everything before the first dot, so the search starts there. For
          // "*.txt" and "a.b.txt" it tries ".b.txt", then ".txt", which matches.
          name = dot;
        }
      }
      // Tries the rest of the mask at each remaining character, but not at the end of the name. So
      // "**" fails on an empty name although "*" alone matches it, and the matcher has to agree.
      for (; *name != 0; name++)
        if (ReferenceMatch(rest, name, cs)) return true;
      return false;
    }
    if (n != 0 && same(m, n)) {
      mask++;
      name++;
      continue;
    }
    // A dot in the mask may be left over at the end of the name: "name." matches "name", and so
    // does "name.*", whose star then matches nothing.
    if (m == '.' && n == 0) {
      mask++;
      continue;
    }
    return false;
  }
}

// Random short masks and names over a few characters that exercise every
// rule (dots, stars next to dots, '?', case).
TEST(WildcardMatch, AgreesWithTheRulesOnRandomCases) {
  // The fixed seed repeats the same cases on every run, so a reported mismatch can be reproduced.
  std::mt19937 random(20);
  // Dots and stars appear twice to come up more often, since the special rules are about them.
  const char kMaskChars[] = "ab.*?*.A";
  const char kNameChars[] = "ab.Ab.";
  int mismatches = 0;
  // Stops after ten mismatches, so a broken rule does not flood the output.
  for (int i = 0; i < 100000 && mismatches < 10; i++) {
    std::string mask, name;
    // Masks have 0 to 8 characters and names 0 to 9, empty ones included, which keeps the
    // recursive reference fast. The "- 1" leaves out the literal's terminating zero.
    for (int n = int(random() % 9); n > 0; n--) mask += kMaskChars[random() % (sizeof kMaskChars - 1)];
    for (int n = int(random() % 10); n > 0; n--) name += kNameChars[random() % (sizeof kNameChars - 1)];
    for (bool cs : {false, true}) {
      bool want = ReferenceMatch(mask.c_str(), name.c_str(), cs);
      if (WildcardMatch(mask.c_str(), name.c_str(), cs) != want) {
        ADD_FAILURE() << "'" << mask << "' against '" << name << "' case " << cs << ": want " << want;
        mismatches++;
      }
    }
  }
}

// Masks with many stars against long names: a search that backtracks over
// every star would not end in any reasonable time for these.
TEST(WildcardMatch, ManyStarsAgainstLongNames) {
  const std::string a100(100, 'a');
  std::string stars207(207, '*');
  std::string starA;
  // Gives forty "*a" pairs, which need at least forty letters; a100 has enough.
  for (int i = 0; i < 40; i++) starA += "*a";
  const std::string longDots = std::string(300, 'a') + "." + std::string(300, 'a') + "." + std::string(300, 'a');
  const std::string huge(5000, 'a');  // longer than a name buffer
  static const struct {
    std::string mask;
    std::string name;
    // In the longDots rows, "*a.*a.*a*." matches because its first two dots take the name's two
    // dots and the closing "*." accepts the dotless rest. "*a*a*a*a*.a" fails because 300 letters
    // follow the last dot, not one.
    bool match;
  } kCases[] = {
      {"*a*a*a*a*a*a*b", a100, false},
      {"*a*a*a*a*a*a*b", a100 + "b", true},
      {"*a*a*a*a*a*a*a", a100, true},
      {stars207 + "b", a100, false},
      {stars207 + "a", a100, true},
      {stars207, a100, true},
      {starA + "*b", a100, false},
      {starA + "?", a100, true},
      {"*?*?*?*?*?*?*?*?*?*?b", a100, false},
      {"*.*a*.*a*.*a*.*b", longDots, false},
      {"*a.*a.*a*.", longDots, true},
      {"*a*a*a*a*.a", longDots, false},
      {"*a.*a.*a", longDots, true},
      {"*a*a*a*a*a*a*b", huge, false},
      {"*a*a*a*a*a*a*a", huge, true},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(WildcardMatch(c.mask.c_str(), c.name.c_str(), false), c.match) << c.mask.substr(0, 40);
    // Without folder parts in mask or name, mode 3 must give the same answer as the plain matcher,
    // and just as fast. The message is cut to 40 characters because some masks have over 200.
    EXPECT_EQ(MaskMatches(c.mask.c_str(), c.name.c_str(), 3, false), c.match) << c.mask.substr(0, 40);
  }
}

// Rows come in pairs around a rule: "*.txt" accepts ".txt" but not "txt", since the dot must be
// there, and "a*.txt" rejects "abc.txt.bak". The "\xE9" row checks case folding beyond ASCII.
TEST(WildcardMatch, Table) {
  static const struct {
    const char* mask;
    const char* name;
    bool match;
  } kCases[] = {
      {"*", "anything", true},        {"*", "", true},                {"*.*", "noext", true},
      {"*.*", "a.b", true},           {"*.*", ".profile", true},      {"a*.txt", "abc.txt", true},
      {"a*.txt", "a.txt", true},      {"a*.txt", "abc.txt.bak", false}, {"*.txt", "a.b.txt", true},
      {"*.txt", "a.txt.b", false},    {"*.txt", "txt", false},        {"*.", "readme", true},
      {"*.", "readme.", true},        {"*.", "readme.txt", false},    {"name.", "name", true},
      {"name.", "name.", true},       {"?", "", false},               {"?", "a", true},
      {"a?", "a", false},             {"a?c", "abc", true},           {"??", "abc", false},
      {"abc", "abc", true},           {"abc", "abcd", false},         {"abcd", "abc", false},
      {"*b*", "abc", true},           {"*x*", "abc", false},          {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXbY", false},       {"*.t?t", "a.txt", true},       {"*.t?t", "a.b.tot", true},
      {"x*", "x", true},              {"*a", "", false},              {"*.TXT", "a.txt", true},
      {"A*.TXT", "abc.txt", true},    {"\xE9*", "\xC9t\xE9", true},   {"*.txt", ".txt", true},
  };
  for (const auto& c : kCases) EXPECT_EQ(WildcardMatch(c.mask, c.name, false), c.match) << c.mask << " " << c.name;
}

// The two masks that fail here match the same names in the table above, where case is ignored, so
// only the flag makes the difference.
TEST(WildcardMatch, CaseSensitive) {
  EXPECT_FALSE(WildcardMatch("A*.TXT", "abc.txt", true));
  EXPECT_TRUE(WildcardMatch("A*.TXT", "Abc.TXT", true));
  EXPECT_FALSE(WildcardMatch("*.TXT", "a.txt", true));  // whole-string comparison of step 6d
  EXPECT_TRUE(WildcardMatch("a?C", "abC", true));
}

TEST(MaskMatches, Modes) {
  static const struct {
    const char* mask;
    const char* name;
    // As the rows show, 0 compares the last name part alone. 1 wants the same folder, or a mask
    // that is itself a leading folder of the name; 2 drops that folder rule. 3 also reaches into
    // subfolders, and 4 does so only for masks with wildcards: "dir\\a.txt" finds
    // "dir\\sub\\a.txt" in mode 3 but not in 4.
    int mode;
    // Names whose last part starts with "__vaz_" are refused even by "*" in modes 3 and 4. The
    // prefix must be whole and at the start, so "x__vaz_" and "__vaz" still match.
    bool match;
  } kCases[] = {
      // The single mask of the self-extractor.
      {"*", "file.txt", 3, true},
      {"*", "dir\\sub\\file.txt", 3, true},
      {"*", "dir\\sub\\file.txt", 4, true},
      {"*", "__VAZ_temp", 3, false},
      {"*", "dir\\__vaz_1", 4, false},
      {"*", "x__vaz_", 3, true},
      {"*", "__vaz", 3, true},
      // A mask naming a folder.
      {"dir", "dir\\file", 1, true},
      {"dir", "dir/file", 1, true},
      {"dir", "dir\\file", 2, false},
      {"dir", "dirx\\file", 1, false},
      {"dir", "dir", 0, true},
      {"DIR", "dir\\file", 3, true},
      {"dir\\", "dir\\file", 2, true},
      // Folder parts.
      {"dir\\*.txt", "dir\\a.txt", 3, true},
      {"dir\\*.txt", "dir\\sub\\a.txt", 3, true},
      {"dir\\*.txt", "dir\\a.txt", 4, true},
      {"dir\\*.txt", "dir\\sub\\a.txt", 4, true},
      {"dir\\*.txt", "other\\a.txt", 3, false},
      {"dir\\a.txt", "dir\\sub\\a.txt", 3, true},
      {"dir\\a.txt", "dir\\sub\\a.txt", 4, false},
      {"dir\\a.txt", "dir\\a.txt", 4, true},
      {"dir\\*.txt", "dir\\a.txt", 1, true},
      {"dir\\*.txt", "dir\\sub\\a.txt", 1, false},
      {"dir\\*.txt", "dir\\sub\\a.txt", 2, false},
      {"*.txt", "dir\\a.txt", 1, false},
      {"*.txt", "dir\\a.txt", 0, true},
      {"d*\\*.txt", "dir\\sub\\a.txt", 3, true},
      {"d*\\a.txt", "dir\\a.txt", 4, true},
      {"d*\\b.txt", "dir\\a.txt", 3, false},
      {"*.txt", "a.doc", 3, false},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(MaskMatches(c.mask, c.name, c.mode, false), c.match) << c.mask << " " << c.name << " mode " << c.mode;
}

// The mode word carries the mode number and the case flag together, joined with a bitwise or.
TEST(MaskMatches, ModeWordAndCase) {
  EXPECT_TRUE(MaskMatchesWord("A*.TXT", "abc.txt", 3));
  EXPECT_FALSE(MaskMatchesWord("A*.TXT", "abc.txt", 3 | kMatchCaseSensitive));
  // The flag governs the folder part too: "DIR" and "dir" differ here and agree in the next check.
  EXPECT_FALSE(MaskMatchesWord("DIR\\*", "dir\\a", 2 | kMatchCaseSensitive));
  EXPECT_TRUE(MaskMatchesWord("DIR\\*", "dir\\a", 2));
  // "__vaz_" is tested without case whatever the mode word says.
  EXPECT_FALSE(MaskMatchesWord("*", "__VAZ_x", 3 | kMatchCaseSensitive));
}

}  // namespace
