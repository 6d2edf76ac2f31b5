// Volume names, and reading volume sets made by our writer: entries split
// across volumes, the packed CRC of each part, missing and renamed volumes.
#include "archive/volume.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <random>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "driver/error_state.h"
#include "archive/packed_stream.h"
#include "platform/text.h"
#include "support/archive_builder.h"
#include "support/archive_fixtures.h"
#include "support/extract_fixtures.h"
#include "support/platform_fixtures.h"
#include "ui/text_table.h"
#include "ui/user_interface.h"

namespace {

// MakeNextVolumeName edits the name in place. In the new style it raises the number inside the
// name, adding a digit on a carry (part9 to part10, part99 to part100), and gives executables the
// archive extension. In the old style it works on the extension alone: 99 carries into the letter
// before it, so v99 becomes w00, and 999 becomes A00. A dot in a folder name does not count as the
// start of an extension.
TEST(VolumeName, NextName) {
  struct Case {
    const char* name;
    bool oldStyle;
    const char* next;
  } cases[] = {
      {"setup.part1.exe", false, "setup.part2.vaz"},
      {"setup.part1.SFX", false, "setup.part2.vaz"},
      {"setup.part9.vaz", false, "setup.part10.vaz"},
      {"setup.part09.vaz", false, "setup.part10.vaz"},
      {"setup.part99.vaz", false, "setup.part100.vaz"},
      {"setup.part2of5.vaz", false, "setup.part3of5.vaz"},
      {"dir.7\\setup.part1.vaz", false, "dir.7\\setup.part2.vaz"},
      {"setup.exe", true, "setup.v00"},
      {"setup.vaz", true, "setup.v00"},
      {"setup.v09", true, "setup.v10"},
      {"setup.v99", true, "setup.w00"},
      {"setup", true, "setup.v00"},
      {"setup.", true, "setup.v00"},
      {"dir.x/setup", true, "dir.x/setup.v00"},
      {"setup.999", true, "setup.A00"},
  };
  for (const Case& c : cases) {
    char name[kNameSize];
    // The name grows on some carries, so the edit needs a full-size buffer rather than the
    // literal.
    StrCopy(name, c.name);
    MakeNextVolumeName(name, c.oldStyle);
    EXPECT_STREQ(name, c.next) << c.name;
  }
}

// The position is that of the last digit of the volume number, where an increment has to start: in
// "setup.part12.vaz" it is 11, the '2'. With "2of5" the first number counts, digits in a folder
// name are passed over, and a name without digits gives its own start.
TEST(VolumeName, NumberPosition) {
  struct Case {
    const char* name;
    int position;
  } cases[] = {
      {"setup.part2of5.vaz", 10},
      {"setup.part12.vaz", 11},
      {"v1.2\\setup.part3.vaz", 15},
      {"setup7.vaz", 5},
      {"nodigits", 0},
  };
  for (const Case& c : cases) {
    char name[kNameSize];
    StrCopy(name, c.name);
    EXPECT_EQ(FindVolumeNumber(name) - name, c.position) << c.name;
  }
}

std::vector<u8> RandomBytes(size_t n, u32 seed) {
  // A fixed seed gives the same bytes on every run, and different seeds keep the entries
  // distinguishable, so mixed-up data cannot compare equal.
  std::mt19937 rng(seed);
  std::vector<u8> v(n);
  for (auto& b : v) b = u8(rng());
  return v;
}

// Answers the next-volume question with one fixed name (Cancel without one).
class VolumeHost : public ScriptedHost {
 public:
  bool AskNextVolume(char* name) override {
    // Counted before the Cancel exit, so a refused prompt shows up in the count as well.
    questions++;
    if (answer == nullptr) return false;
    StrCopy(name, answer);
    return true;
  }
  // Borrowed, not copied: the string a test puts here must outlive the reads that may prompt.
  const char* answer = nullptr;
  int questions = 0;
};

// WriteSet and ReadSet share the scratch folder, the session and the data table. A test writes a
// set, may damage, remove or rename volumes, then reads it back and compares with the table and
// the captured log.
class VolumeSetTest : public ::testing::Test {
 protected:
  void SetUp() override { InitLeadByteTable(); }

