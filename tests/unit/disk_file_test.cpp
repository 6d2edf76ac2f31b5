// Tests of the file object, the open-file table, CloseAll and FilePosSaver.
// Every test works in a fresh temporary folder.
#include "platform/disk_file.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "driver/error_state.h"
#include "platform/folders.h"
#include "platform/last_error.h"
#include "platform/memory.h"
#include "platform/text.h"
#include "support/extract_fixtures.h"
#include "support/platform_fixtures.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Compares addresses, not names or handles, so it answers for this very object and also works on
// one that is closed or whose open failed.
bool InTable(const DiskFile* f) {
  for (DiskFile* slot : gOpenFileTable)
    if (slot == f) return true;
  return false;
}

// Walks the whole table and skips null slots, so gaps between used slots do not disturb the count.
int TableCount() {
  int n = 0;
  for (DiskFile* slot : gOpenFileTable)
    if (slot != nullptr) n++;
  return n;
}

// A handle value that no open file has.
#ifdef _WIN32
const FileHandle kBogusHandle = FileHandle(0x7FFF0);
#else
// Differs from kInvalidHandle, so an object holding it counts as open and its calls reach the
// system and fail there. With kInvalidHandle, Close would answer true instead.
const FileHandle kBogusHandle = FileHandle(9999);
#endif

// Gives each test its own folder and log capture, and puts the global test switches back
// afterwards, so no test depends on which one ran before it.
class DiskFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The count at the start is the baseline, so the check in TearDown compares against it rather
    // than assuming an empty table.
    tableAtStart = TableCount();
    gErrorState.code = 0;
  }
  void TearDown() override {
    // Reset here as well as in the tests, because a failed ASSERT leaves a test early and would
    // carry the injected fault into the next one. -1 switches both overrides off.
    gWriteFailAfter = -1;
    gNtVersionOverride = -1;
    // Runs after the test body's local objects are destroyed. A DiskFile still open at the end of
    // a test has left the table through its destructor by then and is not counted.
    EXPECT_EQ(TableCount(), tableAtStart) << "a test left files in the open-file table";
  }
  std::string File(const char* name) { return dir.Sub(name); }
  // Creates the file without a DiskFile, so the table and createdHere stay out of it. EXPECT is
  // used because ASSERT cannot return from a function that has a result.
  std::string MakeFile(const char* name, const std::string& bytes) {
    std::string n = File(name);
    EXPECT_TRUE(WriteWholeFile(n, bytes));
    return n;
  }

  TempFolder dir;
  LogCapture log;
  int tableAtStart = 0;
};

TEST_F(DiskFileTest, ConstructionGivesTheInitialValues) {
  DiskFile f;
  EXPECT_EQ(f.handle, kInvalidHandle);
  EXPECT_FALSE(f.createdHere);
  // Deletion is allowed from the start; a caller who wants to keep an unfinished file has to clear
  // this flag.
  EXPECT_TRUE(f.mayDelete);
  EXPECT_EQ(f.lastError, 0u);
  EXPECT_FALSE(f.shareWrite);
  EXPECT_STREQ(f.name, "");
  EXPECT_EQ(f.nameW[0], 0);
  EXPECT_EQ(f.closeSerial, 0u);
  EXPECT_FALSE(f.IsOpen());
}

