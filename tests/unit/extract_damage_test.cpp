// Damaged archives and volumes during the extraction: a damaged entry, damaged
// headers, entries split over volumes, missing volumes, volumes under the
// other numbering style or another name, and the metadata sub blocks that the
// host passes over.
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>

#include "archive/entry_header.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "support/archive_builder.h"
#include "support/extract_fixtures.h"

namespace {

std::string Pattern(size_t n) {
  std::string s(n, 0);
  for (size_t i = 0; i < n; i++) s[i] = char('A' + (i * 7 + i / 26) % 26);
  return s;
}

class ExtractDamage : public ::testing::Test {
 protected:
  std::string Arc(const char* name = "a.vaz") { return NativeName(dir.Sub(name)); }
  RunResult Extract(const char* name = "a.vaz") { return RunExtractor(dir.Sub(name), out.Path()); }
  std::set<std::string> OutTree() { return ListTree(NativeName(out.Path())); }
  std::string Content(const std::string& rel) {
    std::string s;
    if (!ReadWholeFile(out.Sub(rel), s)) return "<missing>";
    return s;
  }
  TempFolder dir;
  TempFolder out;
  ScriptedRun run;
};

// ---- Damaged data and headers -------------------------------------------------------

TEST_F(ExtractDamage, DamagedDataFailsItsCrcAndLeavesNoFile) {
  const std::string data = Pattern(100000);
  ASSERT_TRUE(WriteArchive(Arc(), {{u"ok1.txt", "fine"}, {u"big.bin", data}, {u"ok2.txt", "fine too"}}));
  std::vector<unsigned char> bytes = ReadBytes(Arc());
  size_t at = FindBytes(bytes, data.substr(0, 64));
  ASSERT_NE(at, std::string::npos);
  bytes[at + 70000] ^= 0x01;
  WriteBytes(Arc(), bytes);

  RunResult r = Extract();
  EXPECT_EQ(r.code, 3);
  EXPECT_TRUE(r.HasLine("E:CRC failed in big.bin"));
  EXPECT_EQ(OutTree(), (std::set<std::string>{"ok1.txt", "ok2.txt"}));
  EXPECT_EQ(Content("ok2.txt"), "fine too");

  // Kept on request, with the damaged bytes.
  TempFolder kept;
  ExtractOptions options;
  PrepareOptions(options, dir.Sub("a.vaz"), kept.Path());
  options.keepBroken = true;
  r = RunOptions(options);
  EXPECT_EQ(r.code, 3);
  std::string s;
  ASSERT_TRUE(ReadWholeFile(kept.Sub("big.bin"), s));
  ASSERT_EQ(s.size(), data.size());
  EXPECT_NE(s, data);
}

TEST_F(ExtractDamage, HeaderWithAWrongCheckValueIsReportedAndStillRead) {
  ASSERT_TRUE(WriteArchive(Arc(), {{u"a.txt", "alpha"}}));
  std::vector<unsigned char> bytes = ReadBytes(Arc());
  // The first file header follows the marker and the main header (20 bytes);
  // its DOS time lies 20 bytes into it.
  ASSERT_EQ(bytes[22], kBlockFile);
  bytes[20 + 20] ^= 0x02;
  WriteBytes(Arc(), bytes);
  RunResult r = Extract();
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.HasLine("E:The file \"a.txt\" header is corrupt"));
  EXPECT_EQ(Content("a.txt"), "alpha");
}

TEST_F(ExtractDamage, HeaderTooShortEndsTheWalk) {
  ASSERT_TRUE(WriteArchive(Arc(), {{u"a.txt", "alpha"}, {u"b.txt", "beta"}}));
  std::vector<unsigned char> bytes = ReadBytes(Arc());
  size_t second = FindBytes(bytes, "b.txt");
  ASSERT_NE(second, std::string::npos);
  // The header of b.txt begins 32 bytes before its name; its size says 5.
  size_t head = second - 32;
  ASSERT_EQ(bytes[head + 2], kBlockFile);
  bytes[head + 5] = 5;
  bytes[head + 6] = 0;
  WriteBytes(Arc(), bytes);
  RunResult r = Extract();
  EXPECT_EQ(r.code, 3);
  EXPECT_TRUE(r.HasLine("E:The file \"???\" header is corrupt"));
  EXPECT_EQ(OutTree(), (std::set<std::string>{"a.txt"}));
}

