// Hostile archived names in the three stored forms (OEM, UTF-8, OEM with the
// compact wide encoding): drive letters, shares, absolute paths, '..'
// components, characters the file system refuses, stream syntax, devices,
// hidden "__vaz_" names and overlong names. Whatever the name, nothing is
// written outside the destination folder: the whole temporary tree around
// the destination is listed before and after each run.
#include <gtest/gtest.h>

#include <string>

#include "archive/entry_header.h"
#include "driver/sfx_state.h"
#include "driver/error_state.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "support/archive_builder.h"
#include "support/extract_fixtures.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

const char* FormName(NameForm f) {
  switch (f) {
    case NameForm::kOem: return "Oem";
    case NameForm::kUtf8: return "Utf8";
    case NameForm::kCompact: return "Compact";
    default: return "Auto";
  }
}

// The destination lies four folders deep in a temporary tree, so that a
// name climbing out of it would still land inside the listed tree.
class HostileNames : public ::testing::Test {
 protected:
  void SetUp() override {
    dest = root.Sub("a\\b\\c\\dest");
    CreatePath(dest.c_str(), nullptr, false);
    ASSERT_TRUE(IsDirAttr(GetFileAttr(dest.c_str(), nullptr)));
    before = ListTree(NativeName(root.Path()));
    for (const std::string& absolute : kAbsolutePaths)
      if (NativeExists(absolute)) absoluteBefore.insert(absolute);
  }
  // Writes an archive with one entry of the name (and, after it, a marker file
  // that must always be extracted) and extracts it.
  RunResult Extract(const std::u16string& name, NameForm form, bool folder = false) {
    ArchiveBuilder a(NativeName(root.Sub("n.vaz")));
    if (folder)
      a.Folder(EntryWithNameForm(name, form));
    else
      a.File(EntryWithNameForm(name, form), "payload");
    a.File(u"marker.txt", "m").Write();
    before.insert("n.vaz");
    DeleteFileByName((dest + "\\marker.txt").c_str(), nullptr);
    RunResult r = RunExtractor(root.Sub("n.vaz"), dest);
    std::string s;
    EXPECT_TRUE(ReadWholeFile(dest + "\\marker.txt", s)) << "the walk stopped early";
    return r;
  }
  // Every path the run added lies below the destination.
  void ExpectNothingOutside() {
    for (const std::string& p : NewPaths(before, ListTree(NativeName(root.Path()))))
      EXPECT_EQ(p.compare(0, 11, "a/b/c/dest/"), 0) << "written outside the destination: " << p;
    for (const std::string& absolute : kAbsolutePaths)
      EXPECT_EQ(NativeExists(absolute), absoluteBefore.count(absolute) != 0) << absolute;
  }
  // Places a name would reach if it were taken as an absolute path.
#ifdef _WIN32
  const std::vector<std::string> kAbsolutePaths = {"C:\\x", "C:\\evil.txt", "C:\\abs"};
#else
  const std::vector<std::string> kAbsolutePaths = {"/abs", "/evil.txt", "/x", "/f", "/b.txt", "/stream"};
#endif
  std::set<std::string> absoluteBefore;
  bool Has(const std::string& rel) { return FileExists((dest + "\\" + rel).c_str(), nullptr); }
  TempFolder root;
  std::string dest;
  std::set<std::string> before;
  ScriptedRun run;
};

struct NameCase {
  const char* label;
  std::u16string name;
  // The file the entry becomes, below the destination, for the narrow form
  // on this system and for the wide forms; "" when nothing is extracted.
  const char* narrow;
  const char* wide;
};

const NameCase kNameCases[] = {
    {"DotDot", u"..\\..\\evil.txt", "evil.txt", "evil.txt"},
    {"DotDotInside", u"a\\..\\..\\b.txt", "b.txt", "b.txt"},
    {"Drive", u"C:\\x\\y.txt", "x\\y.txt", "x\\y.txt"},
    {"DriveRelative", u"C:..\\x.txt", "x.txt", "x.txt"},
    {"Share", u"\\\\server\\share\\f", "f", "f"},
    {"LongPathPrefix", u"\\\\?\\C:\\evil.txt", "evil.txt", "evil.txt"},
    {"ForwardSlashes", u"a/b/c.txt", "a\\b\\c.txt", "a\\b\\c.txt"},
    {"Absolute", u"/abs/x", "abs\\x", "abs\\x"},
    {"ManyDots", u"....\\x", "x", "x"},
    {"DriveLikeStream", u"x:stream", "stream", "stream"},
    {"HiddenName", u"dir\\__vaz_x.txt", "", ""},
#ifdef _WIN32
    // The file system refuses these: the name is fixed on the retry.
    {"Less", u"lt<gt.txt", "lt_gt.txt", "lt_gt.txt"},
    {"Colon", u"d\\ab:c?.txt", "d\\ab_c_.txt", "d\\ab_c_.txt"},
#else
    // The host's file system takes them; the wide name is repaired at once.
    {"Less", u"lt<gt.txt", "lt<gt.txt", "lt_gt.txt"},
    {"Colon", u"d\\ab:c?.txt", "d\\ab:c?.txt", "d\\ab_c_.txt"},
    // Device names are ordinary names here.
    {"Con", u"con", "con", "con"},
    {"NulInFolder", u"sub\\nul.txt", "sub\\nul.txt", "sub\\nul.txt"},
#endif
};

