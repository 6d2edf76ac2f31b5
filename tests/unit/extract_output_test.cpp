// Output files of the extraction: an existing file is replaced only by
// contents that passed the check (until then they live under a temporary name
// beside it), and nothing is ever written through a link in the destination.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/disk_file.h"
#include "platform/folders.h"
#include "support/archive_builder.h"
#include "support/extract_fixtures.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

class OutputFiles : public ::testing::Test {
 protected:
  std::string Arc() const { return NativeName(dir.Sub("a.vaz")); }
  std::string Content(const std::string& rel) {
    std::string s;
    return ReadWholeFile(out.Sub(rel), s) ? s : "<missing>";
  }
  TempFolder dir;
  TempFolder out;
  ScriptedRun run;
};

// A good installation under an archive that turns out damaged: the damaged
// entry keeps the old file; the entries before it are replaced; nothing else
// is left in the folder.
TEST_F(OutputFiles, ExistingFileStaysUntilTheNewContentsPassTheCheck) {
  const std::string big(200000, 'n');
  enum Damage { kNone, kFlippedByte, kCutShort };
  static const struct {
    Damage damage;
    int code;
    const char* first;
    const char* second;  // "" : the new contents
  } kCases[] = {
      {kNone, 0, "new first", ""},
      {kFlippedByte, 3, "new first", "old second"},
      {kCutShort, 3, "new first", "old second"},
  };
  for (const auto& c : kCases) {
    ASSERT_TRUE(WriteArchive(Arc(), {{u"first.txt", "new first"}, {u"bin\\second.dat", big}}));
    std::vector<unsigned char> bytes = ReadBytes(Arc());
    size_t at = FindBytes(bytes, big.substr(0, 64));
    ASSERT_NE(at, std::string::npos);
    if (c.damage == kFlippedByte) bytes[at + 1000] ^= 0x01;
    if (c.damage == kCutShort) bytes.resize(at + 100000);
    WriteBytes(Arc(), bytes);
    ASSERT_TRUE(WriteWholeFile(out.Sub("first.txt"), "old first"));
    CreateFolder(out.Sub("bin").c_str(), nullptr, 0);
    ASSERT_TRUE(WriteWholeFile(out.Sub("bin\\second.dat"), "old second"));
    ASSERT_TRUE(SetFileAttr(out.Sub("bin\\second.dat").c_str(), nullptr, kAttrReadOnly));
    std::set<std::string> before = ListTree(NativeName(out.Path()));
    ScriptedRun::overwriteAll = true;
    RunResult r = RunExtractor(dir.Sub("a.vaz"), out.Path());
    EXPECT_EQ(r.code, c.code) << c.damage;
    EXPECT_EQ(Content("first.txt"), c.first) << c.damage;
    EXPECT_EQ(Content("bin\\second.dat"), c.second[0] != 0 ? std::string(c.second) : big) << c.damage;
    EXPECT_EQ(NewPaths(before, ListTree(NativeName(out.Path()))), std::vector<std::string>{}) << c.damage;
    ClearFileAttr(out.Sub("bin\\second.dat").c_str(), nullptr);
  }
}

// A new file whose contents fail the check is removed, as before.
TEST_F(OutputFiles, BrokenNewFileIsRemoved) {
  ASSERT_TRUE(WriteArchive(Arc(), {{u"only.txt", std::string(5000, 'x')}}));
  std::vector<unsigned char> bytes = ReadBytes(Arc());
  size_t at = FindBytes(bytes, std::string(64, 'x'));
  ASSERT_NE(at, std::string::npos);
  bytes[at + 100] ^= 0x01;
  WriteBytes(Arc(), bytes);
  RunResult r = RunExtractor(dir.Sub("a.vaz"), out.Path());
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(ListTree(NativeName(out.Path())), std::set<std::string>{});
}

// The new file under a name the temporary names use, and an entry of that
// name: both come out right.
TEST_F(OutputFiles, TemporaryNamesNeverCollide) {
  ASSERT_TRUE(WriteArchive(Arc(), {{u"f.txt", "new f"}, {u"~vaz0.tmp", "entry"}}));
  ASSERT_TRUE(WriteWholeFile(out.Sub("f.txt"), "old f"));
  ASSERT_TRUE(WriteWholeFile(out.Sub("~vaz0.tmp"), "a file of the user's"));
  ScriptedRun::replaceAnswers = {kReplaceYes, kReplaceNo};
  RunResult r = RunExtractor(dir.Sub("a.vaz"), out.Path());
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(Content("f.txt"), "new f");
  EXPECT_EQ(Content("~vaz0.tmp"), "a file of the user's");
  EXPECT_EQ(ListTree(NativeName(out.Path())), (std::set<std::string>{"f.txt", "~vaz0.tmp"}));
}

