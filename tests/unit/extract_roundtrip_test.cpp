// Stored archives made by our writer, extracted by the Extractor and compared
// byte for byte, with modification times (sub-second remainder included) and
// the read-only attribute; a real folder tree of this machine through `vaz a`
// and `vaz x`, and the same tree through the Extractor in-process.
#include <gtest/gtest.h>
#include <stdlib.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <filesystem>
#include <map>
#include <string>

#include "driver/error_state.h"
#include "extract/extractor.h"
#include "platform/find_file.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "platform/time.h"
#include "support/archive_builder.h"
#include "support/extract_fixtures.h"

namespace fs = std::filesystem;

namespace {

// The output depends on seed alone, so a failed comparison can be repeated. The bytes are bits 23
// to 30 of each state: modulo 2^32 the low bits of such a generator repeat quickly (bit 0 just
// alternates), and taking them would make poor test data.
std::string Bytes(size_t n, u32 seed) {
  std::string s(n, 0);
  u32 x = seed;
  for (size_t i = 0; i < n; i++) {
    x = x * 1103515245u + 12345u;
    s[i] = char(x >> 23);
  }
  return s;
}

// Gives 0 when the file is not found, so a missing file shows up as a time that differs from the
// expected one.
FileTime ModifiedOf(const std::string& coreName) {
  FindData found;
  if (!FindFile(coreName.c_str(), nullptr, found)) return 0;
  return found.rawTimes[2];
}

TEST(ExtractRoundTrip, StoredFilesWithTimesAndAttributes) {
  TempFolder dir;
  const std::string archive = NativeName(dir.Sub("a.vaz"));
  const std::string big = Bytes(200000, 7);  // several 64 KiB copy steps
  // An odd second with a large remainder, and below it an even second with a remainder of one
  // unit. Steps of two seconds would lose the first, and any rounding of the remainder would lose
  // the second.
  CalendarTime oddSecond{2019, 3, 4, 5, 6, 7, 8765432};
  CalendarTime evenSecond{2020, 12, 31, 23, 59, 58, 1};
  // This name uses backslashes and the next one a forward slash. Both files must still end up
  // under the same folder "sub".
  EntryInfo large = NamedEntry(u"sub\\deeper\\big.bin");
  large.modified = oddSecond;
  EntryInfo ro = EntryWithAttributes(u"sub/ro.txt", 0x21);
  ro.modified = evenSecond;
  ASSERT_TRUE(ArchiveBuilder(archive)
                  .File(u"empty.txt", "")
                  .File(large, big)
                  .File(ro, "read only")
                  .Folder(u"emptydir")
                  .File(EntryWithNameForm(u"caf\u00e9 \u0416.txt", NameForm::kCompact), "wide")
                  .Write());
  TempFolder out;
  ScriptedRun run;
  RunResult r = RunExtractor(dir.Sub("a.vaz"), out.Path());
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.errorLines, 0);
  EXPECT_TRUE(r.HasLine("I:Extracting sub\\deeper\\big.bin"));

  std::string got;
  ASSERT_TRUE(ReadWholeFile(out.Sub("empty.txt"), got));
  EXPECT_EQ(got, "");
  ASSERT_TRUE(ReadWholeFile(out.Sub("sub\\deeper\\big.bin"), got));
  // Compared with == inside EXPECT_TRUE so that a failure does not print 200000 binary bytes.
  EXPECT_TRUE(got == big);
  ASSERT_TRUE(ReadWholeFile(out.Sub("sub\\ro.txt"), got));
  EXPECT_EQ(got, "read only");
  EXPECT_TRUE(IsDirAttr(GetFileAttr(out.Sub("emptydir").c_str(), nullptr)));
  // The two non-ASCII letters are looked up through the wide name. Each is a single UTF-16 unit,
  // so copying unit by unit to WChar is enough, and the lookup takes a plain pointer, hence the 0
  // added at the end.
  std::u16string wideName = out.SubW(u"caf\u00e9 \u0416.txt");
  std::vector<WChar> w(wideName.begin(), wideName.end());
  w.push_back(0);
  EXPECT_TRUE(FileExists(nullptr, w.data()));

  // Times: the archived local time converted the way the system converts it,
  // to the 100 ns unit.
  FileTime expected;
  ASSERT_TRUE(ToFileTime(oddSecond, expected));
  EXPECT_EQ(ModifiedOf(out.Sub("sub\\deeper\\big.bin")), expected);
  ASSERT_TRUE(ToFileTime(evenSecond, expected));
  EXPECT_EQ(ModifiedOf(out.Sub("sub\\ro.txt")), expected);
  // No time was given for empty.txt, so it must have the one that NamedEntry fills in; the name
  // "x" plays no part.
  ASSERT_TRUE(ToFileTime(NamedEntry(u"x").modified, expected));
  EXPECT_EQ(ModifiedOf(out.Sub("empty.txt")), expected);

