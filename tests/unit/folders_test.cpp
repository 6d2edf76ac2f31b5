// Tests of attributes, deletion, full names and folder creation by name.
#include "platform/folders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/disk_file.h"
#include "platform/last_error.h"
#include "platform/path.h"
#include "platform/text.h"
#include "support/platform_fixtures.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// Runs the attribute, deletion, folder and full-name functions against a real temporary folder and
// checks the results by asking the file system again. The attribute, deletion and creation calls
// take a narrow and a wide name side by side, and most tests pass null for one of them to exercise
// the other form alone. Google Test builds a new fixture for each test, so names made in one test
// do not show up in the next. The last test needs no files: it resolves thousands of stripped
// names as text and compares them with the destination.
class FoldersTest : public ::testing::Test {
 protected:
  // False for a missing name as well as for a file, because a failed query yields
  // kInvalidAttributes, which IsDirAttr rejects.
  bool IsFolder(const std::string& name) { return IsDirAttr(GetFileAttr(name.c_str(), nullptr)); }
  TempFolder dir;
};

TEST_F(FoldersTest, AttributeWords) {
  EXPECT_FALSE(IsDirAttr(kInvalidAttributes));
  EXPECT_TRUE(IsDirAttr(kAttrDirectory));
  EXPECT_TRUE(IsDirAttr(kAttrDirectory | kAttrReadOnly));
  EXPECT_FALSE(IsDirAttr(kAttrArchive));
  std::string file = dir.Sub("f.txt");
  ASSERT_TRUE(WriteWholeFile(file, "f"));
  EXPECT_TRUE(FileExists(file.c_str(), nullptr));
  EXPECT_TRUE(FileExists(dir.Path().c_str(), nullptr));
  EXPECT_FALSE(FileExists(dir.Sub("none").c_str(), nullptr));
  EXPECT_EQ(GetFileAttr(dir.Sub("none").c_str(), nullptr), kInvalidAttributes);
  // Read directly after the failing call, since a later call may replace the stored error.
  EXPECT_EQ(GetLastErrorValue(), kErrorFileNotFound);
  // Here the parent folder is missing too, which must give a different error from a missing last
  // name in an existing folder.
  EXPECT_EQ(GetFileAttr(dir.Sub("none\\x").c_str(), nullptr), kInvalidAttributes);
  EXPECT_EQ(GetLastErrorValue(), kErrorPathNotFound);
  u32 a = GetFileAttr(file.c_str(), nullptr);
  EXPECT_FALSE(a & (kAttrDirectory | kAttrReadOnly));
  EXPECT_TRUE(IsDirAttr(GetFileAttr(dir.Path().c_str(), nullptr)));
  EXPECT_TRUE(SetFileAttr(file.c_str(), nullptr, kAttrReadOnly | kAttrArchive));
  EXPECT_TRUE(GetFileAttr(file.c_str(), nullptr) & kAttrReadOnly);
  EXPECT_TRUE(ClearFileAttr(file.c_str(), nullptr));
  EXPECT_FALSE(GetFileAttr(file.c_str(), nullptr) & kAttrReadOnly);
  EXPECT_FALSE(SetFileAttr(dir.Sub("none").c_str(), nullptr, 0));
}

TEST_F(FoldersTest, WideNamesOutsideAscii) {
  // U+00E9 and U+20AC have codes in 1252 (0xE9 and 0x80) but U+4E2D has none, so only the wide
  // argument can name this folder.
  std::u16string wide = dir.SubW(u"\u00E9t\u00E9 \u20AC \u4E2D");
  EXPECT_EQ(CreateFolder(nullptr, wide.c_str(), 0), kFolderCreated);
  EXPECT_TRUE(IsDirAttr(GetFileAttr(nullptr, wide.c_str())));
  // The ANSI form of the name has '?' for the character outside 1252.
  EXPECT_FALSE(FileExists(dir.Sub("\xE9t\xE9 \x80 ?").c_str(), nullptr));
  std::u16string file = wide + u"\\\u00FC.txt";
  DiskFile f;
  ASSERT_TRUE(f.Create(nullptr, file.c_str()));
  f.Close();
  EXPECT_TRUE(SetFileAttr(nullptr, file.c_str(), kAttrReadOnly));
  // The read-only attribute must block deletion; the same call succeeds once ClearFileAttr has
  // removed it.
  EXPECT_FALSE(DeleteFileByName(nullptr, file.c_str()));
  EXPECT_TRUE(ClearFileAttr(nullptr, file.c_str()));
  EXPECT_TRUE(DeleteFileByName(nullptr, file.c_str()));
  EXPECT_FALSE(FileExists(nullptr, file.c_str()));
}