TEST_F(DiskFileTest, CreateWriteReopenRead) {
  std::string name = File("data.bin");
  {
    DiskFile f;
    ASSERT_TRUE(f.Create(name.c_str(), nullptr));
    EXPECT_TRUE(f.createdHere);
    EXPECT_TRUE(InTable(&f));
    EXPECT_STREQ(f.name, name.c_str());
    // Only the name that was passed is stored: with a null wide name, nameW stays empty.
    EXPECT_EQ(f.nameW[0], 0);
    f.Write("hello, world", 12);
    EXPECT_EQ(f.Tell(), 12);
    EXPECT_EQ(f.GetLength(), 12);
    EXPECT_EQ(f.Tell(), 12);  // GetLength restores the position
    EXPECT_TRUE(f.Close());
    EXPECT_FALSE(InTable(&f));
    EXPECT_EQ(f.closeSerial, 1u);
  }
  EXPECT_TRUE(FileExists(name.c_str(), nullptr));
  DiskFile f;
  ASSERT_TRUE(f.Open(name.c_str(), nullptr));
  EXPECT_FALSE(f.createdHere);
  EXPECT_TRUE(InTable(&f));
  char buf[32];
  EXPECT_EQ(f.Read(buf, 5), 5);
  EXPECT_EQ(std::string(buf, 5), "hello");
  f.Seek(7, kSeekBegin);
  EXPECT_EQ(f.ReadByte(), 'w');
  // Two bytes before the end of 12 is position 10, so the read that asks for 32 gets just "ld".
  // The next read gives 0, and ReadByte at the end also gives 0, which looks the same as a zero
  // byte in the file.
  f.Seek(-2, kSeekEnd);
  EXPECT_EQ(f.Read(buf, 32), 2);
  EXPECT_EQ(std::string(buf, 2), "ld");
  EXPECT_EQ(f.Read(buf, 32), 0);
  EXPECT_EQ(f.ReadByte(), 0);
  f.Seek(1, kSeekBegin);
  f.Seek(3, kSeekCurrent);
  EXPECT_EQ(f.Tell(), 4);
  // Without forUpdate the file cannot be written.
  f.Write("x", 1);
  f.Close();
  std::string bytes;
  // Reads the file back after closing it: the 12 bytes are unchanged, so the write on the
  // read-only handle had no effect.
  ASSERT_TRUE(ReadWholeFile(name, bytes));
  EXPECT_EQ(bytes, "hello, world");
}

TEST_F(DiskFileTest, OpenForUpdateWrites) {
  std::string name = MakeFile("upd.bin", "abcdef");
  DiskFile f;
  // The third argument asks for write access. The file is not cut on opening: two bytes written at
  // offset 2 turn "abcdef" into "abXYef".
  ASSERT_TRUE(f.Open(name.c_str(), nullptr, true));
  f.Seek(2, kSeekBegin);
  f.Write("XY", 2);
  f.Close();
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(name, bytes));
  EXPECT_EQ(bytes, "abXYef");
}

TEST_F(DiskFileTest, FailedOpenKeepsHandleAndNames) {
  std::string name = MakeFile("there.txt", "x");
  DiskFile f;
  ASSERT_TRUE(f.Open(name.c_str(), nullptr));
  FileHandle h = f.handle;
  // Both names are passed, so the checks below would notice if either were copied before the open
  // had succeeded. The object still describes the first file and keeps its slot.
  EXPECT_FALSE(f.Open(File("missing.txt").c_str(), u"missing-wide"));
  EXPECT_EQ(f.handle, h);
  EXPECT_STREQ(f.name, name.c_str());
  EXPECT_EQ(f.nameW[0], 0);
  EXPECT_TRUE(InTable(&f));
  // A folder is not a file.
  EXPECT_FALSE(f.Open(dir.Path().c_str(), nullptr));
  EXPECT_EQ(f.handle, h);
}

TEST_F(DiskFileTest, CreateFailsInMissingFolderAndCopiesNames) {
  std::string name = File("no\\such\\file.txt");
  DiskFile f;
  EXPECT_FALSE(f.Create(name.c_str(), nullptr));
  EXPECT_EQ(f.handle, kInvalidHandle);
  // Unlike a failed Open, a failed Create has already set createdHere and the name. The handle
  // stays invalid and no table slot is taken.
  EXPECT_TRUE(f.createdHere);
  EXPECT_STREQ(f.name, name.c_str());
  EXPECT_FALSE(InTable(&f));
  EXPECT_EQ(GetLastErrorValue(), kErrorPathNotFound);
}

// The file object reports nothing itself: a failure answers false and keeps
// the system's error value.
TEST_F(DiskFileTest, FailuresKeepTheLastErrorAndLogNothing) {
  DiskFile f;
  std::string missing = File("gone.txt");
  EXPECT_FALSE(f.Open(missing.c_str(), nullptr));
  EXPECT_EQ(f.lastError, kErrorFileNotFound);
  std::string bad = File("no\\dir\\x.txt");
  // Uses the same object again, showing that lastError is replaced by the newest failure: first a
  // missing file, now a missing folder.
  EXPECT_FALSE(f.Create(bad.c_str(), nullptr));
  EXPECT_EQ(f.lastError, kErrorPathNotFound);
  EXPECT_TRUE(LogCapture::lines.empty());
}