  EXPECT_NE(GetFileAttr(out.Sub("sub\\ro.txt").c_str(), nullptr) & kAttrReadOnly, 0u);
  // The counterpart of the check above: the attribute belongs to the one entry and must not spread
  // to others.
  EXPECT_EQ(GetFileAttr(out.Sub("empty.txt").c_str(), nullptr) & kAttrReadOnly, 0u);
}

TEST(ExtractRoundTrip, TestModeWritesNothing) {
  TempFolder dir;
  ASSERT_TRUE(WriteArchive(NativeName(dir.Sub("a.vaz")), {{u"a.txt", "alpha"}, {u"d\\b.txt", "beta"}}));
  TempFolder out;
  // Listed before the run and compared after it. The run still gets this folder as its
  // destination, so a stray write would land where the comparison looks.
  auto before = ListTree(NativeName(out.Path()));
  ScriptedRun run;
  RunResult r = RunExtractor(dir.Sub("a.vaz"), out.Path(), "T");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.errorLines, 0);
  EXPECT_EQ(ListTree(NativeName(out.Path())), before);
}

// A small part of this machine's documentation, copied so that the tree is
// stable while the test runs (symbolic links left out).
#ifndef _WIN32
bool CopyDocTree(const fs::path& to) {
  // One folder that exists and copies without error is enough; the others are passed over.
  const char* candidates[] = {"/usr/share/doc/apt", "/usr/share/doc/zlib1g", "/usr/share/doc/bash",
                              "/usr/share/doc/coreutils"};
  bool any = false;
  for (const char* c : candidates) {
    std::error_code ec;
    if (!fs::is_directory(c, ec)) continue;
    // The parent folder must exist already, which SetUp sees to. The error_code overload keeps an
    // unreadable file from throwing out of the fixture.
    fs::copy(c, to / fs::path(c).filename(), fs::copy_options::recursive | fs::copy_options::skip_symlinks, ec);
    if (!ec) any = true;
  }
  return any;
}

std::map<std::string, std::string> ReadTree(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (auto& e : fs::recursive_directory_iterator(root)) {
    std::string rel = fs::relative(e.path(), root).generic_string();
    if (e.is_directory()) {
      // Folders are entered with a trailing slash and no content, so a lost empty folder, or a
      // file in place of a folder, makes two trees differ.
      files[rel + "/"] = "";
      continue;
    }
    std::string bytes;
    ReadNative(e.path().string(), bytes);
    files[rel] = bytes;
  }
  return files;
}

// Modification times of the files (not folders: their times move when files
// are created in them), in 100 ns units.
std::map<std::string, long long> FileTimes(const fs::path& root) {
  std::map<std::string, long long> times;
  for (auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_directory()) continue;
    auto t = fs::last_write_time(e.path()).time_since_epoch();
    // Finer digits are dropped because archived times have 100 ns units. For a negative count, say
    // -150, the remainder term below gives 50, so the result is -200 / 100 = -2, where plain
    // division would give -1.
    long long ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t).count();
    // Rounded down also before the clock's epoch.
    times[fs::relative(e.path(), root).generic_string()] = (ns - ((ns % 100) + 100) % 100) / 100;
  }
  return times;
}

void ExpectSameTimes(const fs::path& a, const fs::path& b) {
  auto ta = FileTimes(a), tb = FileTimes(b);
  // Has to come before the loop: the loop walks only the names of a, and tb[name] adds a zero
  // entry for a name that b lacks, which would change the size.
  EXPECT_EQ(ta.size(), tb.size());
  for (auto& [name, t] : ta) EXPECT_EQ(t, tb[name]) << name;
}

class DocTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    src = fs::path(NativeName(dir.Path())) / "docs";
    fs::create_directories(src);
    // A skip in SetUp returns at once and keeps the test body from running, so a machine without
    // these folders gives no failure.
    if (!CopyDocTree(src)) GTEST_SKIP() << "no documentation folder on this machine";
    // Read after the copy and before any archiving, so whatever the copy managed to bring over is
    // the reference for the extracted tree.
    original = ReadTree(src);
    ASSERT_GT(original.size(), 3u);
  }
  // Runs in the temporary folder, so the relative names in args resolve there. Gives the tool's
  // exit code, or -1 when the shell did not end normally, which matches no expected code.
  int Vaz(const std::string& args) {
    std::string cmd = "cd '" + NativeName(dir.Path()) + "' && '" VAZ_BINARY_DIR "/vaz' " + args + " >/dev/null 2>&1";
    int status = system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  TempFolder dir;
  fs::path src;
  std::map<std::string, std::string> original;
};

