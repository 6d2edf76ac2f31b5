// Tests of DirScanner and FindFile.
#include "platform/find_file.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/disk_file.h"
#include "platform/folders.h"
#include "platform/path.h"
#include "platform/text.h"
#include "support/platform_fixtures.h"

namespace {

// Each test gets its own folder with four files and a subfolder holding one more. The details
// matter: a.txt has 5 bytes, noext has no dot, and sub\inner.txt must stay out of scans of the
// outer folder. A failed ASSERT in SetUp keeps the test body from running.
class FindFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WriteWholeFile(dir.Sub("a.txt"), "12345"));
    ASSERT_TRUE(WriteWholeFile(dir.Sub("b.txt"), ""));
    ASSERT_TRUE(WriteWholeFile(dir.Sub("c.doc"), "c"));
    ASSERT_TRUE(WriteWholeFile(dir.Sub("noext"), "n"));
    ASSERT_EQ(CreateFolder(dir.Sub("sub").c_str(), nullptr, 0), kFolderCreated);
    ASSERT_TRUE(WriteWholeFile(dir.Sub("sub\\inner.txt"), "i"));
  }
  // Names (name parts) that a mask finds.
  std::set<std::string> Scan(const std::string& mask) {
    std::set<std::string> names;
    DirScanner scanner;
    scanner.SetMask(mask.c_str());
    FindData fd;
    while (scanner.Next(fd)) {
      // Found names carry the folder part of the mask, so the prefix is checked here and cut off
      // below. A hit in the subfolder keeps its "sub\" part.
      EXPECT_EQ(std::string(fd.name).substr(0, dir.Path().size() + 1), dir.Path() + "\\");
      EXPECT_EQ(fd.isDir, IsDirAttr(fd.attributes));
      names.insert(fd.name + dir.Path().size() + 1);
    }
    return names;
  }
  TempFolder dir;
};

TEST_F(FindFileTest, ScannerMasks) {
  typedef std::set<std::string> S;
  EXPECT_EQ(Scan(dir.Sub("*")), (S{"a.txt", "b.txt", "c.doc", "noext", "sub"}));
  // "*.*" also takes names without a dot, such as noext and sub.
  EXPECT_EQ(Scan(dir.Sub("*.*")), (S{"a.txt", "b.txt", "c.doc", "noext", "sub"}));
  EXPECT_EQ(Scan(dir.Sub("*.txt")), (S{"a.txt", "b.txt"}));
  EXPECT_EQ(Scan(dir.Sub("?.doc")), (S{"c.doc"}));
#ifndef _WIN32
  // Windows finds the names without an extension; Wine drops the final dot
  // and finds every name, so this runs on the host backend only.
  EXPECT_EQ(Scan(dir.Sub("*.")), (S{"noext", "sub"}));
#endif
  // Masks ignore case on the host backend too, where the file system may not.
  EXPECT_EQ(Scan(dir.Sub("*.TXT")), (S{"a.txt", "b.txt"}));
  EXPECT_EQ(Scan(dir.Sub("sub\\*")), (S{"sub\\inner.txt"}));
  EXPECT_EQ(Scan(dir.Sub("*.xyz")), S{});
  // A missing folder ends the search like a mask without matches.
  EXPECT_EQ(Scan(dir.Sub("missing\\*")), S{});
  EXPECT_EQ(Scan(dir.Sub("a.txt")), (S{"a.txt"}));
  EXPECT_EQ(Scan(dir.Path() + "\\"), S{});  // an empty name part finds nothing
}

TEST_F(FindFileTest, ScannerNeverReturnsDotEntries) {
  std::set<std::string> names = Scan(dir.Sub("sub\\*"));
  EXPECT_EQ(names.count("sub\\."), 0u);
  EXPECT_EQ(names.count("sub\\.."), 0u);
  // With the count at 1, inner.txt is the only entry returned.
  EXPECT_EQ(names.size(), 1u);
}

TEST_F(FindFileTest, EmptyMaskFindsNothing) {
  DirScanner scanner;
  FindData fd;
  // A scanner that was never given a mask must report nothing too.
  EXPECT_FALSE(scanner.Next(fd));
  scanner.SetMask("");
  EXPECT_FALSE(scanner.Next(fd));
}

// A scanner used for a second mask searches that mask, in both forms.
TEST_F(FindFileTest, SetMaskReplacesBothFormsOfAnEarlierMask) {
  DirScanner scanner;
  EXPECT_TRUE(scanner.firstCall);
  EXPECT_EQ(scanner.findHandle, kInvalidFindHandle);
  scanner.SetMask(dir.Sub("*.doc").c_str());
  // SetMask was given the narrow form only, yet the wide form follows it. A wide mask left from an
  // earlier search would otherwise find the wrong files.
  EXPECT_EQ(std::u16string(scanner.maskW), dir.SubW(u"*.doc"));
  FindData fd;
  ASSERT_TRUE(scanner.Next(fd));
  EXPECT_FALSE(scanner.firstCall);
  EXPECT_FALSE(scanner.Next(fd));
  scanner.SetMask(dir.Sub("*.txt").c_str());
  EXPECT_TRUE(scanner.firstCall);
  EXPECT_EQ(std::u16string(scanner.maskW), dir.SubW(u"*.txt"));
  // The order of the hits is not fixed, so they are compared as a set.
  std::set<std::string> names;
  while (scanner.Next(fd)) names.insert(NameStart(fd.name));
  EXPECT_EQ(names, (std::set<std::string>{"a.txt", "b.txt"}));
  // A mid-search change of mask ends the old search.
  scanner.SetMask(dir.Sub("*.txt").c_str());
  ASSERT_TRUE(scanner.Next(fd));
  // One of the two .txt files is still pending at this point. The final Next must return false,
  // which shows that the pending hit was dropped with the old search.
  scanner.SetMask(dir.Sub("noext").c_str());
  ASSERT_TRUE(scanner.Next(fd));
  EXPECT_STREQ(NameStart(fd.name), "noext");
  EXPECT_FALSE(scanner.Next(fd));
}