TEST_F(DiskFileTest, NamesOutsideAscii) {
  // u-umlaut, e-acute and the euro sign as ANSI (code page 1252).
  std::string ansiName = File("\xFC\xE9\x80.txt");
  ASSERT_TRUE(WriteWholeFile(ansiName, "ansi"));
  // Written under the ANSI name and found under the wide one, so both spellings lead to the same
  // file.
  EXPECT_TRUE(FileExists(nullptr, dir.SubW(u"\u00FC\u00E9\u20AC.txt").c_str()));
#ifndef _WIN32
  struct stat st;
  // On the host the name is stored as UTF-8: the three ANSI bytes become C3 BC, C3 A9 and E2 82
  // AC.
  EXPECT_EQ(stat((NativeName(dir.Path()) + "/\xC3\xBC\xC3\xA9\xE2\x82\xAC.txt").c_str(), &st), 0);
#endif
  // A character outside code page 1252 in the wide name: the ANSI name gets
  // '?' in its place, the file itself has the real name.
  std::u16string wide = dir.SubW(u"\u4E2D\u00FC.txt");
  {
    DiskFile f;
    ASSERT_TRUE(f.Create(nullptr, wide.c_str()));
    EXPECT_EQ(std::string(f.name), File("?\xFC.txt"));
    EXPECT_EQ(std::u16string(f.nameW), wide);
    f.Write("wide", 4);
    // The object goes out of scope without Close, and its destructor would delete a file it
    // created. Clearing the flag keeps the file for the checks below.
    f.mayDelete = false;
  }
  EXPECT_TRUE(FileExists(nullptr, wide.c_str()));
  EXPECT_FALSE(FileExists(File("?\xFC.txt").c_str(), nullptr));
  DiskFile g;
  ASSERT_TRUE(g.Open(nullptr, wide.c_str()));
  char buf[8];
  EXPECT_EQ(g.Read(buf, 8), 4);
  g.Close();
  // Delete also works after Close, because the object keeps its names. The wide name is needed
  // here, since the ANSI one with '?' matches no file.
  EXPECT_TRUE(g.Delete());
  EXPECT_FALSE(FileExists(nullptr, wide.c_str()));
}

TEST_F(DiskFileTest, WideNameRuleWithoutNtUsesTheAnsiName) {
  gNtVersionOverride = 0;
  EXPECT_EQ(NtMajorVersion(), 0u);
  DiskFile f;
  // The wide name is ignored for the call when an ANSI name is given.
  ASSERT_TRUE(f.Create(File("plain.txt").c_str(), dir.SubW(u"other.txt").c_str()));
  f.Close();
  gNtVersionOverride = -1;
  EXPECT_TRUE(FileExists(File("plain.txt").c_str(), nullptr));
  EXPECT_FALSE(FileExists(File("other.txt").c_str(), nullptr));
  EXPECT_GT(NtMajorVersion(), 0u);
}

TEST_F(DiskFileTest, CloseOnClosedObject) {
  DiskFile f;
  EXPECT_TRUE(f.Close());
  // The serial goes up even when there was nothing to close, so it counts calls of Close, not
  // files closed.
  EXPECT_EQ(f.closeSerial, 1u);
  EXPECT_TRUE(f.Close());
  EXPECT_EQ(f.closeSerial, 2u);
}

TEST_F(DiskFileTest, FailedCloseWithoutReportsLeavesTable) {
  DiskFile f;
  std::string name = MakeFile("c.txt", "c");
  ASSERT_TRUE(f.Open(name.c_str(), nullptr));
  // Close clears the handle even when it fails, so the real one is saved here and put back later;
  // otherwise the file would stay open.
  FileHandle real = f.handle;
  f.handle = kBogusHandle;
  EXPECT_FALSE(f.Close());
  EXPECT_EQ(f.handle, kInvalidHandle);
  EXPECT_FALSE(InTable(&f));
  f.handle = real;
  EXPECT_TRUE(f.Close());
}