  // Three files; the middle one spans several volumes.
  std::vector<std::string> WriteSet(bool newNumbering, u64 volumeSize = 4096, const std::string& name = "set.vaz",
                                    size_t prefix = 0) {
    WriterOptions options;
    options.volumeSize = volumeSize;
    options.newNumbering = newNumbering;
    options.prefix.assign(prefix, 'M');
    ArchiveBuilder a(FirstVolumeName(dir.Path(name), newNumbering), options);
    for (size_t i = 0; i < data.size(); i++) {
      EntryInfo info;
      // One digit per index gives "file0" to "file2"; the scheme holds for ten entries at most.
      info.name = u"file" + std::u16string(1, char16_t('0' + i));
      a.File(info, data[i]);
    }
    a.Write();
    return a.Volumes();
  }

  // Walks the set as the extractor does and reads every entry's data through
  // the packed stream; returns the entries' data in order.
  std::vector<std::vector<u8>> ReadSet(const std::string& first, bool* allCrcOk, bool* missing) {
    // Results come back even when a volume is missing: the walk stops there and the caller sees
    // the entries read so far. A single bad CRC keeps allCrcOk false for the rest of the walk.
    std::vector<std::vector<u8>> out;
    *allCrcOk = true;
    *missing = false;
    ArchiveReader r(&session);
    EXPECT_TRUE(r.OpenChecked(first.c_str(), nullptr));
    while (r.IsOpen() && r.ReadHead() != 0) {
      if (r.lastType == kBlockEnd) {
        // An end block without this flag closes the last volume, so the set is complete.
        if ((r.endBlock.flags & kEndNextVolume) == 0) break;
        if (!SwitchToNextVolume(r, nullptr, 'X')) {
          *missing = true;
          break;
        }
        // Goes back to the block the switch stopped at, so that the next ReadHead reads it. The
        // continue matters too: SkipToNextBlock would pass over that block.
        r.Seek(r.curBlockPos, kSeekBegin);
        continue;
      }
      // A part that continues an earlier volume is passed over, since its entry can only be read
      // from its first part.
      if (r.lastType == kBlockFile && (r.entry.flags & kFileSplitBefore) == 0) {
        // This is a reference to the reader's own header, which a volume switch replaces. The
        // sizes and flags of the first part are therefore taken before CopyStored starts.
        EntryHeader& e = r.entry;
        std::vector<u8> buffer(size_t(e.unpackedSize64));
        PackedStream s;
        s.showProgress = false;
        s.TargetMemory(buffer.data(), u32(buffer.size()));
        s.Attach(&r, nullptr);
        // Covers the part in this volume only; the flag on the next line tells the stream to go on
        // in the next volume when it runs out.
        s.packedToRead = i64(e.packedSize64);
        s.continuesInNextVolume = (e.flags & kFileSplitAfter) != 0;
        s.CopyStored(e.unpackedSize64);
        // Cut to what was really written, so an entry that ended early differs from the expected
        // data.
        buffer.resize(size_t(s.curUnpWrite));
        // After a switch the reader holds the last part's header.
        *allCrcOk = *allCrcOk && ~s.dataCrc == r.entry.dataCrc;
        out.push_back(buffer);
        if (s.nextVolumeMissing) {
          *missing = true;
          break;
        }
      }
      // After a split entry the current block is its last part, so the walk resumes behind it in
      // the volume where the entry ended.
      r.SkipToNextBlock();
    }
    return out;
  }

  int InfoLines() const {
    int n = 0;
    for (const auto& l : log.lines) n += l.compare(0, 2, "I:") == 0;
    return n;
  }