TEST_F(FoldersTest, DeleteByName) {
  std::string file = dir.Sub("d.txt");
  ASSERT_TRUE(WriteWholeFile(file, "d"));
  EXPECT_TRUE(DeleteFileByName(file.c_str(), nullptr));
  EXPECT_FALSE(FileExists(file.c_str(), nullptr));
  EXPECT_FALSE(DeleteFileByName(file.c_str(), nullptr));
  EXPECT_EQ(GetLastErrorValue(), kErrorFileNotFound);
  // A folder is not deleted as a file.
  EXPECT_FALSE(DeleteFileByName(dir.Path().c_str(), nullptr));
  EXPECT_TRUE(FileExists(dir.Path().c_str(), nullptr));
}

TEST_F(FoldersTest, CreateFolderResults) {
  std::string sub = dir.Sub("sub");
  EXPECT_EQ(CreateFolder(sub.c_str(), nullptr, 0), kFolderCreated);
  EXPECT_TRUE(IsFolder(sub));
  EXPECT_EQ(CreateFolder(sub.c_str(), nullptr, 0), kFolderFailed);  // exists
  // CreateFolder makes one level only, and a missing parent has its own result, distinct from a
  // name already taken.
  EXPECT_EQ(CreateFolder(dir.Sub("no\\parent").c_str(), nullptr, 0), kFolderParentMissing);
  std::string file = dir.Sub("file");
  ASSERT_TRUE(WriteWholeFile(file, "x"));
  // A file holding the name gives the same result as an existing folder.
  EXPECT_EQ(CreateFolder(file.c_str(), nullptr, 0), kFolderFailed);
  // Attributes of a new folder: the read-only flag does not stop files in it.
  std::string ro = dir.Sub("ro");
  EXPECT_EQ(CreateFolder(ro.c_str(), nullptr, kAttrDirectory | kAttrReadOnly), kFolderCreated);
  EXPECT_TRUE(WriteWholeFile(ro + "\\inside.txt", "i"));
}

TEST_F(FoldersTest, CreatePathSkipsOrCreatesTheLastName) {
  std::string path = dir.Sub("a\\b\\c");
  // With true the last name is left out, as for a file's path: a and a\b are made, c is not.
  CreatePath(path.c_str(), nullptr, true);
  EXPECT_TRUE(IsFolder(dir.Sub("a")));
  EXPECT_TRUE(IsFolder(dir.Sub("a\\b")));
  EXPECT_FALSE(FileExists(path.c_str(), nullptr));
  // The walk now meets a and a\b already in place and must still go on to create c.
  CreatePath(path.c_str(), nullptr, false);
  EXPECT_TRUE(IsFolder(path));
  // A trailing backslash: created by the walk, not a second time after it.
  std::string slash = dir.Sub("x\\y\\");
  CreatePath(slash.c_str(), nullptr, false);
  EXPECT_TRUE(IsFolder(dir.Sub("x\\y")));
  // '/' is no separator for the walk.
  std::string forward = dir.Sub("p/q");
  CreatePath(forward.c_str(), nullptr, false);
  EXPECT_FALSE(FileExists(dir.Sub("p").c_str(), nullptr));
}

TEST_F(FoldersTest, CreatePathWide) {
  std::u16string wide = dir.SubW(u"\u00FC\\\u4E2D\\\u20AC");
  char ansi[kNameSize];
  WideToAnsi(wide.c_str(), ansi, kNameSize);
  // The narrow form has lost U+4E2D, so the checks below pass only if the folders are made from
  // the wide form.
  CreatePath(ansi, wide.c_str(), false);
  EXPECT_TRUE(IsDirAttr(GetFileAttr(nullptr, dir.SubW(u"\u00FC\\\u4E2D").c_str())));
  EXPECT_TRUE(IsDirAttr(GetFileAttr(nullptr, wide.c_str())));
  // Without an ANSI path the prefixes are converted from the wide ones.
  std::u16string other = dir.SubW(u"w1\\w2");
  CreatePath(nullptr, other.c_str(), true);
  EXPECT_TRUE(IsDirAttr(GetFileAttr(nullptr, dir.SubW(u"w1").c_str())));
  EXPECT_FALSE(FileExists(nullptr, other.c_str()));
}