TEST_F(DiskFileTest, FilePosSaver) {
  std::string name = MakeFile("pos.txt", "0123456789");
  DiskFile f;
  ASSERT_TRUE(f.Open(name.c_str(), nullptr));
  f.Seek(5, kSeekBegin);
  {
    FilePosSaver saver(f);
    f.Seek(8, kSeekBegin);
  }
  EXPECT_EQ(f.Tell(), 5);
  {
    FilePosSaver saver(f);
    f.Close();
    // Reopening starts at position 0, so a saver that wrongly restored its 5 would show up in the
    // check below.
    ASSERT_TRUE(f.Open(name.c_str(), nullptr));
  }
  EXPECT_EQ(f.Tell(), 0);  // closed in between: not restored
}

TEST_F(DiskFileTest, WriteOfZeroBytesDoesNothing) {
  std::string name = MakeFile("z.txt", "abc");
  DiskFile f;
  ASSERT_TRUE(f.Open(name.c_str(), nullptr));
  f.Seek(1, kSeekBegin);
  f.Write("", 0);  // not even a failure on a read-only handle
  EXPECT_EQ(f.Tell(), 1);
  EXPECT_EQ(LogCapture::retryQuestions, 0);
  EXPECT_EQ(f.GetLength(), 3);
}

// A failed write leaves the position where it began, so the caller's retry
// (the session's write loop) writes every byte once.
TEST_F(DiskFileTest, PartialWriteAndRetryWritesEachByteOnce) {
  std::string name = File("retry.bin");
  DiskFile f;
  ASSERT_TRUE(f.Create(name.c_str(), nullptr));
  EXPECT_TRUE(f.Write("head:", 5));
  // Three of the eight bytes go through before the injected failure. The position then has to
  // return from 8 to 5, the end of "head:".
  gWriteFailAfter = 3;
  EXPECT_FALSE(f.Write("abcdefgh", 8));
  EXPECT_EQ(f.lastError, kErrorDiskFull);
  EXPECT_EQ(f.Tell(), 5);
  gWriteFailAfter = 3;
  ScriptedHost host;
  ArchiveSession session(&host);
  // One "yes" is enough because the injected failure strikes once. Had the position stayed after
  // the partial write, the file would hold "head:abcabcdefgh".
  LogCapture::retryAnswers = {true};
  EXPECT_TRUE(session.WriteFile(f, "abcdefgh", 8));
  EXPECT_EQ(LogCapture::retryQuestions, 1);
  EXPECT_EQ(f.Tell(), 13);
  f.Close();
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(name, bytes));
  EXPECT_EQ(bytes, "head:abcdefgh");
}

TEST_F(DiskFileTest, RetriesAsLongAsTheUserAsks) {
  std::string name = File("retry2.bin");
  DiskFile f;
  ASSERT_TRUE(f.Create(name.c_str(), nullptr));
  // Zero makes the write fail before its first byte.
  gWriteFailAfter = 0;
  ScriptedHost host;
  ArchiveSession session(&host);
  LogCapture::retryAnswers = {true};
  EXPECT_TRUE(session.WriteFile(f, "abc", 3));
  EXPECT_EQ(LogCapture::retryQuestions, 1);
  // Cancel: the write error, and the run stops with exit code 5.
  gWriteFailAfter = 0;
  // The single scripted answer is used up, so this second question ends as a cancel.
  EXPECT_FALSE(session.WriteFile(f, "def", 3));
  EXPECT_EQ(LogCapture::retryQuestions, 2);
  EXPECT_TRUE(session.Stopped());
  EXPECT_EQ(session.code, kExitWrite);
  // Comparing the whole list also proves that the earlier failure, which was retried with success,
  // logged nothing.
  EXPECT_EQ(LogCapture::lines, std::vector<std::string>{"E:Write error in the file " + name +
                                                        ". Probably the disk is full"});
  EXPECT_FALSE(session.WriteFile(f, "def", 3));  // nothing more once stopped
  EXPECT_EQ(LogCapture::retryQuestions, 2);
  f.Close();
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(name, bytes));
  EXPECT_EQ(bytes, "abc");
}