TEST_F(ExtractDamage, CutArchiveIsAnUnexpectedEnd) {
  const std::string data = Pattern(5000);
  ASSERT_TRUE(WriteArchive(Arc(), {{u"a.txt", "alpha"}, {u"big.bin", data}}));
  std::vector<unsigned char> bytes = ReadBytes(Arc());
  bytes.resize(FindBytes(bytes, data.substr(0, 32)) + 1000);
  WriteBytes(Arc(), bytes);
  RunResult r = Extract();
  EXPECT_EQ(r.code, 3);
  EXPECT_TRUE(r.HasLine("E:CRC failed in big.bin"));
  EXPECT_EQ(OutTree(), (std::set<std::string>{"a.txt"}));
}

// Packed data longer than the unpacked size: only the unpacked size is
// written, and the rest of the packed data is read past.
class PaddingEncoder : public EntryEncoder {
 public:
  EncodedEntry Encode(const u8* data, size_t size, bool) override {
    EncodedEntry e;
    e.packed.assign(data, data + size);
    e.packed.insert(e.packed.end(), 100, 'Z');
    return e;
  }
};

TEST_F(ExtractDamage, StoredDataLongerThanTheFileIsCutToItsSize) {
  PaddingEncoder encoder;
  WriterOptions o;
  o.encoder = &encoder;
  ASSERT_TRUE(WriteArchive(Arc(), {{u"a.txt", "alpha"}, {u"b.txt", "beta"}}, o));
  RunResult r = Extract();
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.errorLines, 0);
  EXPECT_EQ(Content("a.txt"), "alpha");
  EXPECT_EQ(Content("b.txt"), "beta");
}

// ---- Volumes -----------------------------------------------------------------------

class ExtractVolumes : public ExtractDamage {
 protected:
  // One entry split over three volumes, followed by a small one.
  std::vector<std::string> WriteSplit(bool newNumbering = true) {
    WriterOptions o;
    o.volumeSize = 1400;
    o.newNumbering = newNumbering;
    ArchiveBuilder a(FirstVolumeName(Arc("s.vaz"), newNumbering), o);
    a.File(u"split.bin", data).File(u"after.txt", "after").Write();
    return a.Volumes();
  }
  RunResult ExtractFirst(const std::vector<std::string>& volumes) {
    // Volume names are native; the extractor takes the core form.
    std::string core = volumes[0];
    for (char& c : core)
      if (c == '/') c = '\\';
    return RunExtractor(core, out.Path());
  }
  const std::string data = Pattern(3000);
};

TEST_F(ExtractVolumes, EntrySplitOverThreeVolumes) {
  std::vector<std::string> volumes = WriteSplit();
  ASSERT_EQ(volumes.size(), 3u);
  RunResult r = ExtractFirst(volumes);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.errorLines, 0);
  EXPECT_TRUE(ScriptedRun::volumeAsked.empty());
  EXPECT_TRUE(r.HasLine("I:Extracting from s.part2.vaz"));
  EXPECT_TRUE(r.HasLine("I:Extracting from s.part3.vaz"));
  EXPECT_TRUE(Content("split.bin") == data);
  EXPECT_EQ(Content("after.txt"), "after");
}

TEST_F(ExtractVolumes, OldNumberingStyle) {
  std::vector<std::string> volumes = WriteSplit(false);
  ASSERT_EQ(volumes.size(), 3u);
  EXPECT_NE(volumes[1].find("s.v00"), std::string::npos);
  RunResult r = ExtractFirst(volumes);
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(Content("split.bin") == data);
}

TEST_F(ExtractVolumes, DamagedFirstPartIsReportedAtTheSwitch) {
  std::vector<std::string> volumes = WriteSplit();
  std::vector<unsigned char> bytes = ReadBytes(volumes[0]);
  size_t at = FindBytes(bytes, data.substr(0, 32));
  ASSERT_NE(at, std::string::npos);
  bytes[at + 100] ^= 0x40;
  WriteBytes(volumes[0], bytes);
  RunResult r = ExtractFirst(volumes);
  EXPECT_EQ(r.code, 3);
  EXPECT_TRUE(r.HasLine("E:Packed data CRC failed in split.bin"));
  EXPECT_TRUE(r.HasLine("E:CRC failed in split.bin"));
  EXPECT_EQ(Content("split.bin"), "<missing>");
  EXPECT_EQ(Content("after.txt"), "after");
}

