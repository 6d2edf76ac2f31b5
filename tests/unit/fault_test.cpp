// Faults during the extraction: a full disk (a small tmpfs on the host, and
// the write seam of the file object), a read error or a cut archive in the
// middle of the data, a Cancel in the middle of a large entry, and existing
// files that a declined or failed entry must leave as they were.
//
// The fatal ends (write error, read error, user break) stop the run: the
// result says so with the exit code the process is to end with, and the
// files of the run are as the end of the process would leave them.
#include <gtest/gtest.h>

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>
#endif

#include "pack/archive_writer.h"
#include "platform/disk_file.h"
#include "platform/folders.h"
#include "platform/last_error.h"
#include "support/archive_builder.h"
#include "support/archive_edit.h"
#include "support/extract_fixtures.h"

namespace {

std::string Noise(size_t n, u32 seed) {
  std::mt19937 rng(seed);
  std::string s(n, 0);
  for (char& c : s) c = char(rng());
  return s;
}

class Faults : public ::testing::Test {
 protected:
  void TearDown() override { gWriteFailAfter = -1; }
  std::string Arc(const char* name = "a.vaz") { return dir.Sub(name); }
  // Stored entries (name, data) in one archive.
  void Write(const std::vector<TestFile>& files, const char* name = "a.vaz", const WriterOptions& o = WriterOptions()) {
    ASSERT_TRUE(WriteArchive(NativeName(Arc(name)), files, o));
  }
  std::string Content(const std::string& folder, const std::string& rel) {
    std::string s;
    if (!ReadWholeFile(folder + "\\" + rel, s)) return "<missing>";
    return s;
  }
  TempFolder dir;
  TempFolder out;
  ScriptedRun run;
};

// ---- The write seam: a disk that fills up after some bytes -------------------------

TEST_F(Faults, WriteErrorRetriedWritesEveryByteOnce) {
  const std::string data = Noise(300000, 1);
  Write({{u"big.bin", data}, {u"after.txt", "after"}});
  gWriteFailAfter = 100001;  // inside a write, so that it is partly done
  LogCapture::retryAnswers = {true};
  RunResult r = RunExtractor(Arc(), out.Path());
  EXPECT_EQ(LogCapture::retryQuestions, 1);
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(Content(out.Path(), "big.bin") == data);
  EXPECT_EQ(Content(out.Path(), "after.txt"), "after");
}

// Each line about a failed open, create or write carries the system's error
// value of that failure, for a host that shows the system's reason.
TEST_F(Faults, FailureLinesCarryTheSystemsErrorValue) {
  Write({{u"big.bin", Noise(300000, 5)}});
  gWriteFailAfter = 100001;
  RunResult full = RunExtractor(Arc(), out.Sub("full"));
  EXPECT_EQ(full.code, 5);
  EXPECT_EQ(ScriptedRun::host.failureErrors, std::vector<u32>{kErrorDiskFull});

  ScriptedRun::host.failureErrors.clear();
  RunResult missing = RunExtractor(dir.Sub("missing.vaz"), out.Sub("missing"));
  EXPECT_EQ(missing.code, 6);
  EXPECT_EQ(ScriptedRun::host.failureErrors, std::vector<u32>{kErrorFileNotFound});

  // The destination's folder is a file: the entry cannot be created there.
  ASSERT_TRUE(WriteNative(NativeName(out.Sub("plain")), "a file"));
  ScriptedRun::host.failureErrors.clear();
  RunResult blocked = RunExtractor(Arc(), out.Sub("plain") + "\\sub");
  EXPECT_EQ(blocked.code, 9);
  ASSERT_EQ(ScriptedRun::host.failureErrors.size(), 1u);
  EXPECT_EQ(ScriptedRun::host.failureErrors[0], kErrorPathNotFound);
}

#ifndef _WIN32
TEST_F(Faults, WriteErrorCancelledEndsWithCode5AndRemovesThePartialFile) {
  Write({{u"big.bin", Noise(300000, 2)}, {u"after.txt", "after"}});
  gWriteFailAfter = 100001;
  RunResult r = RunExtractor(Arc(), out.Path());
  EXPECT_TRUE(r.fatal);
  EXPECT_EQ(r.code, 5);
  EXPECT_EQ(LogCapture::retryQuestions, 1);
  // The last line is the write error: nothing is reported after it.
  ASSERT_FALSE(r.lines.empty());
  EXPECT_EQ(r.lines.back(), "E:Write error in the file " + out.Sub("big.bin") + ". Probably the disk is full");
  EXPECT_TRUE(ListTree(NativeName(out.Path())).empty());
}

// ---- A real full disk: a tmpfs of 2 MiB ------------------------------------------

class FullDisk : public Faults {
 protected:
  void SetUp() override {
    Faults::SetUp();
    disk = out.Sub("disk");
    CreatePath(disk.c_str(), nullptr, false);
    if (mount("tmpfs", NativeName(disk).c_str(), "tmpfs", 0, "size=2m") != 0)
      GTEST_SKIP() << "a tmpfs cannot be mounted here (" << strerror(errno) << "): the full-disk cases need root";
    mounted = true;
    // 1.5 MiB taken: a 1 MiB entry fills the disk half way through.
    ASSERT_TRUE(WriteNative(NativeName(disk) + "/filler", std::string(1536 * 1024, 'f')));
  }
  void TearDown() override {
    if (mounted) umount2(NativeName(disk).c_str(), MNT_DETACH);
    Faults::TearDown();
  }
  // The retry question: frees the space first, then answers Retry.
  static bool FreeSpaceThenRetry(const char*) {
    LogCapture::retryQuestions++;
    unlink(filler.c_str());
    return true;
  }
  std::string disk;
  bool mounted = false;
  static std::string filler;
};
std::string FullDisk::filler;

TEST_F(FullDisk, RetryAfterSpaceWasFreed) {
  const std::string data = Noise(1 << 20, 3);
  Write({{u"big.bin", data}});
  filler = NativeName(disk) + "/filler";
  ScriptedRun::host.onRetryWrite = FreeSpaceThenRetry;
  RunResult r = RunExtractor(Arc(), disk);
  EXPECT_GE(LogCapture::retryQuestions, 1);
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(Content(disk, "big.bin") == data);
}

TEST_F(FullDisk, CancelEndsWithCode5AndRemovesThePartialFile) {
  Write({{u"big.bin", Noise(1 << 20, 4)}, {u"after.txt", "after"}});
  RunResult r = RunExtractor(Arc(), disk);
  EXPECT_TRUE(r.fatal);
  EXPECT_EQ(r.code, 5);
  ASSERT_FALSE(r.lines.empty());
  EXPECT_EQ(r.lines.back(), "E:Write error in the file " + disk + "\\big.bin. Probably the disk is full");
  std::set<std::string> left = ListTree(NativeName(disk));
  EXPECT_EQ(left, std::set<std::string>{"filler"});
}

// ---- Read errors and archives cut in the middle ------------------------------------

// When the log shows the given line, the hook runs once: it damages the
// archive file under the extraction's feet.
struct LineTrigger {
  static std::string line;
  static void (*action)();
  static void Append(bool isError, const char* text) {
    LogCapture::lines.push_back((isError ? "E:" : "I:") + std::string(text));
    if (action != nullptr && LogCapture::lines.back() == line) {
      void (*a)() = action;
      action = nullptr;
      a();
    }
  }
};
std::string LineTrigger::line;
void (*LineTrigger::action)() = nullptr;

std::string gArchiveCore;
std::string gArchiveNative;
off_t gCutAt = 0;

// The archive's open handle now reads from a folder: every read fails.
void BreakTheArchiveHandle() {
  int folder = open("/", O_RDONLY | O_DIRECTORY);
  for (DiskFile* f : gOpenFileTable)
    if (f != nullptr && gArchiveCore == f->name) dup2(folder, int(f->handle));
  close(folder);
}

void CutTheArchive() { ASSERT_EQ(truncate(gArchiveNative.c_str(), gCutAt), 0); }

class ReadFaults : public Faults {
 protected:
  void Prepare(void (*action)()) {
    Write({{u"one.bin", one}, {u"two.bin", two}, {u"three.txt", "three"}});
    gArchiveCore = Arc();
    gArchiveNative = NativeName(Arc());
    std::vector<u8> bytes = ReadBytes(gArchiveNative);
    std::vector<size_t> blocks = FileBlocks(bytes);
    ASSERT_EQ(blocks.size(), 3u);
    // In the middle of two.bin's data.
    gCutAt = off_t(blocks[1] + ReadEntryFields(bytes, blocks[1]).headSize + two.size() / 2);
    LineTrigger::line = "I:Extracting two.bin";
    LineTrigger::action = action;
    ScriptedRun::host.onLog = LineTrigger::Append;
  }
  const std::string one = Noise(200000, 5);
  const std::string two = Noise(400000, 6);
};

// A read that fails: "Read error in the file %s" with the archive's name and
// exit code 2; the entry being written is removed, the one before stays.
TEST_F(ReadFaults, ReadErrorInTheMiddleEndsWithCode2) {
  Prepare(BreakTheArchiveHandle);
  RunResult r = RunExtractor(Arc(), out.Path());
  EXPECT_TRUE(r.fatal);
  EXPECT_EQ(r.code, 2);
  ASSERT_FALSE(r.lines.empty());
  EXPECT_EQ(r.lines.back(), "E:Read error in the file " + Arc());
  EXPECT_TRUE(Content(out.Path(), "one.bin") == one);
  EXPECT_EQ(Content(out.Path(), "two.bin"), "<missing>");
  EXPECT_EQ(Content(out.Path(), "three.txt"), "<missing>");
}

// An archive cut while it is read is no read error: its data just ends. The
// entry fails its CRC check and is removed, and the archive ends there.
TEST_F(ReadFaults, ArchiveCutInTheMiddleIsDamagedData) {
  Prepare(CutTheArchive);
  RunResult r = RunExtractor(Arc(), out.Path());
  EXPECT_EQ(r.code, 3);
  EXPECT_TRUE(r.HasLine("E:CRC failed in two.bin"));
  EXPECT_TRUE(r.HasLine("E:Unexpected end of archive"));
  EXPECT_TRUE(Content(out.Path(), "one.bin") == one);
  EXPECT_EQ(Content(out.Path(), "two.bin"), "<missing>");
}

// A volume replaced by something that opens but cannot be read (here a link
// to a process's memory, whose first page is not mapped): the read error of
// the file object, exit code 2.
TEST_F(Faults, VolumeReplacedByAnUnreadableFile) {
  WriterOptions o;
  o.volumeSize = 100000;
  ArchiveBuilder a(FirstVolumeName(NativeName(Arc("s.vaz")), true), o);
  ASSERT_TRUE(a.File(u"split.bin", Noise(150000, 7)).Write());
  ASSERT_EQ(a.Volumes().size(), 2u);
  ASSERT_EQ(unlink(a.Volumes()[1].c_str()), 0);
  ASSERT_EQ(symlink("/proc/self/mem", a.Volumes()[1].c_str()), 0);
  RunResult r = RunExtractor(Arc("s.part1.vaz"), out.Path());
  EXPECT_TRUE(r.fatal);
  EXPECT_EQ(r.code, 2);
  ASSERT_FALSE(r.lines.empty());
  EXPECT_EQ(r.lines.back(), "E:Read error in the file " + Arc("s.part2.vaz"));
  EXPECT_TRUE(ListTree(NativeName(out.Path())).empty());
}

// ---- Cancel in the middle of a large entry ----------------------------------------

u64 gProgressAfterBreak = 0;

void BreakAtTenPercent(ScriptedHost& host, u64 done, u64 total) {
  if (host.breakRequested)
    gProgressAfterBreak++;
  else if (done * 10 >= total)
    host.breakRequested = true;
}

// The break is seen at the next check of the stream: no more reads are
// reported, the run stops with 255 and the partial file is removed.
TEST_F(Faults, CancelInTheMiddleOfALargeEntry) {
  const std::string data = Noise(8 << 20, 8);
  Write({{u"large.bin", data}, {u"after.txt", "after"}});
  gProgressAfterBreak = 0;
  ScriptedRun::host.onProgress = BreakAtTenPercent;
  RunResult r = RunExtractor(Arc(), out.Path());
  EXPECT_TRUE(r.fatal);
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(gProgressAfterBreak, 0u);
  EXPECT_TRUE(ListTree(NativeName(out.Path())).empty());
}
#endif

// ---- Existing files -------------------------------------------------------------------

class ExistingFiles : public Faults {
 protected:
  // An archive whose a.txt has damaged data (its CRC fails), and b.txt.
  void WriteDamaged(bool solid) {
    WriterOptions o;
    o.solid = solid;
    std::unique_ptr<EntryEncoder> enc = MakeEntryEncoder(3, solid);
    o.encoder = enc.get();
    Write({{u"a.txt", std::string(5000, 'n')}, {u"b.txt", "new b"}}, "a.vaz", o);
    std::vector<u8> bytes = ReadBytes(NativeName(Arc()));
    size_t at = FileBlocks(bytes)[0];
    EntryFields f = ReadEntryFields(bytes, at);
    f.dataCrc ^= 1;
    WriteEntryFields(bytes, at, f);
    WriteBytes(NativeName(Arc()), bytes);
    ASSERT_TRUE(WriteWholeFile(out.Sub("a.txt"), "old a"));
  }
};

// Declined (No, or No for all), the damaged entry is not written over the
// existing file, in a solid archive (decoded in test mode) and in a plain one.
TEST_F(ExistingFiles, DeclinedEntryLeavesTheFileAsItWas) {
  for (bool solid : {false, true}) {
    for (ReplaceChoice answer : {kReplaceNo, kReplaceNoAll}) {
      SCOPED_TRACE(std::string(solid ? "solid " : "plain ") + (answer == kReplaceNo ? "No" : "No for all"));
      WriteDamaged(solid);
      DeleteFileByName(out.Sub("b.txt").c_str(), nullptr);
      ScriptedRun::replaceAnswers = {answer};
      RunResult r = RunExtractor(Arc(), out.Path());
      EXPECT_EQ(Content(out.Path(), "a.txt"), "old a");
      EXPECT_EQ(Content(out.Path(), "b.txt"), "new b");
      EXPECT_EQ(r.CountPrefix("E:CRC failed"), 0);
      EXPECT_EQ(r.code, 0);
    }
  }
}

#ifndef _WIN32
// A run that fails on another entry (a full disk, Cancel) removes only the
// file it was writing; the existing file it did not replace stays.
TEST_F(ExistingFiles, FailedRunLeavesTheFileAsItWas) {
  Write({{u"a.txt", "new a"}, {u"big.bin", Noise(300000, 9)}});
  ASSERT_TRUE(WriteWholeFile(out.Sub("a.txt"), "old a"));
  ScriptedRun::replaceAnswers = {kReplaceNo};
  gWriteFailAfter = 1000;
  RunResult r = RunExtractor(Arc(), out.Path());
  EXPECT_TRUE(r.fatal);
  EXPECT_EQ(r.code, 5);
  EXPECT_EQ(Content(out.Path(), "a.txt"), "old a");
  EXPECT_EQ(Content(out.Path(), "big.bin"), "<missing>");
}
#endif

}  // namespace