#ifndef _WIN32
// Links planted in the destination before the run, each pointing outside
// it: nothing outside changes, whatever the answers. (Under Wine the links
// are planted from outside the Windows program: the end-to-end scenarios.)
TEST_F(OutputFiles, LinksInTheDestinationAreNeverFollowed) {
  enum Plant { kDanglingFileLink, kFileLink, kHardLink, kFolderLink, kFolderLinkAsFolderEntry };
  static const struct {
    Plant plant;
    bool yesToAll;
    int code;
    const char* inDest;  // the entry's file in dest afterwards ("" : none)
  } kCases[] = {
      {kDanglingFileLink, false, 1, "<link>"},  // asked, No: the link stays
      {kDanglingFileLink, true, 0, "new f"},
      {kFileLink, true, 0, "new f"},
      {kHardLink, true, 0, "new f"},
      {kFolderLink, true, 9, "<link>"},
      {kFolderLinkAsFolderEntry, true, 9, "<link>"},
  };
  for (const auto& c : kCases) {
    TempFolder dest;
    TempFolder outside;
    const std::string d = NativeName(dest.Path()) + "/";
    const std::string o = NativeName(outside.Path()) + "/";
    ASSERT_TRUE(WriteNative(o + "target", "outside"));
    ASSERT_EQ(chmod((o + "target").c_str(), 0444), 0);
    std::vector<TestFile> files = {{u"f", "new f"}};
    switch (c.plant) {
      case kDanglingFileLink: ASSERT_EQ(symlink((o + "new").c_str(), (d + "f").c_str()), 0); break;
      case kFileLink: ASSERT_EQ(symlink((o + "target").c_str(), (d + "f").c_str()), 0); break;
      case kHardLink: ASSERT_EQ(link((o + "target").c_str(), (d + "f").c_str()), 0); break;
      case kFolderLink:
        ASSERT_EQ(symlink(o.c_str(), (d + "a").c_str()), 0);
        files = {{u"a\\f", "new f"}, {u"a\\sub\\g", "new g"}};
        break;
      case kFolderLinkAsFolderEntry: ASSERT_EQ(symlink(o.c_str(), (d + "a").c_str()), 0); break;
    }
    if (c.plant == kFolderLinkAsFolderEntry) {
      ASSERT_TRUE(ArchiveBuilder(Arc()).Folder(u"a").File(u"a\\f", "new f").Write());
    } else {
      ASSERT_TRUE(WriteArchive(Arc(), files));
    }
    std::set<std::string> outsideBefore = ListTree(NativeName(outside.Path()));
    ScriptedRun::overwriteAll = c.yesToAll;
    RunResult r = RunExtractor(dir.Sub("a.vaz"), dest.Path());
    EXPECT_EQ(r.code, c.code) << c.plant;
    std::string target;
    EXPECT_TRUE(ReadNative(o + "target", target));
    EXPECT_EQ(target, "outside") << c.plant;
    struct stat st;
    ASSERT_EQ(stat((o + "target").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u) << c.plant;
    EXPECT_EQ(ListTree(NativeName(outside.Path())), outsideBefore) << c.plant;
    const std::string name = d + (c.plant >= kFolderLink ? "a" : "f");
    struct stat lst;
    ASSERT_EQ(lstat(name.c_str(), &lst), 0) << c.plant;
    std::string got;
    if (S_ISLNK(lst.st_mode))
      got = "<link>";
    else
      ReadNative(name, got);
    EXPECT_EQ(got, c.inDest) << c.plant;
    for (const auto& p : ListTree(NativeName(dest.Path())))
      EXPECT_EQ(p.find("~vaz"), std::string::npos) << p << " left after case " << c.plant;
  }
}
#endif

// With a data sink the files' data goes to it, one after the other (in a
// solid archive too, where an entry left out is still decoded), and nothing
// is created in the destination.
TEST_F(OutputFiles, DataSinkTakesTheDataAndNothingIsCreated) {
  for (bool solid : {false, true}) {
    WriterOptions o;
    o.solid = solid;
    ASSERT_TRUE(WriteArchive(Arc(), {{u"docs\\a.txt", "first "}, {u"skip.txt", "left out"}, {u"b.txt", "second"}}, o));
    DiskFile sink;
    ASSERT_TRUE(sink.Create(dir.Sub("sink.bin").c_str(), nullptr));
    ExtractOptions options;
    PrepareOptions(options, dir.Sub("a.vaz"), out.Path());
    options.fileMasks.Clear();
    ASSERT_TRUE(options.fileMasks.AddString("docs\\a.txt", nullptr));
    ASSERT_TRUE(options.fileMasks.AddString("b.txt", nullptr));
    options.dataSink = &sink;
    RunResult r = RunOptions(options);
    sink.Close();
    EXPECT_EQ(r.code, 0) << solid;
    EXPECT_EQ(r.files, 2u) << solid;
    std::string data;
    ASSERT_TRUE(ReadWholeFile(dir.Sub("sink.bin"), data));
    EXPECT_EQ(data, "first second") << solid;
    EXPECT_TRUE(ListTree(NativeName(out.Path())).empty()) << solid;
  }
}

}  // namespace