TEST_F(ExtractVolumes, MissingVolumeInsideAnEntry) {
  std::vector<std::string> volumes = WriteSplit();
  std::string moved = NativeName(dir.Sub("elsewhere.bin"));
  ASSERT_EQ(rename(volumes[1].c_str(), moved.c_str()), 0);
  ScriptedRun::volumeAnswers = {""};  // Cancel
  RunResult r = ExtractFirst(volumes);
  ASSERT_EQ(ScriptedRun::volumeAsked.size(), 1u);
  EXPECT_EQ(ScriptedRun::volumeAsked[0], dir.Sub("s.part2.vaz"));
  EXPECT_TRUE(r.HasLine("E:The required volume is absent"));
  // The entry's data ends early: its CRC check reports it and the partial
  // file is removed; the walk ends.
  EXPECT_TRUE(r.HasLine("E:CRC failed in split.bin"));
  EXPECT_EQ(r.code, 3);
  EXPECT_TRUE(OutTree().empty());

  // The user names the moved volume in the prompt instead. The name of the
  // volume after it follows from that name, so the third one is asked for
  // too.
  ScriptedRun::volumeAsked.clear();
  ScriptedRun::volumeAnswers = {dir.Sub("elsewhere.bin"), dir.Sub("s.part3.vaz")};
  r = ExtractFirst(volumes);
  EXPECT_EQ(ScriptedRun::volumeAsked.size(), 2u);
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(Content("split.bin") == data);
}

TEST_F(ExtractVolumes, MissingVolumeBetweenEntries) {
  // A volume size at which the first entry fits whole and the second one
  // starts the next volume.
  std::vector<std::string> volumes;
  for (u64 size = 120; size < 400 && volumes.size() != 2; size++) {
    WriterOptions o;
    o.volumeSize = size;
    ArchiveBuilder a(FirstVolumeName(Arc("b.vaz"), true), o);
    ASSERT_TRUE(a.File(u"first.txt", "first").File(u"second.txt", "second").Write());
    volumes = a.Volumes();
    if (volumes.size() == 2 && FindBytes(ReadBytes(volumes[0]), "second.txt") != std::string::npos) volumes.clear();
  }
  ASSERT_EQ(volumes.size(), 2u);
  ASSERT_EQ(remove(volumes[1].c_str()), 0);
  RunResult r = ExtractFirst(volumes);
  EXPECT_EQ(ScriptedRun::volumeAsked.size(), 1u);
  EXPECT_TRUE(r.HasLine("E:The required volume is absent"));
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(OutTree(), (std::set<std::string>{"first.txt"}));
}

TEST_F(ExtractVolumes, OldStyleNameOfANewStyleSetIsFoundWithoutAQuestion) {
  WriterOptions o;
  o.volumeSize = 1800;
  ArchiveBuilder a(FirstVolumeName(Arc("t.vaz"), true), o);
  ASSERT_TRUE(a.File(u"split.bin", data).Write());
  std::vector<std::string> volumes = a.Volumes();
  ASSERT_EQ(volumes.size(), 2u);
  ASSERT_EQ(rename(volumes[1].c_str(), NativeName(dir.Sub("t.part1.v00")).c_str()), 0);
  RunResult r = ExtractFirst(volumes);
  EXPECT_TRUE(ScriptedRun::volumeAsked.empty());
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(Content("split.bin") == data);
}

// ---- Metadata sub blocks -----------------------------------------------------------

#ifndef _WIN32
TEST_F(ExtractDamage, StreamsAndSecurityArePassedOverSilentlyOnTheHost) {
  ASSERT_TRUE(ArchiveBuilder(Arc())
                  .File(u"f.txt", "file")
                  .Stream(u":extra:$DATA", "stream")
                  .Stream(u":..\\..\\evil.txt", "evil")
                  .Security(std::vector<u8>(20, 1))
                  .Folder(u"d")
                  .Security(std::vector<u8>(20, 2))
                  .File(u"g.txt", "g")
                  .Write());
  TempFolder root;
  std::string dest = root.Sub("dest");
  auto before = ListTree(NativeName(root.Path()));
  RunResult r = RunExtractor(dir.Sub("a.vaz"), dest);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.errorLines, 0);
  EXPECT_EQ(NewPaths(before, ListTree(NativeName(root.Path()))),
            (std::vector<std::string>{"dest/", "dest/d/", "dest/f.txt", "dest/g.txt"}));
}
#endif

}  // namespace