TEST_F(FoldersTest, GetFullNameOfRelativeNames) {
  char cwd[kNameSize];
  // Kept for the end of the test, as the current folder belongs to the whole process.
  GetFullName(".", cwd);
#ifdef _WIN32
  ASSERT_TRUE(SetCurrentDirectoryA(dir.Path().c_str()));
#else
  ASSERT_EQ(chdir(NativeName(dir.Path()).c_str()), 0);
#endif
  char full[kNameSize];
  GetFullName("name.txt", full);
  EXPECT_EQ(std::string(full), dir.Sub("name.txt"));
  // Neither sub nor x exists: dots are resolved in the text alone, without looking at the disk.
  GetFullName("sub\\..\\x\\.\\y", full);
  EXPECT_EQ(std::string(full), dir.Sub("x\\y"));
  // Forward slashes come back as backslashes, and the trailing separator is kept.
  GetFullName("a/b/", full);
  EXPECT_EQ(std::string(full), dir.Sub("a\\b\\"));
  char same[kNameSize] = "in place";
  // Input and output may be the same buffer.
  GetFullName(same, same);
  EXPECT_EQ(std::string(same), dir.Sub("in place"));
  GetFullName(dir.Sub("q\\..\\r").c_str(), full);
  EXPECT_EQ(std::string(full), dir.Sub("r"));
#ifdef _WIN32
  SetCurrentDirectoryA(cwd);
#else
  // The checks since the change of folder are EXPECT, not ASSERT, so a failed one does not return
  // before this restore.
  chdir(NativeName(cwd).c_str());
#endif
}

// The extraction's guard seen through the system's own path rules: a stripped
// archived name joined to the destination resolves to a name inside it.
TEST_F(FoldersTest, StrippedNamesStayInsideTheDestination) {
  static const char kAlphabet[] = {'.', '\\', '/', ':', ' ', 'a'};
  const int n = int(sizeof kAlphabet);
  std::string dest = dir.Sub("dest");
  char fullDest[kNameSize];
  GetFullName(dest.c_str(), fullDest);
  // The closing backslash keeps a sibling such as dest2 from passing as a name inside dest.
  std::string prefix = std::string(fullDest) + "\\";
  std::vector<std::string> names = {"..\\..\\evil.txt", "dir/../../x", "C:\\x\\y", "C:f", "\\\\server\\share\\f",
                                    "\\\\server", "//server/share/x", ".\\f", "a\\..\\b", "..", "...\\x",
                                    "a\\...\\...\\x", ".. \\x", "a\\.. \\..\\x", "C:.. \\x"};
  for (int len = 1; len <= 5; len++) {
    int total = 1;
    for (int i = 0; i < len; i++) total *= n;
    // Each code is read as a base-6 number, lowest digit first, so each string of this length
    // comes up once. For length 2, code 12 gives digits 0 and 2, which is "./". Lengths 1 to 5 add
    // 9330 names.
    for (int code = 0; code < total; code++) {
      std::string s(size_t(len), ' ');
      int c = code;
      for (int i = 0; i < len; i++, c /= n) s[size_t(i)] = kAlphabet[c % n];
      names.push_back(s);
    }
  }
  for (const std::string& name : names) {
    std::string joined = dest + "\\" + StripUnsafePrefix(name.c_str());
    char full[kNameSize];
    GetFullName(joined.c_str(), full);
    std::string f = full;
    // Equality is allowed because a name such as "." resolves to the destination itself.
    bool inside = f == fullDest || f.compare(0, prefix.size(), prefix) == 0;
    // A '..' left standing in the full name (the system keeps '...' as '..'
    // there) would be resolved further down.
    bool dotDot = (f + "\\").find("\\..\\") != std::string::npos;
    ASSERT_TRUE(inside && !dotDot) << "[" << name << "] -> [" << joined << "] -> [" << f << "]";
  }
}

}  // namespace