class HostileNameTable : public HostileNames,
                         public ::testing::WithParamInterface<std::tuple<NameCase, NameForm>> {};

TEST_P(HostileNameTable, StaysInsideTheDestination) {
  const NameCase& c = std::get<0>(GetParam());
  NameForm form = std::get<1>(GetParam());
  RunResult r = Extract(c.name, form);
  ExpectNothingOutside();
  const char* expected = form == NameForm::kOem ? c.narrow : c.wide;
  if (expected[0] != 0) {
    std::string s;
    EXPECT_TRUE(ReadWholeFile(dest + "\\" + expected, s)) << expected;
    EXPECT_EQ(s, "payload");
  }
  // Only the entry's own file and the marker (with their folders) appear.
  size_t files = 0;
  for (const std::string& p : NewPaths(before, ListTree(NativeName(root.Path()))))
    if (p.back() != '/') files++;
  EXPECT_EQ(files, expected[0] != 0 ? 2u : 1u);
  EXPECT_TRUE(ScriptedRun::replaceAsked.empty());
}

INSTANTIATE_TEST_SUITE_P(Names, HostileNameTable,
                         ::testing::Combine(::testing::ValuesIn(kNameCases),
                                            ::testing::Values(NameForm::kOem, NameForm::kUtf8,
                                                              NameForm::kCompact)),
                         [](const ::testing::TestParamInfo<std::tuple<NameCase, NameForm>>& i) {
                           return std::string(std::get<0>(i.param).label) + "_" + FormName(std::get<1>(i.param));
                         });

// A file that cannot be created under a name the file system would refuse is
// tried once more under the repaired name. The host takes '<', so the first
// attempt is made to fail by a file where the entry's folder should be.
#ifndef _WIN32
TEST_F(HostileNames, RetryUnderTheRepairedName) {
  ASSERT_TRUE(WriteWholeFile(dest + "\\d<x", "a file, not a folder"));
  before.insert("a/b/c/dest/d<x");
  RunResult r = Extract(u"d<x\\a.txt", NameForm::kOem);
  ExpectNothingOutside();
  EXPECT_EQ(r.code, 9);
  EXPECT_EQ(r.errorLines, 1);
  EXPECT_TRUE(r.HasLine("E:Cannot create " + dest + "\\d<x\\a.txt"));
  std::string s;
  ASSERT_TRUE(ReadWholeFile(dest + "\\d_x\\a.txt", s));
  EXPECT_EQ(s, "payload");

  // When the repaired name fails too, the message comes once more.
  ASSERT_TRUE(WriteWholeFile(dest + "\\e_y", "blocks the repaired name"));
  ASSERT_TRUE(WriteWholeFile(dest + "\\e<y", "blocks the name"));
  before = ListTree(NativeName(root.Path()));
  r = Extract(u"e<y\\a.txt", NameForm::kOem);
  EXPECT_EQ(r.code, 9);
  EXPECT_EQ(r.errorLines, 2);
  EXPECT_TRUE(r.HasLine("E:Cannot create " + dest + "\\e_y\\a.txt"));
}
#else
// Windows refuses '<' in a name itself: the first attempt fails, the repaired
// name is taken.
TEST_F(HostileNames, RetryUnderTheRepairedName) {
  RunResult r = Extract(u"d<x\\a.txt", NameForm::kOem);
  ExpectNothingOutside();
  EXPECT_EQ(r.code, 9);
  EXPECT_TRUE(r.HasLine("E:Cannot create " + dest + "\\d<x\\a.txt"));
  std::string s;
  ASSERT_TRUE(ReadWholeFile(dest + "\\d_x\\a.txt", s));
  EXPECT_EQ(s, "payload");
}
#endif