TEST_F(DiskFileTest, WriteFailureWithoutReportsIsIgnored) {
  std::string name = MakeFile("ro.txt", "abc");
  DiskFile f;
  ASSERT_TRUE(f.Open(name.c_str(), nullptr));
  f.Write("xyz", 3);
  EXPECT_EQ(LogCapture::retryQuestions, 0);
  EXPECT_TRUE(LogCapture::lines.empty());
}

TEST_F(DiskFileTest, SeekQuietAndNegativeOffsets) {
  std::string name = MakeFile("hundred.bin", std::string(100, 'h'));
  DiskFile f;
  ASSERT_TRUE(f.Open(name.c_str(), nullptr));
  // With 100 bytes, -10 from the end is 90, and -10 from 50 is 40. Targets below zero are refused:
  // -200 from the end would be -100.
  EXPECT_TRUE(f.SeekQuiet(-10, kSeekEnd));
  EXPECT_EQ(f.Tell(), 90);
  f.Seek(50, kSeekBegin);
  EXPECT_TRUE(f.SeekQuiet(-10, kSeekCurrent));
  EXPECT_EQ(f.Tell(), 40);
  EXPECT_FALSE(f.SeekQuiet(-200, kSeekEnd));
  EXPECT_FALSE(f.SeekQuiet(-1, kSeekBegin));
  EXPECT_TRUE(f.SeekQuiet(1000, kSeekBegin));  // past the end is allowed
  EXPECT_EQ(f.Tell(), 1000);
  // Seeking past the end moves only the position; the length stays 100.
  EXPECT_EQ(f.GetLength(), 100);
  DiskFile closed;
  // On a closed object the seek answers true although nothing moves, and only Tell shows with -1
  // that there is no position.
  EXPECT_TRUE(closed.SeekQuiet(5, kSeekBegin));
  EXPECT_EQ(closed.Tell(), -1);
}

TEST_F(DiskFileTest, SetLengthCutsOrExtendsAndRewinds) {
  std::string name = File("len.bin");
  DiskFile f;
  ASSERT_TRUE(f.Create(name.c_str(), nullptr));
  f.Write(std::string(100, 'x').data(), 100);
  f.SetLength(10);
  // The position was 100 after the write. SetLength puts it at 0 both when it cuts and when it
  // extends, so callers must seek again before writing on.
  EXPECT_EQ(f.Tell(), 0);
  EXPECT_EQ(f.GetLength(), 10);
  f.SetLength(5000);
  EXPECT_EQ(f.GetLength(), 5000);
  EXPECT_EQ(f.Tell(), 0);
  f.Seek(3, kSeekBegin);
  // Cuts at the current position, here 3, so the seek before it decides the new length.
  EXPECT_TRUE(f.CutAtPosition());
  EXPECT_EQ(f.GetLength(), 3);
  f.Close();
}

TEST_F(DiskFileTest, AttributesAndReadOnlyFiles) {
  std::string name = MakeFile("attr.txt", "abc");
  DiskFile f;
  ASSERT_TRUE(f.Open(name.c_str(), nullptr));
  EXPECT_TRUE(f.SetAttributes(kAttrReadOnly));
  f.Close();
  u32 a = GetFileAttr(name.c_str(), nullptr);
  EXPECT_TRUE(a & kAttrReadOnly);
  EXPECT_FALSE(IsDirAttr(a));
  // A read-only file cannot be deleted, replaced or written ...
  EXPECT_FALSE(DeleteFileByName(name.c_str(), nullptr));
  DiskFile g;
#ifndef _WIN32
  // (Windows refuses these too, but Wine running as root, as CI does, lets
  // root replace and write the file, so they are checked on the host only.)
  EXPECT_FALSE(g.Create(name.c_str(), nullptr));
  EXPECT_EQ(GetLastErrorValue(), kErrorAccessDenied);
  EXPECT_FALSE(g.Open(name.c_str(), nullptr, true));
#endif
  // ... until its attributes are cleared.
  EXPECT_TRUE(ClearFileAttr(name.c_str(), nullptr));
  EXPECT_FALSE(GetFileAttr(name.c_str(), nullptr) & kAttrReadOnly);
  EXPECT_TRUE(g.Create(name.c_str(), nullptr));
  g.Close();
  EXPECT_TRUE(DeleteFileByName(name.c_str(), nullptr));
}