TEST_F(FindFileTest, FindFileByExactName) {
  FindData fd;
  ASSERT_TRUE(FindFile(dir.Sub("a.txt").c_str(), nullptr, fd));
  EXPECT_EQ(std::string(fd.name), dir.Sub("a.txt"));
  // The wide name is filled only when the narrow one cannot stand for it alone; an empty nameW
  // means the narrow name is enough.
  EXPECT_EQ(fd.nameW[0], 0);  // plain ASCII
  EXPECT_EQ(fd.size, 5u);
  EXPECT_FALSE(fd.isDir);
  EXPECT_FALSE(fd.attributes & kAttrReadOnly);
  EXPECT_NE(fd.modified.year, 0);
  EXPECT_NE(fd.rawTimes[2], 0u);
#ifndef _WIN32
  EXPECT_STREQ(fd.shortName, "");
#endif
  ASSERT_TRUE(FindFile(dir.Sub("sub").c_str(), nullptr, fd));
  EXPECT_TRUE(fd.isDir);
  // Both masks would match a.txt in a scan, but FindFile takes exact names and refuses wildcards.
  EXPECT_FALSE(FindFile(dir.Sub("*.txt").c_str(), nullptr, fd));
  EXPECT_FALSE(FindFile(dir.Sub("a.tx?").c_str(), nullptr, fd));
  EXPECT_FALSE(FindFile(dir.Sub("none.txt").c_str(), nullptr, fd));
  EXPECT_FALSE(FindFile(dir.Sub("none\\x.txt").c_str(), nullptr, fd));
}

TEST_F(FindFileTest, NamesOutsideAsciiKeepBothForms) {
  // In code page 1252 these three characters are the bytes FC, E9 and 80, so this name converts
  // both ways without loss.
  std::u16string wide = dir.SubW(u"\u00FC\u00E9\u20AC.txt");
  {
    DiskFile f;
    ASSERT_TRUE(f.Create(nullptr, wide.c_str()));
    f.Write("xyz", 3);
    f.Close();
  }
  FindData fd;
  ASSERT_TRUE(FindFile(dir.Sub("\xFC\xE9\x80.txt").c_str(), nullptr, fd));
  EXPECT_EQ(std::string(fd.name), dir.Sub("\xFC\xE9\x80.txt"));
  EXPECT_EQ(std::u16string(fd.nameW), wide);
  EXPECT_EQ(fd.size, 3u);
  // This character has no form in that code page, so its narrow name holds a question mark
  // instead.
  std::u16string cjk = dir.SubW(u"\u4E2D.txt");
  {
    DiskFile f;
    ASSERT_TRUE(f.Create(nullptr, cjk.c_str()));
    f.Close();
  }
  bool seen = false;
  DirScanner scanner;
  StrCopyW(scanner.maskW, dir.SubW(u"*.txt").c_str());
  scanner.SetMask(dir.Sub("*.txt").c_str());
  while (scanner.Next(fd)) {
    // The file is recognised by its wide name. The narrow "?.txt" could stand for many files, and
    // FindFile would refuse it as a wildcard.
    if (std::u16string(fd.nameW) == cjk) {
      seen = true;
      EXPECT_EQ(std::string(fd.name), dir.Sub("?.txt"));
    }
  }
  EXPECT_TRUE(seen);
}

TEST_F(FindFileTest, ModificationTimeThroughDiskFile) {
  std::string name = dir.Sub("timed.txt");
  // A leap day and a seven-digit fraction of a second show up any rounding or calendar error on
  // the way to the disk and back.
  CalendarTime t = {2004, 2, 29, 13, 45, 58, 1234567};
  {
    DiskFile f;
    ASSERT_TRUE(f.Create(name.c_str(), nullptr));
    f.Write("t", 1);
    // The time is set after the write, since writing later would move the modification time again.
    // The first argument is the modification time, which comes back in rawTimes[2].
    f.SetFileTimes(&t, nullptr, nullptr);
    f.Close();
  }
  FindData fd;
  ASSERT_TRUE(FindFile(name.c_str(), nullptr, fd));
  EXPECT_TRUE(TimesEqual(fd.modified, t)) << fd.modified.year << "-" << fd.modified.month << "-" << fd.modified.day
                                          << " " << fd.modified.hour << ":" << fd.modified.minute << ":"
                                          << fd.modified.second << "." << fd.modified.remainder;
  FileTime expect;
  ASSERT_TRUE(ToFileTime(t, expect));
  EXPECT_EQ(fd.rawTimes[2], expect);

  // An invalid date, an unset time and null leave the time as it is.
  CalendarTime invalid = {2004, 13, 1, 0, 0, 0, 0};
  CalendarTime unset;
  ClearTime(unset);
  {
    DiskFile f;
    ASSERT_TRUE(f.Open(name.c_str(), nullptr, true));
    // The three arguments cover the three cases in turn: invalid, unset and null. Nothing is
    // written to the file, so its modification time must still be t.
    f.SetFileTimes(&invalid, &unset, nullptr);
    f.Close();
  }
  ASSERT_TRUE(FindFile(name.c_str(), nullptr, fd));
  EXPECT_TRUE(TimesEqual(fd.modified, t));
}

}  // namespace