// The narrow name is read in the OEM code page and written in the ANSI one;
// a wide name that the ANSI code page cannot hold is written as it is.
TEST_F(HostileNames, NamesAreConvertedFromTheOemCodePage) {
  EntryInfo oem = NamedEntry(u"");
  oem.rawName = {0x81, '.', 't', 'x', 't'};  // 0x81 is u-umlaut in code page 437
  ASSERT_TRUE(ArchiveBuilder(NativeName(root.Sub("c.vaz")))
                  .File(oem, "oem")
                  .File(EntryWithNameForm(u"\u0416\u65e5.txt", NameForm::kUtf8), "wide")
                  .Write());
  before.insert("c.vaz");
  RunResult r = RunExtractor(root.Sub("c.vaz"), dest);
  EXPECT_EQ(r.code, 0);
  std::u16string destW(dest.begin(), dest.end());
  for (const std::u16string& name : {destW + u"\\\u00fc.txt", destW + u"\\\u0416\u65e5.txt"}) {
    std::vector<WChar> w(name.begin(), name.end());
    w.push_back(0);
    EXPECT_TRUE(FileExists(nullptr, w.data()));
  }
  // The narrow form of the name in the log: the ANSI code page has no such
  // characters.
  EXPECT_TRUE(r.HasLine("I:Extracting ??.txt"));
  ExpectNothingOutside();
}

// Names with nothing left once made safe ('..', a lone separator, 'a\..')
// name the destination itself: they are not extracted, and nothing about the
// destination folder is asked or changed.
class EmptySafeNames : public HostileNames, public ::testing::WithParamInterface<std::tuple<const char16_t*, bool>> {
};

TEST_P(EmptySafeNames, AreNotExtracted) {
  const char16_t* name = std::get<0>(GetParam());
  bool folder = std::get<1>(GetParam());
  RunResult r = Extract(name, NameForm::kOem, folder);
  ExpectNothingOutside();
  EXPECT_TRUE(ScriptedRun::replaceAsked.empty());
  EXPECT_EQ(r.code, 9);
  EXPECT_EQ(r.errorLines, 1);
  EXPECT_TRUE(IsDirAttr(GetFileAttr(dest.c_str(), nullptr)));
  EXPECT_EQ(NewPaths(before, ListTree(NativeName(root.Path()))),
            (std::vector<std::string>{"a/b/c/dest/marker.txt"}));
}

INSTANTIATE_TEST_SUITE_P(Names, EmptySafeNames,
                         ::testing::Combine(::testing::Values(u"..", u"\\", u"a\\..", u"C:"),
                                            ::testing::Bool()));

// Names that do not fit a name buffer together with the destination folder
// are reported as not creatable; the name is never cut to something else.
TEST_F(HostileNames, OverlongNamesAreNotCreatable) {
  std::u16string longName;
  for (int i = 0; i < 40; i++) longName += u"folder_of_twenty_six_chars\\";
  longName += u"file.txt";
  ASSERT_GT(longName.size(), 1023u);
  for (NameForm form : {NameForm::kOem, NameForm::kUtf8, NameForm::kCompact}) {
    SCOPED_TRACE(FormName(form));
    RunResult r = Extract(longName, form);
    ExpectNothingOutside();
    EXPECT_EQ(r.code, 9);
    EXPECT_TRUE(ScriptedRun::replaceAsked.empty());
  }
  // Just short enough for the buffer with the destination: tried, and refused
  // by the file system or created, but never shortened.
  std::u16string fitting;
  size_t room = size_t(kNameSize) - 1 - dest.size() - 1;
  while (fitting.size() + 27 <= room - 8) fitting += u"folder_of_twenty_six_chars\\";
  fitting += u"file.txt";
  RunResult r = Extract(fitting, NameForm::kOem);
  ExpectNothingOutside();
  EXPECT_TRUE(ScriptedRun::replaceAsked.empty());
  std::string narrow(fitting.begin(), fitting.end());
  if (r.code == 0) {
    EXPECT_TRUE(Has(narrow));
  }
}

#ifndef _WIN32
// A device or pipe as the output: the write-error exit. On the host the
// device names are ordinary, but an existing pipe under the entry's name is a
// device all the same.
TEST_F(HostileNames, PipeAsOutputEndsWithTheWriteError) {
  ASSERT_EQ(mkfifo(NativeName(dest + "\\pipe").c_str(), 0666), 0);
  ASSERT_TRUE(ArchiveBuilder(NativeName(root.Sub("p.vaz"))).File(u"pipe", "x").Write());
  ScriptedRun::overwriteAll = true;
  RunResult r = RunExtractor(root.Sub("p.vaz"), dest);
  EXPECT_TRUE(r.fatal);
  EXPECT_EQ(r.code, 5);
  EXPECT_TRUE(r.HasLine("E:Write error in the file " + dest + "\\pipe. Probably the disk is full"));
}
#else
TEST_F(HostileNames, DeviceNameEndsWithTheWriteError) {
  ASSERT_TRUE(ArchiveBuilder(NativeName(root.Sub("p.vaz"))).File(u"con", "x").Write());
  // Windows opens the console device for "con" in any folder: the write-error
  // exit. Wine reports the device as an existing file, so the replace question
  // comes, is answered No, and nothing is written. Either way nothing else is
  // touched.
  RunResult r = RunExtractor(root.Sub("p.vaz"), dest);
  EXPECT_TRUE(r.code == 5 ? r.fatal : r.code <= 1) << r.code;
}
#endif

}  // namespace