TEST_F(DiskFileTest, DeleteRespectsMayDelete) {
  std::string name = File("del.txt");
  DiskFile f;
  ASSERT_TRUE(f.Create(name.c_str(), nullptr));
  f.mayDelete = false;
  // A refused Delete changes nothing: the file stays open and can still be used.
  EXPECT_FALSE(f.Delete());
  EXPECT_TRUE(f.IsOpen());
  f.mayDelete = true;
  u32 serial = f.closeSerial;
  // Delete closes the open file itself, which is why the serial goes up by one without a call of
  // Close.
  EXPECT_TRUE(f.Delete());
  EXPECT_FALSE(f.IsOpen());
  EXPECT_EQ(f.closeSerial, serial + 1);
  EXPECT_FALSE(FileExists(name.c_str(), nullptr));
  EXPECT_FALSE(InTable(&f));
  EXPECT_FALSE(f.Delete());  // nothing left to delete
}

TEST_F(DiskFileTest, DestructionDeletesOnlyUnclosedCreatedFiles) {
  std::string created = File("created.txt");
  std::string kept = File("kept.txt");
  std::string opened = MakeFile("opened.txt", "o");
  std::string closed = File("closed.txt");
  {
    // One object for each case: a is created and left open, b is the same with mayDelete cleared,
    // c is only opened, and d is created and closed. Only a loses its file.
    DiskFile a, b, c, d;
    ASSERT_TRUE(a.Create(created.c_str(), nullptr));
    ASSERT_TRUE(b.Create(kept.c_str(), nullptr));
    b.mayDelete = false;
    ASSERT_TRUE(c.Open(opened.c_str(), nullptr));
    ASSERT_TRUE(d.Create(closed.c_str(), nullptr));
    d.Close();
  }
  EXPECT_FALSE(FileExists(created.c_str(), nullptr));
  EXPECT_TRUE(FileExists(kept.c_str(), nullptr));
  EXPECT_TRUE(FileExists(opened.c_str(), nullptr));
  EXPECT_TRUE(FileExists(closed.c_str(), nullptr));
}

TEST_F(DiskFileTest, CloseAllDeletesCreatedFilesAndClosesOpenedOnes) {
  std::string created = File("half.bin");
  std::string opened = MakeFile("input.bin", "in");
  std::string kept = File("keep.bin");
  DiskFile a, b, c;
  ASSERT_TRUE(a.Create(created.c_str(), nullptr));
  a.Write("partial", 7);
  ASSERT_TRUE(b.Open(opened.c_str(), nullptr));
  ASSERT_TRUE(c.Create(kept.c_str(), nullptr));
  c.mayDelete = false;
  c.Write("kept", 4);
  // False means that some file is still open. The refusal for c does not keep a and b from being
  // handled.
  EXPECT_FALSE(DiskFile::CloseAll());  // c cannot be deleted and stays
  EXPECT_FALSE(a.IsOpen());
  EXPECT_FALSE(b.IsOpen());
  EXPECT_TRUE(c.IsOpen());
  EXPECT_FALSE(InTable(&a));
  EXPECT_FALSE(InTable(&b));
  EXPECT_TRUE(InTable(&c));
  EXPECT_FALSE(FileExists(created.c_str(), nullptr));
  EXPECT_TRUE(FileExists(opened.c_str(), nullptr));
  c.Close();
  EXPECT_TRUE(FileExists(kept.c_str(), nullptr));
  EXPECT_TRUE(DiskFile::CloseAll());
}