TEST_F(DocTreeTest, ThroughTheCommandLineTool) {
  ASSERT_EQ(Vaz("a -m0 -r tree.vaz docs"), 0);
  ASSERT_EQ(Vaz("x tree.vaz -o out"), 0);
  fs::path out = fs::path(NativeName(dir.Path())) / "out" / "docs";
  EXPECT_TRUE(ReadTree(out) == original);
  ExpectSameTimes(src, out);
  ASSERT_EQ(Vaz("t tree.vaz"), 0);
}

TEST_F(DocTreeTest, ThroughTheExtractorInProcess) {
  // Only the extraction differs from the test above; the archive is again made by the tool.
  ASSERT_EQ(Vaz("a -m0 -r tree.vaz docs"), 0);
  ScriptedRun run;
  RunResult r = RunExtractor(dir.Sub("tree.vaz"), dir.Sub("in"));
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.errorLines, 0);
  fs::path out = fs::path(NativeName(dir.Path())) / "in" / "docs";
  EXPECT_TRUE(ReadTree(out) == original);
  ExpectSameTimes(src, out);
}

// The command-line tool's exit codes and its answers without a terminal.
TEST(ExtractCommandLine, ExitCodesAndAnswersWithoutATerminal) {
  TempFolder dir;
  const std::string native = NativeName(dir.Path());
  ASSERT_TRUE(WriteArchive(native + "/a.vaz", {{u"a.txt", "alpha"}, {u"d\\b.txt", "beta"}}));
  // Input comes from /dev/null, so no question can reach a terminal. Each call overwrites out.log,
  // so output holds the text of that call alone, error stream included.
  auto vaz = [&](const std::string& args, std::string* output = nullptr) {
    std::string cmd = "cd '" + native + "' && '" VAZ_BINARY_DIR "/vaz' " + args + " </dev/null >out.log 2>&1";
    int status = system(cmd.c_str());
    if (output != nullptr) ReadNative(native + "/out.log", *output);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  std::string log;
  EXPECT_EQ(vaz("t a.vaz", &log), 0);
  EXPECT_NE(log.find("All OK"), std::string::npos);
  EXPECT_EQ(vaz("x a.vaz -oout"), 0);
  std::string s;
  ASSERT_TRUE(ReadNative(native + "/out/d/b.txt", s));
  EXPECT_EQ(s, "beta");
  // Without a terminal the replace question is answered with Cancel.
  ASSERT_TRUE(WriteNative(native + "/out/a.txt", "changed"));
  // The changed text makes a replacement visible: had the file been written before the question
  // was answered, it would read "alpha" again.
  EXPECT_EQ(vaz("x a.vaz -o out"), 255);
  ASSERT_TRUE(ReadNative(native + "/out/a.txt", s));
  EXPECT_EQ(s, "changed");
  // -y replaces.
  EXPECT_EQ(vaz("x -y a.vaz -o out"), 0);
  ASSERT_TRUE(ReadNative(native + "/out/a.txt", s));
  EXPECT_EQ(s, "alpha");
  // A damaged entry: exit code 3 for both commands, no file left by x.
  std::vector<unsigned char> bytes = ReadBytes(native + "/a.vaz");
  // The entries are stored uncompressed, so the text can be found as it is in the archive's bytes.
  size_t at = FindBytes(bytes, "beta");
  ASSERT_NE(at, std::string::npos);
  // Turns the "b" of "beta" (0x62) into "c" (0x63). The length and the headers stay as they were,
  // so only the check of the data can fail.
  bytes[at] ^= 1;
  WriteBytes(native + "/a.vaz", bytes);
  EXPECT_EQ(vaz("t a.vaz", &log), 3);
  EXPECT_NE(log.find("CRC failed in d/b.txt"), std::string::npos);
  // A new folder, so that files from the earlier runs in "out" cannot affect the two checks that
  // follow.
  EXPECT_EQ(vaz("x a.vaz -o fresh"), 3);
  EXPECT_FALSE(NativeExists(native + "/fresh/d/b.txt"));
  // The failure of one entry does not take back another that was extracted whole.
  EXPECT_TRUE(NativeExists(native + "/fresh/a.txt"));
  EXPECT_EQ(vaz("x missing.vaz -o fresh"), 6);
}
#endif

}  // namespace
