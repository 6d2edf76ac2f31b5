// Tests of MaskMatches in its five modes and WildcardMatch.
#include "platform/wildcard.h"

#include <gtest/gtest.h>

namespace {

// Runs tables of masks and names through the matchers and compares each answer. WildcardMatch is
// tested on plain names, with case ignored and then respected. MaskMatches adds folders, where the
// mode decides how far a mask reaches into subfolders, and MaskMatchesWord takes the mode and the
// case flag in one number.
TEST(WildcardMatch, Table) {
  // A star may stand for nothing and may run across dots, so "*.txt" takes both ".txt" and
  // "a.b.txt". A question mark needs exactly one character. A final dot in the mask means no
  // extension: "*." takes "readme" and "readme." but not "readme.txt". Letters above 127 fold too,
  // as \xE9 and \xC9 show.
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

TEST(WildcardMatch, CaseSensitive) {
  EXPECT_FALSE(WildcardMatch("A*.TXT", "abc.txt", true));
  EXPECT_TRUE(WildcardMatch("A*.TXT", "Abc.TXT", true));
  EXPECT_FALSE(WildcardMatch("*.TXT", "a.txt", true));  // whole-string comparison of step 6d
  EXPECT_TRUE(WildcardMatch("a?C", "abC", true));
}

TEST(MaskMatches, Modes) {
  // The same pair under different modes shows the rules. "dir\a.txt" reaches "dir\sub\a.txt" in
  // mode 3 but not in mode 4, while "dir\*.txt" reaches it in both and in neither mode 1 nor 2. A
  // bare "dir" covers the folder's files in mode 1, but mode 2 wants the trailing backslash.
  // "dirx\file" fails because the folder name must end where the mask does.
  static const struct {
    const char* mask;
    const char* name;
    int mode;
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

TEST(MaskMatches, ModeWordAndCase) {
  // Each pair of calls differs only in the flag, so the change of answer is due to case alone.
  EXPECT_TRUE(MaskMatchesWord("A*.TXT", "abc.txt", 3));
  EXPECT_FALSE(MaskMatchesWord("A*.TXT", "abc.txt", 3 | kMatchCaseSensitive));
  EXPECT_FALSE(MaskMatchesWord("DIR\\*", "dir\\a", 2 | kMatchCaseSensitive));
  EXPECT_TRUE(MaskMatchesWord("DIR\\*", "dir\\a", 2));
  // "__vaz_" is tested without case whatever the mode word says.
  EXPECT_FALSE(MaskMatchesWord("*", "__VAZ_x", 3 | kMatchCaseSensitive));
}

}  // namespace