  ScratchDir dir;
  LogCapture log;
  VolumeHost host;
  // Declared after host, whose address it takes, so host is built first and destroyed last.
  ArchiveSession session{&host};
  // The sizes set the volume counts: 11000 bytes cannot fit in two volumes of 4096, and all 11400
  // bytes fit in two of 8192.
  std::vector<std::vector<u8>> data = {RandomBytes(100, 1), RandomBytes(11000, 2), RandomBytes(300, 3)};
};

TEST_F(VolumeSetTest, BothNamingStylesRoundTrip) {
  for (bool newNumbering : {true, false}) {
    SCOPED_TRACE(newNumbering);
    // The log is shared by both passes, and the line counts below are for one set.
    log.lines.clear();
    std::vector<std::string> names = WriteSet(newNumbering);
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(names[0], dir.Path(newNumbering ? "set.part1.vaz" : "set.vaz"));
    EXPECT_EQ(names[1], dir.Path(newNumbering ? "set.part2.vaz" : "set.v00"));
    EXPECT_EQ(names[2], dir.Path(newNumbering ? "set.part3.vaz" : "set.v01"));
    for (const std::string& n : names) EXPECT_LE(LoadFile(n).size(), 4096u) << n;
    // Both flags start at the wrong value, so the checks pass only if ReadSet sets them.
    bool crcOk = false;
    bool missing = true;
    EXPECT_EQ(ReadSet(names[0], &crcOk, &missing), data);
    EXPECT_TRUE(crcOk);
    EXPECT_FALSE(missing);
    // One "Extracting from" line per volume after the first, nothing else.
    EXPECT_EQ(InfoLines(), int(names.size()) - 1);
    EXPECT_EQ(log.lines.size(), names.size() - 1);
    EXPECT_EQ(session.code, 0);
  }
}

TEST_F(VolumeSetTest, ModuleAsFirstVolume) {
  // An installer is the first volume: the module before the marker counts in
  // its size, and the next volumes get the archive extension.
  std::vector<std::string> names = WriteSet(true, 6000, "setup.exe", 3000);
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(names[0], dir.Path("setup.part1.exe"));
  EXPECT_EQ(names[1], dir.Path("setup.part2.vaz"));
  EXPECT_LE(LoadFile(names[0]).size(), 6000u);
  {
    ArchiveReader r(&session);
    ASSERT_TRUE(r.OpenChecked(names[0].c_str(), nullptr));
    // The marker is found right behind the 3000 filler bytes.
    EXPECT_EQ(r.sfxOffset, 3000u);
    EXPECT_TRUE(r.main.flags & kMainFirstVolume);
  }
  bool crcOk = false;
  bool missing = true;
  EXPECT_EQ(ReadSet(names[0], &crcOk, &missing), data);
  EXPECT_TRUE(crcOk);
  EXPECT_FALSE(missing);
}

TEST_F(VolumeSetTest, OneReadSpansSeveralVolumes) {
  std::vector<std::string> names = WriteSet(true, 2048);
  // 11000 / 2048 is about 5.4, so the middle file alone needs six volumes.
  ASSERT_GE(names.size(), 6u);
  ArchiveReader r(&session);
  ASSERT_TRUE(r.OpenChecked(names[0].c_str(), nullptr));
  ASSERT_GT(r.ReadHead(), 0u);
  r.SkipToNextBlock();
  ASSERT_GT(r.ReadHead(), 0u);
  ASSERT_STREQ(r.entry.name, "file1");
  ASSERT_TRUE(r.entry.flags & kFileSplitAfter);
  PackedStream s;
  s.showProgress = false;
  s.Attach(&r, nullptr);
  s.packedToRead = i64(r.entry.packedSize64);
  s.continuesInNextVolume = true;
  std::vector<u8> buffer(20000);
  // One call asks for more than the entry holds and gets the parts of all its volumes joined,
  // stopping at the entry's real size.
  EXPECT_EQ(s.ReadPacked(buffer.data(), 20000), 11000);
  buffer.resize(11000);
  EXPECT_EQ(buffer, data[1]);
  // Each switch logs one line. The first volume holds under 2048 bytes of the file, which leaves
  // more than four full volumes to open.
  EXPECT_GE(InfoLines(), 4);
  EXPECT_FALSE(s.continuesInNextVolume);
  // Behind the last part a read returns 0, the plain end, and not the -1 of a missing volume.
  EXPECT_EQ(s.ReadPacked(buffer.data(), 100), 0);
}

TEST_F(VolumeSetTest, DamagedPartIsReportedAtTheSwitch) {
  std::vector<std::string> names = WriteSet(true);
  // The last byte of packed data in the first volume, before its end block
  // (head and volume number).
  std::vector<u8> first = LoadFile(names[0]);
  // This byte belongs to file1, the entry that runs over the end of the first volume.
  first[first.size() - 9 - 1] ^= 0xFF;
  SaveFile(names[0], first);
  bool crcOk = true;
  bool missing = true;
  std::vector<std::vector<u8>> got = ReadSet(names[0], &crcOk, &missing);
  // The damaged byte also spoils the CRC of the whole entry, while reading goes on to the end of
  // the set.
  EXPECT_FALSE(crcOk);
  EXPECT_FALSE(missing);
  char text[1024];
  FormatText(text, LoadText(kTextPackedCrcFailed), "file1");
  ASSERT_FALSE(log.lines.empty());
  // The error comes before the line for the next volume, so the part is checked before the switch.
  EXPECT_EQ(log.lines[0], std::string("E:") + text);
  // The other parts pass their checks: one such line only.
  int packedCrcLines = 0;
  for (const auto& l : log.lines) packedCrcLines += l == std::string("E:") + text;
  EXPECT_EQ(packedCrcLines, 1);
}

TEST_F(VolumeSetTest, MissingVolume) {
  std::vector<std::string> names = WriteSet(true);
  remove(names[1].c_str());
  ArchiveReader r(&session);
  ASSERT_TRUE(r.OpenChecked(names[0].c_str(), nullptr));
  ASSERT_GT(r.ReadHead(), 0u);
  r.SkipToNextBlock();
  ASSERT_GT(r.ReadHead(), 0u);
  // Right after ReadHead the reader stands at the first byte of packed data.
  i64 dataStart = r.Tell();
  PackedStream s;
  s.showProgress = false;
  s.Attach(&r, nullptr);
  s.packedToRead = i64(r.entry.packedSize64);
  s.continuesInNextVolume = true;
  std::vector<u8> buffer(20000);
  EXPECT_EQ(s.ReadPacked(buffer.data(), 20000), -1);
  EXPECT_TRUE(s.nextVolumeMissing);
  // The host has no answer set, so the one prompt is cancelled and not repeated.
  EXPECT_EQ(host.questions, 1);
  EXPECT_EQ(log.lines.back(), std::string("E:") + LoadText(kTextVolumeAbsent));
  // The previous volume is open again, at the position of the switch.
  ASSERT_TRUE(r.IsOpen());
  EXPECT_STREQ(r.Name(), names[0].c_str());
  // The header still describes the first part, so its packed size leads to the end of that part.
  EXPECT_EQ(r.Tell(), dataStart + i64(r.entry.packedSize64));
}

TEST_F(VolumeSetTest, OldStyleNameAndPromptedName) {
  std::vector<std::string> names = WriteSet(true, 8192);
  ASSERT_EQ(names.size(), 2u);
  // The second volume under the old-style name is found without a prompt.
  char oldName[kNameSize];
  StrCopy(oldName, names[0].c_str());
  // Turns "set.part1.vaz" into "set.part1.v00": only the extension changes and the part number
  // stays.
  MakeNextVolumeName(oldName, true);
  ASSERT_EQ(rename(names[1].c_str(), oldName), 0);
  bool crcOk = false;
  bool missing = true;
  EXPECT_EQ(ReadSet(names[0], &crcOk, &missing), data);
  EXPECT_TRUE(crcOk);
  EXPECT_EQ(host.questions, 0);

  // Under another name, the prompt's answer is opened.
  std::string other = dir.Path("elsewhere.bin");
  ASSERT_EQ(rename(oldName, other.c_str()), 0);
  host.answer = other.c_str();
  EXPECT_EQ(ReadSet(names[0], &crcOk, &missing), data);
  EXPECT_TRUE(crcOk);
  // The first read asked nothing, so this one prompt belongs to the second read.
  EXPECT_EQ(host.questions, 1);
}

}  // namespace
