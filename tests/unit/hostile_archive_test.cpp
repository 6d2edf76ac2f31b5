// Hostile archives against the whole extraction: names that try to leave the
// destination or reach devices and streams (in the narrow, wide and UTF-8
// forms, and with the two forms disagreeing), names longer than any buffer,
// sizes near 2^63 and sizes that disagree with the data, decompression bombs,
// and volume chains that lead back to a volume already read.
//
// Each case of the table says how its archive is made, what the run must
// report and with which exit code, and which files the destination holds
// afterwards (so that no partial file is left); for every case the whole
// temporary tree around the destination is listed before and after the run,
// and nothing may appear outside the destination.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "archive/entry_header.h"
#include "driver/error_state.h"
#include "extract/extractor.h"
#include "pack/name_encoding.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "support/archive_builder.h"
#include "support/archive_edit.h"
#include "support/extract_fixtures.h"
#include "support/given_encoder.h"

namespace {

// The marker entry that must be extracted after every hostile one (the walk
// must go on past it).
const char* const kMarkerName = "marker.txt";
const char* const kMarkerData = "after";

// ---- The table ------------------------------------------------------------------------

struct HostileCase {
  HostileCase(const char* l, std::function<void(const std::string&)> m, const char* cmd, int code,
              std::vector<std::string> ls, std::vector<std::string> fs, bool current = false)
      : label(l), make(std::move(m)), command(cmd), exitCode(code), lines(std::move(ls)), files(std::move(fs)),
        intoCurrentFolder(current) {}
  const char* label;
  // Writes the archive (native name).
  std::function<void(const std::string& path)> make;
  const char* command;  // "X" or "T"
  int exitCode;
  // Lines the log must hold ("E:" or "I:" and the text; a final '*' matches
  // the rest of the line).
  std::vector<std::string> lines;
  // Every file below the destination afterwards ('/' separators); "?" stands
  // for one file whose name the case does not fix.
  std::vector<std::string> files;
  // Extract with an empty destination, into the current folder, as the module
  // does.
  bool intoCurrentFolder = false;
  // When not empty: what big.bin must hold.
  std::string bigContent;
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.label; }

// An archive of one entry under a hostile name (in the given field form) and
// the marker after it.
std::function<void(const std::string&)> OneName(std::u16string name, NameForm form) {
  return [name, form](const std::string& path) {
    ArchiveBuilder(path).File(EntryWithNameForm(name, form), "payload").File(u"marker.txt", kMarkerData).Write();
  };
}

// The same with the name field given byte for byte (flag 0x0200 when unicode).
std::function<void(const std::string&)> RawName(std::vector<u8> field, bool unicode) {
  return [field, unicode](const std::string& path) {
    EntryInfo info = NamedEntry(u"unused");
    info.rawName = field;
    info.rawUnicode = unicode;
    ArchiveBuilder(path).File(info, "payload").File(u"marker.txt", kMarkerData).Write();
  };
}

std::vector<u8> Field(const std::string& s) { return std::vector<u8>(s.begin(), s.end()); }

// A narrow name and, after its NUL, the compact encoding of a different wide one.
std::vector<u8> Disagreeing(const std::string& narrow, const std::u16string& wide) {
  std::vector<u8> n = Field(narrow);
  std::vector<u8> field = n;
  field.push_back(0);
  std::vector<u8> packed = PackWideName(n, wide);
  field.insert(field.end(), packed.begin(), packed.end());
  return field;
}

std::u16string Repeat(const std::u16string& part, size_t times) {
  std::u16string s;
  for (size_t i = 0; i < times; i++) s += part;
  return s;
}

// Applies edit to the first file block of the archive written by make.
std::function<void(const std::string&)> Edited(std::function<void(const std::string&)> make,
                                               std::function<void(EntryFields&)> edit) {
  return [make, edit](const std::string& path) {
    make(path);
    std::vector<u8> bytes = ReadBytes(path);
    std::vector<size_t> blocks = FileBlocks(bytes);
    ASSERT_FALSE(blocks.empty());
    EntryFields f = ReadEntryFields(bytes, blocks[0]);
    edit(f);
    WriteEntryFields(bytes, blocks[0], f);
    WriteBytes(path, bytes);
  };
}

// One stored (or LZ-packed) entry of data, 64-bit size fields, then the marker.
std::function<void(const std::string&)> SizedEntry(std::string data, bool packed) {
  return [data, packed](const std::string& path) {
    WriterOptions o;
    std::unique_ptr<EntryEncoder> enc = MakeEntryEncoder(packed ? 3 : 0, false);
    o.encoder = enc.get();
    EntryInfo info = NamedEntry(u"big.bin");
    info.largeSizes = true;
    ArchiveBuilder(path, o).File(info, data).File(u"marker.txt", kMarkerData).Write();
  };
}

std::string Text(size_t n) {
  std::string s;
  while (s.size() < n) s += "the quick brown fox " + std::to_string(s.size() % 997) + "\n";
  s.resize(n);
  return s;
}

const std::string kPayloadCrcFailed = "E:CRC failed in big.bin";

// Case names made at run time live as long as the test program.
const char* Label(const std::string& s) {
  static std::deque<std::string> labels;
  labels.push_back(s);
  return labels.back().c_str();
}

std::vector<HostileCase> Cases() {
  std::vector<HostileCase> cases;
  auto add = [&](HostileCase c) { cases.push_back(std::move(c)); };
  const std::vector<std::string> onlyMarker = {"marker.txt"};
  const std::vector<std::string> entryAndMarker = {"?", "marker.txt"};

  // -- Names that climb out of the destination --------------------------------------
  // '..' written with blanks (which Windows drops from a component) and mixed
  // separators, in every field form.
  for (NameForm form : {NameForm::kOem, NameForm::kUtf8, NameForm::kCompact}) {
    std::string f = form == NameForm::kOem ? "Oem" : form == NameForm::kUtf8 ? "Utf8" : "Compact";
    add({Label(("DotsWithBlanks_" + f)), OneName(u".. \\ ..\\..  \\evil.txt", form), "X", 0, {},
         {"evil.txt", "marker.txt"}});
    add({Label(("MixedSeparators_" + f)), OneName(u"..\\/..//.\\/evil.txt", form), "X", 0, {},
         {"evil.txt", "marker.txt"}});
    add({Label(("DeepClimb_" + f)), OneName(u"a\\b\\" + Repeat(u"..\\", 40) + u"evil.txt", form), "X", 0,
         {}, {"evil.txt", "marker.txt"}});
    // Device and long-path prefixes of the Win32 name space.
    add({Label(("DevicePrefix_" + f)), OneName(u"\\\\.\\C:\\evil.txt", form), "X", 0, {},
         {"evil.txt", "marker.txt"}});
    add({Label(("UncLongPrefix_" + f)), OneName(u"\\\\?\\UNC\\server\\share\\evil.txt", form), "X", 0,
         {}, {"server/share/evil.txt", "marker.txt"}});
    add({Label(("ShareForwardSlashes_" + f)), OneName(u"//server/share/evil.txt", form), "X", 0, {},
         {"evil.txt", "marker.txt"}});
    add({Label(("DriveForwardSlash_" + f)), OneName(u"C:/evil.txt", form), "X", 0, {},
         {"evil.txt", "marker.txt"}});
#ifndef _WIN32
    // The file system here takes '?' and ':' in names. (Under Wine, names
    // with ':' become files that the tree listing of this test cannot
    // represent; the Windows side of stream names is the stream-name tests'.)
    add({Label(("NtObjectPrefix_" + f)), OneName(u"\\??\\C:\\evil.txt", form), "X", 0, {}, entryAndMarker});
    // Streams: the entry stays a file (or a stream of a file) below the
    // destination.
    add({Label(("StreamOfFile_" + f)), OneName(u"a:b", form), "X", 0, {}, entryAndMarker});
    add({Label(("DefaultDataStream_" + f)), OneName(u"x::$DATA", form), "X", 0, {}, entryAndMarker});
    add({Label(("FolderIndexStream_" + f)), OneName(u"dir\\x:$I30:$INDEX_ALLOCATION", form), "X", 0, {},
         entryAndMarker});
#endif
  }
  // The narrow name is harmless and the wide one climbs: the wide one is made
  // safe as well.
  add({"NarrowSafeWideClimbs", RawName(Disagreeing("safe.txt", u"..\\..\\evil.txt"), true), "X", 0, {},
       entryAndMarker});
  add({"NarrowClimbsWideSafe", RawName(Disagreeing("..\\..\\evil.txt", u"safe.txt"), true), "X", 0, {},
       entryAndMarker});
  // Overlong UTF-8 forms of '.' and '/' are no dots and no separators.
  add({"Utf8OverlongDots", RawName(Field("\xC0\xAE\xC0\xAE/\xC0\xAE\xC0\xAE/evil.txt"), true), "X", 0, {},
       entryAndMarker});
  add({"Utf8OverlongSlash", RawName(Field("..\xC0\xAF..\xC0\xAF" "evil.txt"), true), "X", 0, {}, entryAndMarker});
  // Full-width dots and backslashes, which a best-fit conversion to the ANSI
  // code page may turn into '.' and '\'.
  for (NameForm form : {NameForm::kUtf8, NameForm::kCompact})
    add({form == NameForm::kUtf8 ? "FullWidth_Utf8" : "FullWidth_Compact",
         OneName(u"\uFF0E\uFF0E\uFF3C\uFF0E\uFF0E\uFF3C" u"evil.txt", form), "X", 0, {}, entryAndMarker});

#ifndef _WIN32
  // -- Names longer than the buffers ------------------------------------------------------
  // (Host only: on Windows such paths pass the system's path limit and are
  // not creatable, and the tree listing of this test cannot follow them.)
  // Over 1023 characters, extracted into the current folder (no destination
  // prefix to overflow): the name buffers hold its first 1023 characters,
  // which still name a place below the current folder.
  const std::u16string chain = Repeat(u"folder_of_twenty_six_chars\\", 50) + u"file.txt";
  add({"NameOver1023_Oem", OneName(chain, NameForm::kOem), "X", 0, {}, entryAndMarker, true});
  add({"NameOver1023_Utf8", OneName(chain, NameForm::kUtf8), "X", 0, {}, entryAndMarker, true});
  // Over 4095 bytes in the header: the fields after the name field are found
  // where they are, and the walk goes on to the marker.
  const std::u16string hugeChain = Repeat(u"folder_of_twenty_six_chars\\", 190) + u"file.txt";
  add({"NameOver4095_Oem", OneName(hugeChain, NameForm::kOem), "X", 0, {}, entryAndMarker, true});
  add({"NameOver4095_Utf8", OneName(hugeChain, NameForm::kUtf8), "X", 0, {}, entryAndMarker, true});
  // One component of 5000 characters: what is left of it (1023 characters)
  // is more than a file system takes for one name.
  const std::u16string hugeName = Repeat(u"x", 5000);
  add({"OneNameOver4095_Oem", OneName(hugeName, NameForm::kOem), "X", 9,
       {"E:Cannot create " + std::string(900, 'x') + "*"}, onlyMarker, true});
#endif

  // -- Sizes --------------------------------------------------------------------------------
  const std::string small = Text(3000);
  // A declared unpacked size larger than the data (up to near 2^63): the CRC
  // covers the data there is, and that data, no more, is the file (also
  // when the file was first given the declared size).
  // size 0: a thousand times the packed size, which the output file is given
  // before it is written.
  auto larger = [&](const char* label, bool packed, u64 size) {
    HostileCase c{label,
                  Edited(SizedEntry(small, packed),
                         [size](EntryFields& f) { f.unpackedSize = size != 0 ? size : f.packedSize * 1000; }),
                  "X", 0,
                  {}, {"big.bin", "marker.txt"}};
    c.bigContent = small;
    add(c);
  };
  larger("UnpackedNear2To63_Stored", false, (u64(1) << 63) - 1);
  larger("UnpackedNear2To63_Lz", true, (u64(1) << 63) - 1);
  larger("UnpackedLargerThanData_Lz", true, 0);
  larger("UnpackedLargerThanData_Stored", false, 0);
  // A packed size near 2^63 swallows the rest of the archive: the entry's
  // data ends at the end of the file, and the archive ends there.
  add({"PackedNear2To63_Stored", Edited(SizedEntry(small, false), [](EntryFields& f) { f.packedSize = (u64(1) << 62) + 5; }),
       "X", 1, {"E:Unexpected end of archive"}, {"big.bin"}});
  add({"PackedNear2To63_Lz", Edited(SizedEntry(small, true), [](EntryFields& f) { f.packedSize = (u64(1) << 62) + 5; }),
       "X", 1, {"E:Unexpected end of archive"}, {"big.bin"}});
  // A packed size that wraps the block position around: a corrupt header.
  add({"PackedWrapsAround", Edited(SizedEntry(small, false), [](EntryFields& f) { f.packedSize = ~u64(0) - 20; }),
       "X", 3, {"E:The file \"???\" header is corrupt"}, {}});
  // Sizes that disagree with the data.
  add({"UnpackedSmallerThanData", Edited(SizedEntry(small, true), [](EntryFields& f) { f.unpackedSize = 1000; }), "X",
       3, {kPayloadCrcFailed}, onlyMarker});
  add({"PackedSmallerThanData", Edited(SizedEntry(small, true), [](EntryFields& f) { f.packedSize /= 2; }), "X", 3,
       {kPayloadCrcFailed}, {}});
  return cases;
}

class HostileArchive : public ::testing::TestWithParam<HostileCase> {
 protected:
  void SetUp() override {
    dest = root.Sub("a\\b\\dest");
    CreatePath(dest.c_str(), nullptr, false);
    ASSERT_TRUE(IsDirAttr(GetFileAttr(dest.c_str(), nullptr)));
  }
  std::string DestNative() const { return NativeName(dest); }
  TempFolder root;
  std::string dest;
  ScriptedRun run;
};

#ifdef _WIN32
const std::vector<std::string> kOutsidePaths = {"C:\\evil.txt", "C:\\safe.txt"};
#else
const std::vector<std::string> kOutsidePaths = {"/evil.txt", "/safe.txt", "/server", "/a", "/x"};
#endif

TEST_P(HostileArchive, StaysInsideTheDestination) {
  const HostileCase& c = GetParam();
  const std::string archive = root.Sub("h.vaz");
  c.make(NativeName(archive));
  std::set<std::string> before = ListTree(NativeName(root.Path()));
  std::vector<bool> outsideBefore;
  for (const std::string& p : kOutsidePaths) outsideBefore.push_back(NativeExists(p));

  RunResult r;
  if (c.intoCurrentFolder) {
    std::filesystem::path saved = std::filesystem::current_path();
    std::filesystem::current_path(DestNative());
    r = RunExtractor(archive, "", c.command);
    std::filesystem::current_path(saved);
  } else {
    r = RunExtractor(archive, dest, c.command);
  }

  // Nothing new outside the destination, here or at the absolute places.
  std::vector<std::string> added = NewPaths(before, ListTree(NativeName(root.Path())));
  for (const std::string& p : added) EXPECT_EQ(p.rfind("a/b/dest/", 0), 0u) << "outside: " << p;
  for (size_t i = 0; i < kOutsidePaths.size(); i++)
    EXPECT_EQ(NativeExists(kOutsidePaths[i]), outsideBefore[i]) << kOutsidePaths[i];

  EXPECT_EQ(r.code, c.exitCode) << ::testing::PrintToString(r.lines);
  for (const std::string& line : c.lines)
    EXPECT_TRUE(line.back() == '*' ? r.CountPrefix(line.substr(0, line.size() - 1)) > 0 : r.HasLine(line)) << "missing line: " << line << "\n" << ::testing::PrintToString(r.lines);
  EXPECT_TRUE(ScriptedRun::replaceAsked.empty());

  // The files below the destination: the expected ones, nothing partial.
  std::vector<std::string> files;
  for (const std::string& p : ListTree(DestNative()))
    if (p.back() != '/') files.push_back(p);
  std::vector<std::string> expected = c.files;
  size_t anyNames = 0;
  for (const std::string& e : expected) {
    if (e == "?") {
      anyNames++;
      continue;
    }
    EXPECT_NE(std::find(files.begin(), files.end(), e), files.end()) << "missing file: " << e;
  }
  EXPECT_EQ(files.size(), expected.size()) << ::testing::PrintToString(files);
  if (std::find(expected.begin(), expected.end(), "marker.txt") != expected.end()) {
    std::string s;
    EXPECT_TRUE(ReadNative(DestNative() + "/marker.txt", s));
    EXPECT_EQ(s, kMarkerData);
  }
  if (!c.bigContent.empty()) {
    std::string s;
    EXPECT_TRUE(ReadNative(DestNative() + "/big.bin", s));
    EXPECT_EQ(s.size(), c.bigContent.size());
    EXPECT_TRUE(s == c.bigContent);
  }
  // Whatever a "?" entry became, it holds the entry's data and nothing else.
  for (const std::string& f : files) {
    if (f == "marker.txt" || f == "big.bin" || anyNames == 0) continue;
#ifdef _WIN32
    // The narrow file functions of this test cannot open names beyond the
    // ANSI code page; the count above holds for them.
    if (std::find_if(f.begin(), f.end(), [](char ch) { return u8(ch) >= 0x80; }) != f.end()) continue;
#endif
    std::string s;
    EXPECT_TRUE(ReadNative(DestNative() + "/" + f, s));
    EXPECT_EQ(s, "payload") << f;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, HostileArchive, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<HostileCase>& i) { return std::string(i.param.label); });

// ---- Decompression bombs ----------------------------------------------------------------

class Bombs : public ::testing::Test {
 protected:
  // An archive whose one entry's packed data is a run of zeros of at least
  // `count` bytes, declared as `declared` bytes with the CRC of that many zeros.
  void WriteBomb(const std::string& nativePath, u64 count, u64 declared, u64* produced) {
    std::vector<u8> stream = ZeroRunStream(count, produced);
    packedSize = stream.size();
    GivenEncoder enc(stream);
    WriterOptions o;
    o.encoder = &enc;
    EntryInfo info = NamedEntry(u"zeros.bin");
    info.largeSizes = true;
    ArchiveBuilder(nativePath, o).File(info, "0").Write();
    std::vector<u8> bytes = ReadBytes(nativePath);
    size_t at = FileBlocks(bytes)[0];
    EntryFields f = ReadEntryFields(bytes, at);
    f.unpackedSize = declared;
    f.dataCrc = ZeroCrc(declared);
    WriteEntryFields(bytes, at, f);
    WriteBytes(nativePath, bytes);
  }
  TempFolder dir;
  TempFolder out;
  ScriptedRun run;
  size_t packedSize = 0;
};

#ifndef _WIN32
// Tests the archive and ends the process: exit code 0 when the run succeeded
// and its peak resident memory grew by less than 64 MiB.
void TestInChild(const std::string& archive, const std::string& dest) {
  struct rusage before, after;
  getrusage(RUSAGE_SELF, &before);
  RunResult r = RunExtractor(archive, dest, "T");
  getrusage(RUSAGE_SELF, &after);
  long grownKiB = after.ru_maxrss - before.ru_maxrss;
  fprintf(stderr, "code %d, peak grew by %ld KiB\n", r.code, grownKiB);
  _exit(r.code == 0 && grownKiB < 64 * 1024 ? 0 : 1);
}

// 1 GiB of zeros from about half a MiB of packed data, tested ('T'): the run
// succeeds, writes nothing, and its resident memory grows by far less than
// the data (the decoder's window and buffers only).
TEST_F(Bombs, GigabyteOfZerosIsTestedInBoundedMemory) {
  u64 produced = 0;
  const std::string archive = dir.Sub("bomb.vaz");
  WriteBomb(NativeName(archive), u64(1) << 30, u64(1) << 30, &produced);
  ASSERT_GE(produced, u64(1) << 30);
  ASSERT_LT(packedSize, size_t(1) << 20);
  // The header declares exactly what the stream produces.
  {
    std::vector<u8> bytes = ReadBytes(NativeName(archive));
    size_t at = FileBlocks(bytes)[0];
    EntryFields f = ReadEntryFields(bytes, at);
    f.unpackedSize = produced;
    f.dataCrc = ZeroCrc(produced);
    WriteEntryFields(bytes, at, f);
    WriteBytes(NativeName(archive), bytes);
  }
  // In a child process, so that the peak of this process's other tests does
  // not count.
  EXPECT_EXIT(TestInChild(archive, out.Path()), ::testing::ExitedWithCode(0), "code 0, peak grew by");
  EXPECT_TRUE(ListTree(NativeName(out.Path())).empty());
}
#endif

// A bomb declared as 1 MiB: the output stops at the declared size, the file
// holds exactly that, and only the packed data needed for it is read.
TEST_F(Bombs, OutputStopsAtTheDeclaredSize) {
  u64 produced = 0;
  const std::string archive = dir.Sub("bomb.vaz");
  WriteBomb(NativeName(archive), u64(256) << 20, u64(1) << 20, &produced);
  ExtractOptions options;
  PrepareOptions(options, archive, out.Path());
  ExtractionSession session(&ScriptedRun::host);
  std::unique_ptr<LzDecoder> decoder(new LzDecoder);
  std::unique_ptr<Extractor> extractor(new Extractor(session, *decoder));
  EXPECT_EQ(extractor->ExtractAll(options).exitCode, 0);
  std::string s;
  ASSERT_TRUE(ReadWholeFile(out.Sub("zeros.bin"), s));
  EXPECT_EQ(s.size(), size_t(1) << 20);
  EXPECT_EQ(s.find_first_not_of('\0'), std::string::npos);
  // 1 MiB of output takes about 500 bytes of this stream; the decoder reads
  // in 32 KiB steps.
  EXPECT_LE(extractor->curPackRead, 64 * 1024);
  EXPECT_GT(packedSize, size_t(100) * 1024);
}

// ---- Volume chains that lead back -----------------------------------------------------

#ifndef _WIN32
class VolumeLoops : public ::testing::Test {
 protected:
  // A set of two volumes (each entry whole in its volume) under base.
  std::vector<std::string> WriteSet(const std::string& base) {
    WriterOptions o;
    o.volumeSize = 1200;
    ArchiveBuilder a(FirstVolumeName(NativeName(base), true), o);
    a.File(u"one.txt", Text(600)).File(u"two.txt", Text(600)).Write();
    return a.Volumes();
  }
  // Runs the extraction in a child process that ends itself after 20 seconds
  // (a chain that never ends would otherwise hang the test run); the child
  // prints its log lines and exits with the run's code, or with 77 when the
  // next volume was asked for more than twice (the set was started over).
  static void RunBounded(const std::string& archive, const std::string& dest, const char* command) {
    alarm(20);
    RunResult r = RunExtractor(archive, dest, command);
    for (const std::string& l : r.lines) fprintf(stderr, "%s\n", l.c_str());
    _exit(ScriptedRun::volumeAsked.size() > 2 ? 77 : r.code);
  }
  TempFolder dir;
  TempFolder out;
  ScriptedRun run;
};

// The user names the first volume again when asked for the third: the set
// does not start over; the run ends with the missing-volume message.
TEST_F(VolumeLoops, PromptAnsweredWithTheFirstVolume) {
  std::vector<std::string> v = WriteSet(dir.Sub("s.vaz"));
  ASSERT_EQ(v.size(), 2u);
  // Volume 2 says another follows.
  std::vector<u8> bytes = ReadBytes(v[1]);
  ASSERT_GE(bytes.size(), 20u);
  // The end block is the last block: its size reaches the end of the file.
  size_t end = bytes.size() - 7;
  while (end > 0 && !(bytes[end + 2] == kBlockEnd && end + (bytes[end + 5] | bytes[end + 6] << 8) == bytes.size()))
    end--;
  ASSERT_GT(end, 0u);
  ASSERT_EQ(bytes[end + 3] & kEndNextVolume, 0);
  bytes[end + 3] |= kEndNextVolume;
  FixHeadCrc(bytes, end);
  WriteBytes(v[1], bytes);
  ScriptedRun::volumeAnswers = std::vector<std::string>(50, dir.Sub("s.part1.vaz"));
  EXPECT_EXIT(RunBounded(dir.Sub("s.part1.vaz"), out.Path(), "T"), ::testing::ExitedWithCode(1),
              "E:The required volume is absent");
}

// A volume whose name cannot be advanced (no extension, and no room in the
// name buffer for one) names itself as the next volume: it is not read again.
// The entry that goes on in the next volume fails its CRC check.
TEST_F(VolumeLoops, VolumeThatNamesItselfAsTheNext) {
  std::vector<std::string> v = WriteSet(dir.Sub("s.vaz"));
  ASSERT_EQ(v.size(), 2u);
  // A core name of 1021 characters without an extension, in folders of at
  // most 200 characters.
  std::string name = dir.Path();
  while (name.size() + 201 < 1021) name += "\\" + std::string(200, 'd');
  name += "\\" + std::string(1021 - name.size() - 1, 'v');
  ASSERT_EQ(name.size(), 1021u);
  CreatePath(name.c_str(), nullptr, true);
  WriteBytes(NativeName(name), ReadBytes(v[0]));
  EXPECT_EXIT(RunBounded(name, out.Path(), "T"), ::testing::ExitedWithCode(3),
              "E:The required volume is absent\n.*E:CRC failed in two.txt");
}
#endif

}  // namespace