TEST_F(DiskFileTest, FileBeyondTheTableWorksButCloseAllMissesIt) {
  std::string name = MakeFile("many.txt", "m");
  // Subtracts the slots already in use, so the loop fills the table exactly.
  int freeSlots = kOpenFileSlots - TableCount();
  std::vector<DiskFile*> files;
  for (int i = 0; i < freeSlots; i++) {
    files.push_back(new DiskFile);
    ASSERT_TRUE(files.back()->Open(name.c_str(), nullptr));
  }
  EXPECT_EQ(TableCount(), kOpenFileSlots);
  std::string extraName = File("extra.txt");
  DiskFile extra;
  ASSERT_TRUE(extra.Create(extraName.c_str(), nullptr));
  EXPECT_FALSE(InTable(&extra));
  extra.Write("works", 5);
  EXPECT_EQ(extra.GetLength(), 5);
  // These objects only opened the file, so deleting them closes it without removing it and frees
  // their slots.
  for (DiskFile* f : files) delete f;
  EXPECT_TRUE(DiskFile::CloseAll());
  // A freed slot is not handed to extra later: the slot is taken when the file is opened or not at
  // all, so CloseAll does not reach it.
  EXPECT_TRUE(extra.IsOpen());
  EXPECT_TRUE(FileExists(extraName.c_str(), nullptr));
  extra.Close();
}

TEST_F(DiskFileTest, ReadFailureWithoutReportsGivesMinusOne) {
  DiskFile f;
  f.handle = kBogusHandle;
  char buf[4];
  // -1 marks an error, while 0 means the end of the file, so callers must not treat the two alike.
  EXPECT_EQ(f.Read(buf, 4), -1);
  // Cleared by hand so that the destructor does not try to close the bogus handle.
  f.handle = kInvalidHandle;
}

TEST_F(DiskFileTest, CharacterDevices) {
  std::string name = MakeFile("plain.txt", "p");
  DiskFile f;
  EXPECT_FALSE(f.IsCharOrPipe());
  ASSERT_TRUE(f.Open(name.c_str(), nullptr));
  EXPECT_FALSE(f.IsCharOrPipe());
  f.Close();
#ifdef _WIN32
  const char* device = "NUL";
#else
  const char* device = "/dev/null";
#endif
  ASSERT_TRUE(f.Open(device, nullptr));
  EXPECT_TRUE(f.IsCharOrPipe());
  char buf[4];
  // The null device is at its end at once, so the read gives 0 and not the -1 of a failure.
  EXPECT_EQ(f.Read(buf, 4), 0);
  f.Close();
}

// ---- Failures answer as results: nothing ends the process ---------------------

TEST_F(DiskFileTest, ReadWriteSeekAndCloseFailuresAreResults) {
  DiskFile f;
  StrCopy(f.name, "broken.bin");
  f.handle = kBogusHandle;
  char buf[4];
  EXPECT_EQ(f.Read(buf, 4), -1);
  EXPECT_NE(f.lastError, 0u);
  EXPECT_FALSE(f.Write("xyz", 3));
  EXPECT_FALSE(f.Seek(10, kSeekBegin));
  EXPECT_EQ(f.Tell(), -1);
  // Close reports the failure but still clears the handle, so the destructor has nothing left to
  // close.
  EXPECT_FALSE(f.Close());
  EXPECT_EQ(f.handle, kInvalidHandle);
  EXPECT_TRUE(LogCapture::lines.empty());
}

#ifndef _WIN32
// A container that cannot grow answers false; the program's memory report
// ("Not enough memory", exit code 8) is the end the program chooses then.
TEST_F(DiskFileTest, MemoryErrorEndsWithCode8) {
  // The block runs in a child process, so the changed hook and memory limit do not reach other
  // tests. The 5000 bytes exceed the limit of 1000, Grow answers false, and the hook sends the
  // message to stderr, where EXPECT_EXIT looks for it.
  EXPECT_EXIT(
      {
        gErrorHooks.appendLogLine = [](bool, const char* text) { fprintf(stderr, "%s\n", text); };
        gMemFailAbove = 1000;
        ByteBuffer b;
        if (!b.Grow(5000)) MemoryErrorExit();
      },
      ::testing::ExitedWithCode(8), "Not enough memory");
}
#endif

}  // namespace
