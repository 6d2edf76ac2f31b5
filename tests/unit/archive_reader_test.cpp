// The archive reader against archives made by our writer, and against
// hand-assembled headers for the layouts the writer does not produce.
#include "archive/archive_reader.h"

#include <gtest/gtest.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "archive/comment.h"
#include "crypto/crc32.h"
#include "driver/error_state.h"
#include "archive/packed_stream.h"
#include "pack/entry_encoder.h"
#include "pack/password_encryptor.h"
#include "platform/text.h"
#include "support/archive_builder.h"
#include "support/archive_fixtures.h"
#include "support/extract_fixtures.h"
#include "support/platform_fixtures.h"
#include "ui/text_table.h"
#include "unpack/lz_decoder.h"

namespace {

// Sets exactly the seven fields given here and checks no range. rem is the part below one second,
// in the reader's own remainder units, so expected values such as 0x800000 can be written
// directly.
CalendarTime Time(int y, int mo, int d, int h, int mi, int s, int rem) {
  CalendarTime t;
  t.year = y;
  t.month = mo;
  t.day = d;
  t.hour = h;
  t.minute = mi;
  t.second = s;
  t.remainder = rem;
  return t;
}

// The C++ standard fixes the output sequence of mt19937, so a seed gives the same bytes on every
// machine. Only the low byte of each 32-bit number is kept. Tests pass a seed of their own to keep
// a failure repeatable.
std::vector<u8> RandomBytes(size_t n, u32 seed) {
  std::mt19937 rng(seed);
  std::vector<u8> v(n);
  for (auto& b : v) b = u8(rng());
  return v;
}

// Copies the characters before the terminator, so that EXPECT_EQ compares contents and not
// pointers. A name without a wide form starts with the terminator and gives an empty string.
std::u16string ToU16(const WChar* s) { return std::u16string(s, s + StrLenW(s)); }

// Builds the line the log is expected to hold: "E:" and the loaded text. With an argument the
// loaded text itself is the format. Without one it goes through "%s", so that a percent sign in it
// would not be taken for a conversion.
std::string Error(int id, const char* arg = nullptr) {
  char text[1024];
  if (arg != nullptr)
    FormatText(text, LoadText(id), arg);
  else
    FormatText(text, "%s", LoadText(id));
  return std::string("E:") + text;
}

// The unpacked data of the entry (or, with sub, the sub block) read last,
// through the packed stream as the extractor reads it; checks the CRC.
std::vector<u8> ReadData(ArchiveReader& r, bool* crcOk) {
  // A reference, not a copy: the sizes, flags and salt are those of the entry header the reader
  // holds now, so call this before the next ReadHead.
  EntryHeader& e = r.entry;
  // The data ends where the next block begins, so its start is found by counting the packed size
  // back from there. This works wherever the reader stands inside the block.
  r.Seek(r.nextBlockPos - i64(e.packedSize64), kSeekBegin);
  // A size above 16 MiB (1 << 24) counts as 0 here, which keeps the "unknown size" value
  // 0x7FFFFFFF00000000 from being allocated. The extra byte keeps the vector non-empty for an
  // empty entry; the target below is told the size without it.
  std::vector<u8> out(size_t(e.unpackedSize64 > (1u << 24) ? 0 : e.unpackedSize64) + 1);
  PackedStream s;
  s.showProgress = false;
  s.TargetMemory(out.data(), u32(out.size() - 1));
  s.Attach(&r, nullptr);
  s.packedToRead = i64(e.packedSize64);
  s.continuesInNextVolume = (e.flags & kFileSplitAfter) != 0;
  // The salt is handed over only when the header has one; otherwise null stands for "no salt". The
  // last argument separates entries of version 36 and up from the older ones.
  if (e.flags & kFileEncrypted) {
    EXPECT_TRUE(s.SetDecryption(e.unpackVersion, r.settings.password, (e.flags & kFileSalt) ? e.salt : nullptr,
                                e.unpackVersion >= 36));
  }
  // Copies without decoding, so the helper serves only entries packed with the store method.
  s.CopyStored(e.unpackedSize64);
  // Cuts the buffer to the bytes really written, which also drops the spare byte. A copy that ends
  // early thus shows as a wrong length in the caller's comparison. The running CRC is complemented
  // before it is compared with the header's value.
  out.resize(size_t(s.curUnpWrite));
  *crcOk = ~s.dataCrc == r.entry.dataCrc;
  return out;
}

// Shared ground for the tests: archives are written into dir, read under session, and judged by
// three things: the reader's fields, the lines in log and the exit code in session. Both log and
// code add up over a test, so loops over several cases clear them before a case that checks them.
class ArchiveTest : public ::testing::Test {
 protected:
  // Runs before the test body, and so before the first reader and the first name conversion of a
  // test.
  void SetUp() override {
    BeginArchiveWork();
    InitLeadByteTable();
  }
  // Returns the full path for Open. Calls that keep the default name share one path, so a test
  // that needs a second file beside the first passes a name, as FatalEndsStopTheSession does with
  // "junk.bin".
  std::string Write(const std::vector<u8>& bytes, const std::string& name = "hand.vaz") {
    std::string path = dir.Path(name);
    SaveFile(path, bytes);
    return path;
  }
  ScratchDir dir;
  LogCapture log;
  // The readers of a test report to this session, and its lines to the log.
  ScriptedHost host;
  // Must stay declared after host: members are built in order of declaration and destroyed in
  // reverse, so the host whose address is taken here outlives the session.
  ArchiveSession session{&host};
};

// ---- Writer to reader ------------------------------------------------------------

struct Sample {
  // Left empty in the sample that gives its name through rawName.
  std::u16string name;
  NameForm form;
  bool folder;
  std::vector<u8> data;
  // The meaning depends on host: the Windows samples use DOS attribute bits such as 0x20, the Unix
  // sample a file mode in octal (0100755). The reader must return the value unchanged in both
  // cases.
  u32 attributes;
  u8 host;
  // Asks for the 64-bit size fields even though the data is small, so the long header layout is
  // covered without a huge file.
  bool large;
  // The entry is written without its unpacked size. The reader then reports 0x7FFFFFFF00000000,
  // and the test does not read the data back.
  bool unknownSize;
  // Flags added to the header. The check below knows only 0 and kFileVersion; another value needs
  // a check of its own.
  u16 extraFlags;
  // Expected results.
  const char* expectName;     // the reader's narrow (OEM) name
  std::u16string expectWide;  // empty when the name has no wide form
  // Name bytes for the header, used in place of name. The sample with 'a', '/', 'b', '\\' shows
  // that the reader turns '/' into '\\' in such names too. The default lets the other samples
  // leave it out.
  std::vector<u8> rawName = {};
};

// Writes a solid archive that holds all samples, with a prefix, a comment and two sub blocks after
// the first entry, then walks it in the same order. The loops over samples must stay in step,
// because the reading side finds its expectations by index alone.
TEST_F(ArchiveTest, EveryConstructRoundTrips) {
  // The four times cover different encodings. Second 7 is odd, which a DOS time with its
  // two-second steps cannot hold; created needs nothing beyond a DOS time; accessed has a
  // remainder that needs all three bytes; in 0x10000 only the top one of the three is not zero.
  const CalendarTime modified = Time(2021, 3, 4, 5, 6, 7, 1234567);
  const CalendarTime created = Time(2020, 1, 2, 3, 4, 6, 0);
  const CalendarTime accessed = Time(2019, 12, 31, 23, 59, 59, 9999999);
  const CalendarTime archived = Time(2018, 6, 15, 12, 0, 0, 0x10000);
  const std::u16string greek = u"\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac.txt";
  std::vector<Sample> samples = {
      {u"plain.txt", NameForm::kAuto, false, {'h', 'i'}, 0x21, kHostWin32, false, false, 0, "plain.txt", u""},
      {u"caf\u00e9\\men\u00fc.txt", NameForm::kAuto, false, {'x'}, 0x20, kHostWin32, false, false, 0,
       "caf\x82\\men\x81.txt", u""},
      {greek, NameForm::kAuto, false, RandomBytes(300, 1), 0x20, kHostWin32, false, false, 0, "????????.txt", greek},
      {u"utf8\\" + greek, NameForm::kUtf8, false, {}, 0x20, kHostWin32, false, false, 0, "utf8\\????????.txt",
       u"utf8\\" + greek},
      {u"dir", NameForm::kAuto, true, {}, 0x10, kHostWin32, false, false, 0, "dir", u""},
      {u"dir/sub/file.bin", NameForm::kAuto, false, RandomBytes(70000, 2), 0x20, kHostWin32, false, false, 0,
       "dir\\sub\\file.bin", u""},
      {u"large.bin", NameForm::kAuto, false, RandomBytes(1000, 3), 0x20, kHostWin32, true, false, 0, "large.bin", u""},
      {u"unknown.bin", NameForm::kAuto, false, {1, 2, 3}, 0x20, kHostWin32, false, true, 0, "unknown.bin", u""},
      {u"unix.sh", NameForm::kAuto, false, {'#', '!'}, 0100755, kHostUnix, false, false, 0, "unix.sh", u""},
      {u"old.txt;2", NameForm::kAuto, false, {'o'}, 0x20, kHostWin32, false, false, kFileVersion, "old.txt;2", u""},
      {u"", NameForm::kAuto, false, {'r'}, 0x20, kHostWin32, false, false, 0, "a\\b\\men\x81", u"", {'a', '/', 'b', '\\', 'm', 'e', 'n', 0x81}},
  };

  WriterOptions options;
  options.solid = true;
  // Stands for the module in front of an archive: 5000 bytes before the marker, which the reader
  // must report as sfxOffset.
  options.prefix.assign(5000, 'M');
  ArchiveBuilder all(dir.Path("all.vaz"), options);
  all.Comment("; the script\r\nSilent=1\r\n");
  const std::vector<u8> acl = {1, 0, 4, 0x80, 20, 0, 0, 0};
  const std::vector<u8> stream = RandomBytes(100, 4);
  for (size_t i = 0; i < samples.size(); i++) {
    const Sample& s = samples[i];
    EntryInfo info;
    info.name = s.name;
    info.rawName = s.rawName;
    info.useOwnNameForm = true;
    info.nameForm = s.form;
    info.attributes = s.attributes;
    info.hostSystem = s.host;
    info.modified = modified;
    info.created = created;
    info.accessed = accessed;
    info.archived = archived;
    info.largeSizes = s.large;
    info.unknownSize = s.unknownSize;
    info.extraFlags = s.extraFlags;
    if (s.folder)
      all.Folder(info);
    else
      all.File(info, s.data);
    // Both sub blocks follow entry 0 directly, the ACL first and the stream second. The reading
    // loop expects them at that place and in that order.
    if (i == 0) all.Security(acl).Stream(u":info:$DATA", std::string(stream.begin(), stream.end()));
  }
  ASSERT_TRUE(all.Write());

  ArchiveReader r(&session);
  ASSERT_TRUE(r.OpenChecked(dir.Path("all.vaz").c_str(), nullptr));
  EXPECT_EQ(r.sfxOffset, 5000u);
  EXPECT_TRUE(r.isSolid);
  EXPECT_TRUE(r.commentPresent);
  ByteBuffer comment;
  // Loading the comment must leave the reader where it was: the ReadHead below still has to meet
  // the comment block as the first one.
  ASSERT_TRUE(LoadComment(r, comment));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(comment.data), comment.size), "; the script\r\nSilent=1\r\n");

  // The comment block is read first, then the entries in order.
  ASSERT_GT(r.ReadHead(), 0u);
  EXPECT_EQ(r.lastType, kBlockSub);
  EXPECT_STREQ(r.sub.name, "CMT");
  r.SkipToNextBlock();
  for (size_t i = 0; i < samples.size(); i++) {
    const Sample& s = samples[i];
    SCOPED_TRACE(s.expectName);
    ASSERT_GT(r.ReadHead(), 0u);
    ASSERT_EQ(r.lastType, kBlockFile);
    const EntryHeader& e = r.entry;
    EXPECT_STREQ(e.name, s.expectName);
    EXPECT_EQ(ToU16(e.nameW), s.expectWide);
    // The flag and the wide name go together: a name that fits the narrow form has neither.
    EXPECT_EQ((e.flags & kFileUnicode) != 0, !s.expectWide.empty());
    EXPECT_EQ(r.IsFolderEntry(), s.folder);
    EXPECT_EQ(e.hostSystem, s.host);
    EXPECT_EQ(e.attributes, s.attributes);
    EXPECT_EQ((e.flags & kFileLarge) != 0, s.large);
    EXPECT_EQ((e.flags & kFileVersion) != 0, s.extraFlags == kFileVersion);
    // The first file has nothing before it to continue from, and folders have no data, so neither
    // carries the solid flag even though the archive is solid.
    EXPECT_EQ((e.flags & kFileSolid) != 0, !s.folder && i > 0);
    EXPECT_EQ(e.packedSize64, s.data.size());
    // An unknown size reads as high word 0x7FFFFFFF and low word 0, a value larger than any real
    // entry.
    EXPECT_EQ(e.unpackedSize64, s.unknownSize ? 0x7FFFFFFF00000000ull : s.data.size());
    EXPECT_EQ(e.method, kMethodStore);
    EXPECT_TRUE(TimesEqual(e.modified, modified));
    EXPECT_TRUE(TimesEqual(e.created, created));
    EXPECT_TRUE(TimesEqual(e.accessed, accessed));
    EXPECT_TRUE(TimesEqual(e.archived, archived));
    EXPECT_EQ(r.lastHeadCrc, e.headCrc);
    // Folders have no data to compare. Entries of unknown size are left out because ReadData gives
    // its target no room when the size is above 16 MiB.
    if (!s.folder && !s.unknownSize) {
      bool crcOk = false;
      EXPECT_EQ(ReadData(r, &crcOk), s.data);
      EXPECT_TRUE(crcOk);
    }
    // Goes to the next block by the position taken from the header, so it does not matter whether
    // ReadData has moved the reader in between.
    r.SkipToNextBlock();
    if (i == 0) {
      // The search takes the next ACL sub block and leaves its header in r.sub, from which
      // UnpackSubBlock then works. A plain ReadHead is enough for the stream, since it is the
      // block right after.
      ASSERT_GT(r.FindSubBlock("ACL"), 0u);
      ByteBuffer data;
      ASSERT_TRUE(r.UnpackSubBlock(&data, nullptr));
      EXPECT_EQ(std::vector<u8>(data.data, data.data + data.size), acl);
      r.SkipToNextBlock();
      ASSERT_GT(r.ReadHead(), 0u);
      ASSERT_STREQ(r.sub.name, "STM");
      std::u16string streamName;
      // The stream name lies in the sub data as 16-bit little-endian units: 11 characters, 22
      // bytes. Writing the limit as k + 1 < size ignores an odd last byte and also holds for size
      // 0, where size - 1 would wrap around.
      for (u32 k = 0; k + 1 < r.sub.subData.size; k += 2) streamName += char16_t(GetLe16(r.sub.subData.data + k));
      EXPECT_EQ(streamName, u":info:$DATA");
      ASSERT_TRUE(r.UnpackSubBlock(&data, nullptr));
      EXPECT_EQ(std::vector<u8>(data.data, data.data + data.size), stream);
      r.SkipToNextBlock();
    }
  }
  ASSERT_GT(r.ReadHead(), 0u);
  EXPECT_EQ(r.lastType, kBlockEnd);
  r.SkipToNextBlock();
  // A result of 0 means both the end of the data and a header that cannot be used; brokenHeader
  // being false shows that this is the plain end.
  EXPECT_EQ(r.ReadHead(), 0u);
  EXPECT_FALSE(r.brokenHeader);
  EXPECT_TRUE(log.lines.empty());
  EXPECT_EQ(session.code, 0);
}

TEST_F(ArchiveTest, OemNameShowsAsAnsiAndForeignAttributesNormalize) {
  // Byte 0x81 of the OEM code page is u-umlaut (0xFC in the ANSI code page).
  std::vector<u8> name = {'m', 'e', 'n', 0x81};
  std::vector<u8> a = ArchiveStart();
  for (u8 host : {u8(kHostWin32), u8(kHostUnix), u8(6)}) {
    for (bool folder : {false, true}) {
      // The arguments of EntryFields are packed size, unpacked size, host, data CRC, DOS time,
      // version, method, name size and attributes. 0x00210000 is 1 January 1980, 00:00:00. The
      // name size 4 must match the bytes appended next.
      std::vector<u8> body = EntryFields(0, 0, host, 0, 0x00210000, 29, 0x30, 4, 0100644);
      body.insert(body.end(), name.begin(), name.end());
      // The folder is marked by the directory bits of the flags alone; its attributes are the same
      // file mode as in the other entries.
      std::vector<u8> b = Block(kBlockFile, folder ? kFileDirectoryMask : 0, body);
      a.insert(a.end(), b.begin(), b.end());
    }
  }
  ArchiveReader r(&session);
  ASSERT_TRUE(r.OpenChecked(Write(a).c_str(), nullptr));
  // In the order written: host by host, file before folder. Windows values stay as they are. Unix
  // values are kept by ReadHead and become 0x20 or 0x10 only in NormalizeForeignAttributes. For
  // host 6 ReadHead has already replaced them, so normalizing changes nothing.
  struct {
    u32 atRead;
    u32 normalized;
  } expect[] = {{0100644, 0100644}, {0100644, 0100644}, {0100644, 0x20}, {0100644, 0x10}, {0x20, 0x20}, {0x10, 0x10}};
  for (auto& e : expect) {
    ASSERT_GT(r.ReadHead(), 0u);
    char ansi[kNameSize];
    OemToAnsi(r.entry.name, ansi);
    EXPECT_STREQ(ansi, "men\xFC");
    EXPECT_EQ(r.entry.attributes, e.atRead);
    r.NormalizeForeignAttributes();
    EXPECT_EQ(r.entry.attributes, e.normalized);
    r.SkipToNextBlock();
  }
}

TEST_F(ArchiveTest, UnicodeCommentIsConvertedToAnsi) {
  struct Case {
    std::u16string text;
    bool oddByte;
    const char* expect;
  } cases[] = {
      {u"Title=Caf\u00e9", false, "Title=Caf\xE9"},
      {u"CJK \u4e2d\u6587!", false, "CJK ?" "?!"},
      {u"ab", true, "ab"},
  };
  for (const Case& c : cases) {
    WriterOptions options;
    SubBlockInfo info;
    info.name = "CMT";
    // This value in the attributes field marks the comment as 16-bit text; the bytes themselves do
    // not show it.
    info.attributes = kSubTextUtf16;
    std::vector<u8> bytes;
    for (char16_t ch : c.text) Add16(bytes, ch);
    // Half a unit at the end: five bytes for "ab" and 'z'. The loader must drop the odd byte and
    // still return "ab".
    if (c.oddByte) bytes.push_back('z');
    ASSERT_TRUE(ArchiveBuilder(dir.Path("c.vaz"), options).SubBlock(info, std::string(bytes.begin(), bytes.end())).Write());
    ArchiveReader r(&session);
    ASSERT_TRUE(r.OpenChecked(dir.Path("c.vaz").c_str(), nullptr));
    ByteBuffer comment;
    ASSERT_TRUE(LoadComment(r, comment));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(comment.data), comment.size), c.expect);
  }
}

TEST_F(ArchiveTest, CommentRules) {
  std::vector<u8> cmt;
  // Makes a stored comment block. Packed and unpacked size are equal, and the CRC is that of the
  // text. The text is appended after Block has built the header, so it counts as block data and
  // not as part of the header.
  auto commentBlock = [](const std::string& text) {
    std::vector<u8> body = EntryFields(u32(text.size()), u32(text.size()), 2, Crc32(text.data(), text.size()),
                                       0x00210000, 29, 0x30, 3, 0);
    AddText(body, "CMT");
    std::vector<u8> b = Block(kBlockSub, 0, body);
    AddText(b, text);
    return b;
  };
  std::vector<u8> file = Block(kBlockFile, 0, [] {
    std::vector<u8> body = EntryFields(0, 0, 2, 0, 0x00210000, 29, 0x30, 1, 0x20);
    body.push_back('f');
    return body;
  }());
  struct Case {
    const char* what;
    std::vector<u8> archive;
    // present is what opening the archive reports, loaded what LoadComment returns. They differ
    // when a comment is announced but gives no text: an empty block, or the old-style flag in the
    // main header.
    bool present;
    bool loaded;
  };
  auto cat = [](std::vector<std::vector<u8>> parts) {
    std::vector<u8> out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  // A main header with flag 0x0002 holds an old-style comment block (type
  // 0x75) after its own 13 bytes: only those are read and checked.
  std::vector<u8> oldStyle(kMarker, kMarker + kMarkerSize);
  {
    // The six bytes of the main header after its 7-byte head, 13 in all. The old comment block
    // follows them inside the same header.
    std::vector<u8> body(6, 0);
    std::vector<u8> oldBody = {3, 0, 15, 0x30, 0, 0};
    AddText(oldBody, "old");
    std::vector<u8> old = Block(kBlockOldComment, 0, oldBody);
    body.insert(body.end(), old.begin(), old.end());
    // The last argument limits the header CRC to the first 13 bytes, while the size field still
    // covers the nested block, so skipping the main header skips the old comment as well.
    std::vector<u8> main = Block(kBlockMain, kMainOldComment, body, 7 + 6);
    oldStyle.insert(oldStyle.end(), main.begin(), main.end());
  }
  std::vector<Case> cases = {
      {"comment first", cat({ArchiveStart(), commentBlock("go"), file, EndOfArchive()}), true, true},
      {"comment after a file", cat({ArchiveStart(), file, commentBlock("go"), EndOfArchive()}), false, false},
      {"empty comment", cat({ArchiveStart(), commentBlock(""), file, EndOfArchive()}), true, false},
      {"old-style flag", cat({oldStyle, commentBlock("go"), file, EndOfArchive()}), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ArchiveReader r(&session);
    ASSERT_TRUE(r.OpenChecked(Write(c.archive).c_str(), nullptr));
    EXPECT_EQ(r.commentPresent, c.present);
    // LoadComment has to move the reader to find and read the comment. The position is taken here
    // to show that it is put back both after success and after failure.
    i64 before = r.Tell();
    ByteBuffer comment;
    EXPECT_EQ(LoadComment(r, comment), c.loaded);
    if (c.loaded) {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(comment.data), comment.size), "go");
    }
    // The walk goes on where it was.
    EXPECT_EQ(r.Tell(), before);
    ASSERT_GT(r.ReadHead(), 0u);
    EXPECT_EQ(r.curBlockPos, before);
  }
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(ArchiveTest, PackedEntriesAndComment) {
  // LZ-packed files (plain and solid) and a packed comment, unpacked through
  // the packed stream by the decoder as the extractor and the comment loader
  // do.
  std::string text;
  // The lines repeat after 37, so the text packs well. The third file is the same text from byte
  // 100 on, which a solid archive can express through the data of the first.
  for (int i = 0; i < 400; i++) text += "Line " + std::to_string(i % 37) + " of the installer script.\r\n";
  std::vector<std::vector<u8>> files = {std::vector<u8>(text.begin(), text.end()), RandomBytes(3000, 21),
                                        std::vector<u8>(text.begin() + 100, text.end())};
  for (bool solid : {false, true}) {
    SCOPED_TRACE(solid);
    // One encoder serves all files of an archive, so that its history carries over when solid is
    // set. The comment has an encoder of its own that is never solid: it must unpack without any
    // file being decoded first.
    LzEntryEncoder encoder(3, solid);
    LzEntryEncoder commentEncoder(3, false);
    WriterOptions options;
    options.solid = solid;
    options.encoder = &encoder;
    options.subBlockEncoder = &commentEncoder;
    ArchiveBuilder lz(dir.Path("lz.vaz"), options);
    lz.Comment(text);
    for (size_t i = 0; i < files.size(); i++) {
      EntryInfo info;
      info.name = u"f" + std::u16string(1, char16_t('0' + i));
      lz.File(info, files[i]);
    }
    ASSERT_TRUE(lz.Write());

    ArchiveReader r(&session);
    ASSERT_TRUE(r.OpenChecked(dir.Path("lz.vaz").c_str(), nullptr));
    ByteBuffer comment;
    ASSERT_TRUE(LoadComment(r, comment));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(comment.data), comment.size), text);
    PackedStream s;
    // Kept outside the loop on purpose. In the solid archive an entry continues from the decoder's
    // state after the one before it, so a fresh decoder for each file would fail from the second
    // on.
    LzDecoder decoder;
    ASSERT_TRUE(decoder.Init());
    for (size_t i = 0; i < files.size(); i++) {
      ASSERT_GT(r.FindBlockOfType(kBlockFile), 0u);
      EntryHeader& e = r.entry;
      // Text shrinks; random bytes are stored outside a solid archive.
      EXPECT_EQ(e.method, i == 1 && !solid ? kMethodStore : 0x33) << i;
      EXPECT_EQ((e.flags & kFileSolid) != 0, solid && i > 0);
      std::vector<u8> out(size_t(e.unpackedSize64));
      // The stream object is reused, so its counters and CRC have to start anew for each entry
      // before the target, the reader and the packed size are set.
      s.Reset();
      s.showProgress = false;
      s.TargetMemory(out.data(), u32(out.size()));
      s.Attach(&r, nullptr);
      s.packedToRead = i64(e.packedSize64);
      if (e.method == kMethodStore) {
        s.CopyStored(e.unpackedSize64);
      } else {
        // The solid flag of the entry, and not that of the archive, decides whether the decoder
        // keeps its state: the first file of a solid archive still starts fresh.
        EXPECT_EQ(decoder.DecodeEntry(s, s, e.unpackedSize64, e.unpackVersion, (e.flags & kFileSolid) != 0),
                  DecodeResult::kDone)
            << i;
      }
      EXPECT_EQ(~s.dataCrc, e.dataCrc) << i;
      EXPECT_EQ(out, files[i]) << i;
      r.SkipToNextBlock();
    }
  }
}

// ---- Opening and the marker search -----------------------------------------------

TEST_F(ArchiveTest, MarkerSearch) {
  std::vector<u8> archive = ArchiveStart();
  std::vector<u8> file = Block(kBlockFile, 0, [] {
    std::vector<u8> body = EntryFields(0, 0, 2, 0, 0x00210000, 29, 0x30, 1, 0x20);
    body.push_back('a');
    return body;
  }());
  archive.insert(archive.end(), file.begin(), file.end());
  // A marker at 0 is found directly, and one from 7 on by the search; a start inside the first
  // seven bytes, such as 3 or 6, is missed by both. 524272 is 16 less than 512 KiB and the last
  // offset that is found; one byte more and the file is no archive.
  struct Case {
    size_t offset;
    bool found;
  } cases[] = {{0, true}, {3, false}, {6, false}, {7, true}, {1000, true}, {524272, true}, {524273, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    std::vector<u8> bytes(c.offset, 'M');
    bytes.insert(bytes.end(), archive.begin(), archive.end());
    log.lines.clear();
    ArchiveReader r(&session);
    EXPECT_EQ(r.OpenChecked(Write(bytes).c_str(), nullptr), c.found);
    if (c.found) {
      EXPECT_EQ(r.sfxOffset, c.offset);
      ASSERT_GT(r.ReadHead(), 0u);
      EXPECT_STREQ(r.entry.name, "a");
    } else {
      // A failed search gives exactly one message and leaves the reader closed.
      EXPECT_EQ(log.lines, std::vector<std::string>{Error(kTextBadArchive)});
      EXPECT_FALSE(r.IsOpen());
    }
  }
}

TEST_F(ArchiveTest, FirstOfTwoMarkersWins) {
  // Only the first archive is solid, so isSolid tells which of the two main headers was read, in
  // addition to the offset.
  std::vector<u8> first = ArchiveStart(kMainSolid);
  std::vector<u8> second = ArchiveStart();
  std::vector<u8> bytes(100, 0);
  bytes.insert(bytes.end(), first.begin(), first.end());
  bytes.insert(bytes.end(), 50, 0);
  bytes.insert(bytes.end(), second.begin(), second.end());
  ArchiveReader r(&session);
  ASSERT_TRUE(r.OpenChecked(Write(bytes).c_str(), nullptr));
  EXPECT_EQ(r.sfxOffset, 100u);
  EXPECT_TRUE(r.isSolid);
}

TEST_F(ArchiveTest, ShortFilesAndMarkerWithoutMainHeader) {
  // 0, 3 and 6 bytes cut the marker short; 7 is the whole marker with nothing after it. Opening
  // the file works in all four cases, and it is Identify that refuses it.
  for (size_t n : {0, 3, 6, 7}) {
    SCOPED_TRACE(n);
    std::vector<u8> bytes(kMarker, kMarker + (n < kMarkerSize ? n : kMarkerSize));
    ArchiveReader r(&session);
    ASSERT_TRUE(r.Open(Write(bytes).c_str(), nullptr));
    EXPECT_FALSE(r.Identify(true));
  }
}

TEST_F(ArchiveTest, DamagedMainHeader) {
  std::vector<u8> bytes = ArchiveStart();
  bytes[7] ^= 0x55;  // the main header's CRC
  std::vector<u8> end = EndOfArchive();
  bytes.insert(bytes.end(), end.begin(), end.end());
  std::string path = Write(bytes);
  {
    ArchiveReader r(&session);
    // OpenChecked refuses an archive with a damaged main header: the header message is followed by
    // the one for a bad archive.
    EXPECT_FALSE(r.OpenChecked(path.c_str(), nullptr));
    EXPECT_EQ(log.lines, (std::vector<std::string>{Error(kTextArchiveHeaderCorrupt), Error(kTextBadArchive)}));
  }
  log.lines.clear();
  ArchiveReader r(&session);
  ASSERT_TRUE(r.Open(path.c_str(), nullptr));
  // Identify reports the same damage but goes on, and the block after the main header can still be
  // read. Callers that want to save what they can use Open and Identify in place of OpenChecked.
  EXPECT_TRUE(r.Identify(true));
  EXPECT_EQ(log.lines, std::vector<std::string>{Error(kTextArchiveHeaderCorrupt)});
  ASSERT_GT(r.ReadHead(), 0u);
  EXPECT_EQ(r.lastType, kBlockEnd);
}

TEST_F(ArchiveTest, EncryptVersionLimit) {
  // 36 is the highest version accepted. With 37 Identify returns false and sets the warning code,
  // yet the version read stays in r.main for the caller to see.
  for (int version : {29, 36, 37}) {
    SCOPED_TRACE(version);
    session.code = 0;
    ArchiveReader r(&session);
    ASSERT_TRUE(r.Open(Write(ArchiveStart(0, version)).c_str(), nullptr));
    EXPECT_EQ(r.Identify(false), version <= 36);
    EXPECT_EQ(r.main.encryptVersion, version);
    EXPECT_EQ(session.code, version <= 36 ? 0 : kExitWarning);
  }
}

// ---- Hand-assembled headers ---------------------------------------------------------

std::vector<u8> FileBlock(const std::string& name, u16 flags = 0, std::vector<u8> extra = {}, u32 packedSize = 0,
                          u32 unpackedSize = 0, u8 version = 29, u32 attributes = 0x20) {
  // The name size is taken from name, so the header is consistent by default. The tests for
  // inconsistent headers build their fields by hand.
  std::vector<u8> body = EntryFields(packedSize, unpackedSize, 2, 0, 0x00210000, version, 0x30,
                                     u16(name.size()), attributes);
  // With 64-bit sizes the first eight bytes of extra are the two high words, which belong before
  // the name; the rest goes after it. With this flag extra must hold at least eight bytes.
  if (flags & kFileLarge) {
    std::vector<u8> high(extra.begin(), extra.begin() + 8);
    body.insert(body.end(), high.begin(), high.end());
    extra.erase(extra.begin(), extra.begin() + 8);
  }
  AddText(body, name);
  body.insert(body.end(), extra.begin(), extra.end());
  // Returns the header alone. A packed size above 0 is only a claim until the caller appends that
  // many bytes, which EndOfData uses for a file that is cut off.
  return Block(kBlockFile, flags, body);
}

TEST_F(ArchiveTest, BlockSkipping) {
  std::vector<u8> a = ArchiveStart();
  size_t base = a.size();
  // Old-style comment block: six bytes of its body are read, headSize skips.
  std::vector<u8> old = Block(kBlockOldComment, 0, std::vector<u8>(10, 0xEE));
  // Unknown block with a data size: the data follows the header.
  std::vector<u8> withData = Block(0x7C, kLongBlock, {5, 0, 0, 0});
  withData.insert(withData.end(), 5, 0xAA);
  // Unknown block without 0x8000: the same four bytes are no size.
  std::vector<u8> without = Block(0x7D, 0, {5, 0, 0, 0});
  std::vector<u8> file = FileBlock("after");
  for (auto* b : {&old, &withData, &without, &file}) a.insert(a.end(), b->begin(), b->end());
  ArchiveReader r(&session);
  ASSERT_TRUE(r.OpenChecked(Write(a).c_str(), nullptr));
  // size is the whole block with its data. For type 0x7C that is 7 + 4 bytes of header and 5 of
  // data, 16 together; for 0x7D the same four bytes add nothing, which leaves 11.
  struct {
    u8 type;
    size_t size;
  } expect[] = {{kBlockOldComment, old.size()}, {0x7C, withData.size()}, {0x7D, without.size()}, {kBlockFile, file.size()}};
  // Each block must begin exactly where the one before ended, so a single wrong size would shift
  // all later checks.
  i64 pos = i64(base);
  for (auto& e : expect) {
    ASSERT_GT(r.ReadHead(), 0u);
    EXPECT_EQ(r.lastType, e.type);
    EXPECT_EQ(r.curBlockPos, pos);
    EXPECT_EQ(r.nextBlockPos, pos + i64(e.size));
    pos = r.nextBlockPos;
    r.SkipToNextBlock();
  }
  EXPECT_STREQ(r.entry.name, "after");
  EXPECT_EQ(r.ReadHead(), 0u);
  EXPECT_TRUE(log.lines.empty());
  EXPECT_EQ(session.code, 0);
}

TEST_F(ArchiveTest, FatalHeaderErrors) {
  // The size field says 5, less than the 7 bytes of the head itself. Skipping by such a size could
  // not get past the head.
  std::vector<u8> tinyHead = {0, 0, kBlockFile, 0, 0, 5, 0};
  // 64-bit packed size that brings the next block back onto this one.
  std::vector<u8> wrapBody = EntryFields(0, 0, 2, 0, 0x00210000, 29, 0x30, 1, 0x20);
  // Minus 48 as an unsigned 64-bit number, 0xFFFFFFFFFFFFFFD0. Added to a file position it wraps
  // around and leads backwards, so a reader that followed it would walk in circles.
  u64 back = ~u64(0) - (7 + 32 + 8 + 1) + 1;
  Add32(wrapBody, u32(back >> 32));
  Add32(wrapBody, 0);
  // The low half of the packed size is the first field of the body and is overwritten in place,
  // lowest byte first. The high half was appended above, ahead of the high half of the unpacked
  // size.
  wrapBody[0] = u8(back);
  wrapBody[1] = u8(back >> 8);
  wrapBody[2] = u8(back >> 16);
  wrapBody[3] = u8(back >> 24);
  wrapBody.push_back('w');
  std::vector<u8> wrap = Block(kBlockFile, kFileLarge, wrapBody);
  for (auto* block : {&tinyHead, &wrap}) {
    session.code = 0;
    log.lines.clear();
    std::vector<u8> a = ArchiveStart();
    a.insert(a.end(), block->begin(), block->end());
    ArchiveReader r(&session);
    ASSERT_TRUE(r.OpenChecked(Write(a).c_str(), nullptr));
    EXPECT_EQ(r.ReadHead(), 0u);
    EXPECT_TRUE(r.brokenHeader);
    EXPECT_EQ(session.code, kExitCrc);
    EXPECT_EQ(log.lines.back(), Error(kTextHeaderCorrupt, "???"));
  }
}

TEST_F(ArchiveTest, DamagedFileHeaderIsReportedAndReturned) {
  std::vector<u8> a = ArchiveStart();
  // Byte 0x81 of the OEM name must appear as 0xFC in the log line: names in messages are converted
  // to the ANSI code page.
  std::vector<u8> damaged = FileBlock("bad\x81name");
  // Flips one bit of the stored CRC, so the fields stay readable and only the check fails.
  damaged[0] ^= 1;
  // A header too short for its own name field counts as damaged too.
  std::vector<u8> shortBody = EntryFields(0, 0, 2, 0, 0x00210000, 29, 0x30, 40, 0x20);
  AddText(shortBody, "cut");
  std::vector<u8> cut = Block(kBlockFile, 0, shortBody);
  std::vector<u8> sub = Block(kBlockSub, 0, [] {
    std::vector<u8> b = EntryFields(0, 0, 2, 0, 0x00210000, 29, 0x30, 3, 0);
    AddText(b, "ACL");
    return b;
  }());
  sub[1] ^= 1;
  for (auto* b : {&damaged, &cut, &sub}) a.insert(a.end(), b->begin(), b->end());
  ArchiveReader r(&session);
  ASSERT_TRUE(r.OpenChecked(Write(a).c_str(), nullptr));
  // A damaged header still returns its size, so the walk can go on to the next block. Only the
  // warning code is set, not the one for a CRC error.
  ASSERT_GT(r.ReadHead(), 0u);
  EXPECT_TRUE(r.brokenHeader);
  EXPECT_EQ(session.code, kExitWarning);
  EXPECT_EQ(log.lines.back(), Error(kTextHeaderCorrupt, "bad\xFCname"));
  r.SkipToNextBlock();
  ASSERT_GT(r.ReadHead(), 0u);
  EXPECT_EQ(log.lines.back(), Error(kTextHeaderCorrupt, "cut"));
  r.SkipToNextBlock();
  ASSERT_GT(r.ReadHead(), 0u);
  EXPECT_STREQ(r.sub.name, "ACL- ???");
  EXPECT_EQ(log.lines.back(), Error(kTextHeaderCorrupt, "ACL- ???"));
  // Its data is not unpacked either.
  session.code = 0;
  ByteBuffer data;
  EXPECT_FALSE(r.UnpackSubBlock(&data, nullptr));
  EXPECT_EQ(session.code, kExitCrc);
}

TEST_F(ArchiveTest, EndOfData) {
  struct Case {
    const char* what;
    // What follows the main header. An archive may stop after a complete block without an end
    // block; it may not stop within packed data (100 bytes claimed, none there) or within the 7
    // bytes of a head.
    std::vector<u8> tail;
    bool unexpected;
  };
  std::vector<Case> cases = {
      {"clean end", {}, false},
      {"packed data beyond the end", FileBlock("x", 0, {}, 100, 100), true},
      {"head of three bytes", {1, 2, 3}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    session.code = 0;
    log.lines.clear();
    std::vector<u8> a = ArchiveStart();
    a.insert(a.end(), c.tail.begin(), c.tail.end());
    ArchiveReader r(&session);
    ASSERT_TRUE(r.OpenChecked(Write(a).c_str(), nullptr));
    u32 n;
    while ((n = r.ReadHead()) != 0) r.SkipToNextBlock();
    EXPECT_EQ(session.code, c.unexpected ? kExitWarning : 0);
    EXPECT_EQ(log.lines.empty(), !c.unexpected);
    if (c.unexpected) {
      EXPECT_EQ(log.lines.back(), Error(kTextUnexpectedEnd));
    }
  }
}

TEST_F(ArchiveTest, SizesAndFolderRules) {
  std::vector<u8> a = ArchiveStart();
  std::vector<u8> high = {0, 0, 0, 0, 0, 0, 0, 0};
  high[0] = 1;  // packedSizeHigh = 1
  high[4] = 2;  // unpackedSizeHigh = 2
  std::vector<u8> large = FileBlock("large", kFileLarge, high, 7, 9);
  // All bits set in the 32-bit field, without the 64-bit fields, means that the size is unknown.
  // The reader turns it into the large value checked below.
  std::vector<u8> unknown = FileBlock("unknown", 0, {}, 0, 0xFFFFFFFFu);
  // Version 15 with attribute 0x10 is a folder by its attribute. From version 20 on, as the next
  // header shows, the attribute does not count and the flags decide.
  std::vector<u8> oldFolder = FileBlock("olddir", 0, {}, 0, 0, 15, 0x10);
  std::vector<u8> newAttr = FileBlock("newdir", 0, {}, 0, 0, 20, 0x10);
  // The large entry goes last: it claims more than 4 GiB of data that the file does not hold, so
  // no block after it could be reached.
  for (auto* b : {&unknown, &oldFolder, &newAttr, &large}) a.insert(a.end(), b->begin(), b->end());
  ArchiveReader r(&session);
  ASSERT_TRUE(r.OpenChecked(Write(a).c_str(), nullptr));
  ASSERT_GT(r.ReadHead(), 0u);
  EXPECT_EQ(r.entry.unpackedSize, 0u);
  EXPECT_EQ(r.entry.unpackedSizeHigh, 0x7FFFFFFFu);
  EXPECT_EQ(r.entry.unpackedSize64, 0x7FFFFFFF00000000ull);
  r.SkipToNextBlock();
  ASSERT_GT(r.ReadHead(), 0u);
  EXPECT_TRUE(r.IsFolderEntry());
  r.SkipToNextBlock();
  ASSERT_GT(r.ReadHead(), 0u);
  EXPECT_FALSE(r.IsFolderEntry());
  r.SkipToNextBlock();
  i64 pos = r.Tell();
  ASSERT_GT(r.ReadHead(), 0u);
  EXPECT_EQ(r.entry.packedSize64, 0x100000007ull);
  EXPECT_EQ(r.entry.unpackedSize64, 0x200000009ull);
  // The header's own length plus the full 64-bit packed size, 1 * 2^32 + 7. Losing the high word
  // would put the next block 4 GiB too early.
  EXPECT_EQ(r.nextBlockPos, pos + i64(large.size()) + 0x100000007ll);
}

TEST_F(ArchiveTest, ExtendedTimeModes) {
  // Modification time in mode 0xD (present, one second added, one remainder
  // byte): the byte 0x80 is the top byte of the 24-bit remainder. Creation time
  // in mode 0xB (its own DOS time and three remainder bytes).
  u32 dos = (u32(2004 - 1980) << 25) | (2u << 21) | (29u << 16) | (13u << 11) | (45u << 5) | 29u;
  std::vector<u8> ext;
  // One hex digit of mode for each time, from the top: D for modified, B for created, 0 for
  // accessed and archived. A mode of 0 means the time is absent, which the reader shows as year 0.
  Add16(ext, 0xDB00);
  ext.push_back(0x80);
  Add32(ext, 0x00210000);
  // The three remainder bytes are stored lowest first, so 01 02 03 reads as 0x030201. When fewer
  // are stored, the low ones are missing, which is why the single 0x80 above becomes 0x800000.
  ext.push_back(0x01);
  ext.push_back(0x02);
  ext.push_back(0x03);
  std::vector<u8> body = EntryFields(0, 0, 2, 0, dos, 29, 0x30, 1, 0x20);
  body.push_back('t');
  body.insert(body.end(), ext.begin(), ext.end());
  std::vector<u8> a = ArchiveStart();
  std::vector<u8> b = Block(kBlockFile, kFileExtTime, body);
  a.insert(a.end(), b.begin(), b.end());
  ArchiveReader r(&session);
  ASSERT_TRUE(r.OpenChecked(Write(a).c_str(), nullptr));
  ASSERT_GT(r.ReadHead(), 0u);
  EXPECT_TRUE(TimesEqual(r.entry.modified, Time(2004, 2, 29, 13, 45, 59, 0x800000)));
  EXPECT_TRUE(TimesEqual(r.entry.created, Time(1980, 1, 1, 0, 0, 0, 0x030201)));
  EXPECT_EQ(r.entry.accessed.year, 0);
  EXPECT_EQ(r.entry.archived.year, 0);
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(ArchiveTest, PartialHeaderCrc) {
  // With flag 0x0008 the check covers only the fields read; bytes the reader
  // does not know may follow inside the header.
  std::vector<u8> body = EntryFields(0, 0, 2, 0, 0x00210000, 29, 0x30, 1, 0x20);
  body.push_back('p');
  // Taken before the unknown bytes are added: the 7 bytes of the head and the fields the reader
  // understands. Block computes the CRC over this much, while the header size covers the four
  // extra bytes as well.
  size_t parsed = 7 + body.size();
  body.insert(body.end(), {9, 9, 9, 9});
  std::vector<u8> a = ArchiveStart();
  std::vector<u8> b = Block(kBlockFile, kFilePartialCrc, body, parsed);
  a.insert(a.end(), b.begin(), b.end());
  ArchiveReader r(&session);
  ASSERT_TRUE(r.OpenChecked(Write(a).c_str(), nullptr));
  ASSERT_GT(r.ReadHead(), 0u);
  EXPECT_FALSE(r.brokenHeader);
  EXPECT_NE(r.lastHeadCrc, r.entry.headCrc);  // the full check value differs
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(ArchiveTest, SubDataWith64BitSizes) {
  // The sub data lies between the name and the salt; the 64-bit size fields
  // come before the name and are not part of it.
  std::vector<u8> body = EntryFields(0, 0, 2, 0, 0x00210000, 29, 0x30, 3, 0);
  // The two high words, both 0. They take eight bytes, as many as the salt, so a reader that left
  // them out of its count would get a wrong length for the sub data.
  Add32(body, 0);
  Add32(body, 0);
  AddText(body, "STM");
  AddText(body, "ab");
  for (u8 i = 1; i <= 8; i++) body.push_back(i);  // salt
  std::vector<u8> a = ArchiveStart();
  std::vector<u8> b = Block(kBlockSub, kFileLarge | kFileSalt, body);
  a.insert(a.end(), b.begin(), b.end());
  ArchiveReader r(&session);
  ASSERT_TRUE(r.OpenChecked(Write(a).c_str(), nullptr));
  ASSERT_GT(r.ReadHead(), 0u);
  // No field gives the length of the sub data. It is what remains of the header after the fixed
  // fields, the name "STM" and the eight bytes of salt: two bytes here.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(r.sub.subData.data), r.sub.subData.size), "ab");
  EXPECT_EQ(r.sub.salt[0], 1);
  EXPECT_EQ(r.sub.salt[7], 8);
  EXPECT_FALSE(r.brokenHeader);
}

TEST_F(ArchiveTest, WideNameForms) {
  // Puts the bytes unchanged into the name field and always sets the Unicode flag, so the reader
  // has to work out the form from the content.
  auto named = [](std::vector<u8> field) {
    std::vector<u8> body = EntryFields(0, 0, 2, 0, 0x00210000, 29, 0x30, u16(field.size()), 0x20);
    body.insert(body.end(), field.begin(), field.end());
    return Block(kBlockFile, kFileUnicode, body);
  };
  // Without a NUL the whole field is UTF-8. With one, the narrow name ends there and the encoded
  // wide name follows: 'x' stands for itself, and the leading 0x04 joins the last byte 0x11 to
  // 0x0411. If nothing follows the NUL, the reader clears the Unicode flag although the header has
  // it set.
  struct Case {
    const char* what;
    std::vector<u8> field;
    const char* name;
    std::u16string wide;
    bool unicode;
  };
  std::vector<Case> cases = {
      {"utf-8 of exactly nameSize bytes", {'a', '/', 0xC3, 0xA9}, "a\\\x82", u"a\\\u00e9", true},
      {"NUL and compact encoding", {'x', '?', 0, 0x04, 0x10, 'x', 0x11}, "x?", u"x\u0411", true},
      {"compact encoding that decodes empty", {'n', 0}, "n", u"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<u8> a = ArchiveStart();
    std::vector<u8> b = named(c.field);
    a.insert(a.end(), b.begin(), b.end());
    ArchiveReader r(&session);
    ASSERT_TRUE(r.OpenChecked(Write(a).c_str(), nullptr));
    ASSERT_GT(r.ReadHead(), 0u);
    EXPECT_STREQ(r.entry.name, c.name);
    EXPECT_EQ(ToU16(r.entry.nameW), c.wide);
    EXPECT_EQ((r.entry.flags & kFileUnicode) != 0, c.unicode);
  }
}

TEST_F(ArchiveTest, VolumeLabelAndBlockSearch) {
  std::vector<u8> a = ArchiveStart();
  std::vector<u8> label = FileBlock("LABEL", 0, {}, 0, 0, 29, 0x08);
  std::vector<u8> sub = Block(kBlockSub, 0, [] {
    std::vector<u8> b = EntryFields(0, 0, 2, 0, 0x00210000, 29, 0x30, 2, 0);
    AddText(b, "AV");
    return b;
  }());
  std::vector<u8> end = EndOfArchive();
  std::vector<u8> late = FileBlock("late");
  // The second file lies behind the end block, where neither of the two searches may reach it.
  for (auto* b : {&label, &sub, &end, &late}) a.insert(a.end(), b->begin(), b->end());
  ArchiveReader r(&session);
  ASSERT_TRUE(r.OpenChecked(Write(a).c_str(), nullptr));
  i64 start = r.Tell();
  ASSERT_GT(r.FindBlockOfType(kBlockFile), 0u);
  EXPECT_TRUE(r.IsVolumeLabel());
  r.SkipToNextBlock();
  EXPECT_EQ(r.FindSubBlock("ACL"), 0u);  // stops at the end block
  EXPECT_EQ(r.lastType, kBlockEnd);
  // The searches only move forward, so the one for "AV" needs the reader back at the first block.
  // It then has to pass over the label entry to find its sub block.
  r.Seek(start, kSeekBegin);
  EXPECT_GT(r.FindSubBlock("AV"), 0u);
  r.SkipToNextBlock();
  EXPECT_EQ(r.FindBlockOfType(kBlockFile), 0u);  // the end block comes first
}

// ---- Sub block data ---------------------------------------------------------------

TEST_F(ArchiveTest, UnpackSubBlockFailures) {
  const std::string text = "data";
  // Makes a "CMT" block that claims four unpacked bytes and has one property wrong at a time. Only
  // the first packed bytes of the text are appended, so with packed = 0 the block has no data.
  auto sub = [&](u8 method, u8 version, u32 crc, u16 flags, u32 packed) {
    std::vector<u8> b = EntryFields(packed, u32(text.size()), 2, crc, 0x00210000, version, method, 3, 0);
    AddText(b, "CMT");
    if (flags & kFileSalt) b.insert(b.end(), 8, 1);
    std::vector<u8> block = Block(kBlockSub, flags, b);
    AddText(block, text.substr(0, packed));
    return block;
  };
  const u32 good = Crc32(text.data(), text.size());
  struct Case {
    const char* what;
    std::vector<u8> block;
    bool ok;
    int code;
    // Tells refusal from failure. An unknown method, too high a version or a missing password is
    // found before anything is unpacked and leaves the buffer and the exit code alone. Wrong data
    // is found only afterwards: the buffer is emptied and the CRC code set.
    bool bufferTouched;
  };
  std::vector<Case> cases = {
      {"stored", sub(0x30, 29, good, 0, 4), true, 0, true},
      {"data CRC wrong", sub(0x30, 29, good ^ 1, 0, 4), false, kExitCrc, true},
      {"unknown method", sub(0x36, 29, good, 0, 4), false, 0, false},
      {"version above 36", sub(0x30, 37, good, 0, 4), false, 0, false},
      {"packed data that does not decode", sub(0x33, 29, good, 0, 4), false, kExitCrc, true},
      {"encrypted without password", sub(0x30, 29, good, kFileEncrypted | kFileSalt, 4), false, 0, false},
      {"packed size 0", sub(0x30, 29, good, 0, 0), true, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    session.code = 0;
    std::vector<u8> a = ArchiveStart();
    a.insert(a.end(), c.block.begin(), c.block.end());
    ArchiveReader r(&session);
    ASSERT_TRUE(r.OpenChecked(Write(a).c_str(), nullptr));
    ASSERT_GT(r.ReadHead(), 0u);
    ByteBuffer buffer;
    // A byte that must survive when the call does not touch the buffer, and must be gone after it
    // unpacks something. A packed size of 0 is the special case: the call succeeds, yet 'k' stays.
    ASSERT_TRUE(buffer.Push('k'));
    EXPECT_EQ(r.UnpackSubBlock(&buffer, nullptr), c.ok);
    EXPECT_EQ(session.code, c.code);
    if (!c.bufferTouched) {
      ASSERT_EQ(buffer.size, 1u);
      EXPECT_EQ(buffer[0], 'k');
    } else if (c.ok) {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data), buffer.size), text);
    } else {
      EXPECT_EQ(buffer.size, 0u);
    }
  }
}

// ---- Encryption ----------------------------------------------------------------------

TEST_F(ArchiveTest, AesEncryptedArchiveRoundTrips) {
  // The real cipher on both sides: headers and data under one password.
  PasswordEncryptor enc("Passw0rd");
  WriterOptions options;
  options.encryptor = &enc;
  options.encryptHeaders = true;
  options.encryptVersion = 36;
  options.saltSeed = 11;
  // 5000 is no multiple of the 16-byte cipher block, so the encrypted data is longer than the file
  // and the reader has to leave out the padding.
  const std::vector<u8> data = RandomBytes(5000, 12);
  EntryInfo info;
  info.name = u"x.bin";
  ASSERT_TRUE(ArchiveBuilder(dir.Path("aes.vaz"), options).File(info, data).Write());
  ReaderSettings opts;
  // The password has to be in place before the archive is opened, because opening already reads on
  // past the main header, and those headers are encrypted.
  StrCopy(opts.password, "Passw0rd");
  ArchiveReader r(&session, &opts);
  ASSERT_TRUE(r.OpenChecked(dir.Path("aes.vaz").c_str(), nullptr));
  ASSERT_GT(r.ReadHead(), 0u);
  EXPECT_STREQ(r.entry.name, "x.bin");
  bool crcOk = false;
  EXPECT_EQ(ReadData(r, &crcOk), data);
  EXPECT_TRUE(crcOk);
  r.SkipToNextBlock();
  ASSERT_GT(r.ReadHead(), 0u);
  EXPECT_EQ(r.lastType, kBlockEnd);
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(ArchiveTest, EncryptedHeadersAndData) {
  // Not referred to again, so its effect lies in its constructor and destructor. It has to stay
  // declared for as long as the archives of the test are written and read.
  TestCipher cipher;
  TestCipher::Encryptor enc("secret");
  WriterOptions options;
  options.encryptor = &enc;
  options.encryptHeaders = true;
  options.encryptSubBlocks = true;
  options.saltSeed = 7;
  options.encryptVersion = 36;
  const std::vector<u8> data = RandomBytes(1000, 9);
  EntryInfo info;
  info.name = u"folder\\x.bin";
  ASSERT_TRUE(ArchiveBuilder(dir.Path("e.vaz"), options).Comment("hidden script").File(info, data).Write());
  const std::string path = dir.Path("e.vaz");

  {
    ReaderSettings opts;
    StrCopy(opts.password, "secret");
    ArchiveReader r(&session, &opts);
    ASSERT_TRUE(r.OpenChecked(path.c_str(), nullptr));
    EXPECT_TRUE(r.commentPresent);
    ByteBuffer comment;
    ASSERT_TRUE(LoadComment(r, comment));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(comment.data), comment.size), "hidden script");
    ASSERT_GT(r.FindBlockOfType(kBlockFile), 0u);
    EXPECT_STREQ(r.entry.name, "folder\\x.bin");
    EXPECT_TRUE(r.entry.flags & kFileEncrypted);
    // 1000 bytes are padded to whole cipher blocks: 63 * 16 = 1008. The packed size counts the
    // padding, the unpacked size does not.
    EXPECT_EQ(r.entry.packedSize64, 1008u);
    bool crcOk = false;
    EXPECT_EQ(ReadData(r, &crcOk), data);
    EXPECT_TRUE(crcOk);
    r.SkipToNextBlock();
    ASSERT_GT(r.ReadHead(), 0u);
    EXPECT_EQ(r.lastType, kBlockEnd);
    r.SkipToNextBlock();
    EXPECT_EQ(r.ReadHead(), 0u);
    EXPECT_TRUE(log.lines.empty());
  }

  // A wrong password: the first header after the main header fails.
  ReaderSettings opts;
  StrCopy(opts.password, "wrong");
  ArchiveReader r(&session, &opts);
  ASSERT_TRUE(r.Open(path.c_str(), nullptr));
  session.code = 0;
  // The result is not looked at: what counts is that the reader closes itself and records the CRC
  // error. Open is used in place of OpenChecked so that this step can be watched on its own.
  r.Identify(true);
  EXPECT_FALSE(r.IsOpen());
  EXPECT_TRUE(r.brokenHeader);
  EXPECT_EQ(session.code, kExitCrc);
  // The whole log is searched because other lines may surround the expected one, which names the
  // archive's path and not an entry: with encrypted headers no entry name is known.
  bool sawCrcLine = false;
  for (const auto& l : log.lines) sawCrcLine |= l == Error(kTextCrcFailedEncrypted, path.c_str());
  EXPECT_TRUE(sawCrcLine);
}

TEST_F(ArchiveTest, EncryptedHeaderWithoutSalt) {
  // Fewer than eight bytes where the salt of the next header belongs: the
  // end of the data, without a message.
  TestCipher cipher;
  std::vector<u8> a = ArchiveStart(kMainEncryptedHeaders);
  a.insert(a.end(), {1, 2, 3});
  ReaderSettings opts;
  StrCopy(opts.password, "pw");
  ArchiveReader r(&session, &opts);
  ASSERT_TRUE(r.OpenChecked(Write(a).c_str(), nullptr));
  EXPECT_EQ(r.ReadHead(), 0u);
  EXPECT_TRUE(r.IsOpen());
  EXPECT_TRUE(log.lines.empty());
  EXPECT_EQ(session.code, 0);
}

TEST_F(ArchiveTest, FatalEndsStopTheSession) {
  // No password for encrypted headers stops the run as a user break; a next
  // volume that is no archive stops it as a fatal error. Nothing is reported
  // after the stop, and the reader is closed or answers nothing more.
  TestCipher cipher;
  std::vector<u8> a = ArchiveStart(kMainEncryptedHeaders);
  // Eight bytes for a salt and one 16-byte cipher block: enough for a next header, so the reader
  // cannot take this for the end of the data and has to ask for the password.
  a.insert(a.end(), 24, 0);
  std::string path = Write(a);
  {
    // The stop is a lasting state of a session, so each half of the test has its own session and
    // the fixture's stays usable.
    ArchiveSession cancelled(&host);
    ArchiveReader r(&cancelled);
    EXPECT_FALSE(r.OpenChecked(path.c_str(), nullptr));
    EXPECT_TRUE(cancelled.Stopped());
    EXPECT_EQ(cancelled.code, kExitUserBreak);
    EXPECT_FALSE(r.IsOpen());
    EXPECT_TRUE(host.breakRequested);
  }
  EXPECT_TRUE(log.lines.empty());
  // Both sessions share the host, and the first left the break request set there. It is cleared so
  // that the second stop comes from the unknown format alone.
  host.breakRequested = false;
  std::string junk = Write(std::vector<u8>(100, 'j'), "junk.bin");
  {
    ArchiveSession fatal(&host);
    ArchiveReader r(&fatal);
    ASSERT_TRUE(r.Open(junk.c_str(), nullptr));
    EXPECT_FALSE(r.ConfirmFormat(true));
    EXPECT_TRUE(fatal.Stopped());
    EXPECT_EQ(fatal.code, kExitFatal);
    // After the stop the reader answers 0 and -1 without a further message; the single log line
    // checked at the end proves that.
    EXPECT_EQ(r.ReadHead(), 0u);
    char buf[4];
    EXPECT_EQ(r.Read(buf, 4), -1);
  }
  EXPECT_EQ(log.lines, std::vector<std::string>{"E:The archive is either in unknown format or damaged"});
}

TEST_F(ArchiveTest, EncryptedEndBlockWithReservedSpace) {
  // An end block whose check fails passes when it has flag 0x0004 and the
  // seven bytes before the reader's position are zero.
  TestCipher cipher;
  TestCipher::Encryptor enc("pw");
  u8 salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  auto encryptedEnd = [&](bool zeroTail, u16 flags) {
    // The first two bytes are a check value that does not fit, so only the reserved-space rule can
    // let this block pass. The size field says 7, a bare head.
    std::vector<u8> plain = {0x12, 0x34, kBlockEnd, u8(flags), u8(flags >> 8), 7, 0};
    plain.resize(16, 0);
    enc.Start(salt, false);
    enc.EncryptBlocks(plain.data(), plain.size());
    // Done after encrypting: the rule looks at the bytes as they lie in the file, not at the
    // decrypted ones. The seven bytes are the end of the single cipher block.
    if (zeroTail) std::fill(plain.end() - 7, plain.end(), 0);
    std::vector<u8> out(salt, salt + 8);
    out.insert(out.end(), plain.begin(), plain.end());
    return out;
  };
  struct Case {
    bool zeroTail;
    u16 flags;
    bool accepted;
  } cases[] = {{true, kEndRevSpace, true}, {false, kEndRevSpace, false}, {true, 0, false}};
  for (const Case& c : cases) {
    session.code = 0;
    log.lines.clear();
    std::vector<u8> a = ArchiveStart(kMainEncryptedHeaders);
    std::vector<u8> end = encryptedEnd(c.zeroTail, c.flags);
    a.insert(a.end(), end.begin(), end.end());
    ReaderSettings opts;
    StrCopy(opts.password, "pw");
    ArchiveReader r(&session, &opts);
    std::string path = Write(a);
    ASSERT_TRUE(r.Open(path.c_str(), nullptr));
    ASSERT_TRUE(r.Identify(false));
    // Identify already tries the encrypted header and may close the file when it is refused. The
    // archive is opened again so that ReadHead can be tested alone.
    if (!r.IsOpen()) {
      ASSERT_TRUE(r.Open(path.c_str(), nullptr));
    }
    // The first block after the main header: 7 bytes of marker and 13 of main header.
    r.Seek(20, kSeekBegin);
    EXPECT_EQ(r.ReadHead() != 0, c.accepted);
    if (c.accepted) {
      // The salt of 8 bytes and one whole cipher block of 16: a 7-byte header takes up a full
      // block once it is encrypted.
      EXPECT_EQ(r.nextBlockPos, 20 + 8 + 16);
    }
  }
}

TEST_F(ArchiveTest, EncryptedDataWithWrongKeyFailsCrc) {
  TestCipher cipher;
  TestCipher::Encryptor enc("right");
  WriterOptions options;
  options.encryptor = &enc;
  options.saltSeed = 3;
  const std::vector<u8> data = RandomBytes(100, 5);
  EntryInfo info;
  info.name = u"d.bin";
  ASSERT_TRUE(ArchiveBuilder(dir.Path("d.vaz"), options).File(info, data).Write());
  ReaderSettings opts;
  StrCopy(opts.password, "wrong");
  ArchiveReader r(&session, &opts);
  // Opens without complaint although the password is wrong: the headers are not encrypted here, so
  // only the CRC of the data can show it.
  ASSERT_TRUE(r.OpenChecked(dir.Path("d.vaz").c_str(), nullptr));
  ASSERT_GT(r.ReadHead(), 0u);
  // Starts as true so that the test cannot pass merely because the value was never set.
  bool crcOk = true;
  ReadData(r, &crcOk);
  EXPECT_FALSE(crcOk);
}

// ---- The packed stream over an archive -----------------------------------------------

TEST_F(ArchiveTest, StoredCopyRules) {
  // Packed data longer than the unpacked size: only the unpacked size is
  // written, and the memory target takes exactly that much.
  std::vector<u8> payload = {'a', 'b', 'c', 'd', 'e', 'f'};
  std::vector<u8> a = ArchiveStart();
  std::vector<u8> b = FileBlock("s", 0, {}, 6, 4);
  b.insert(b.end(), payload.begin(), payload.end());
  a.insert(a.end(), b.begin(), b.end());
  ArchiveReader r(&session);
  ASSERT_TRUE(r.OpenChecked(Write(a).c_str(), nullptr));
  ASSERT_GT(r.ReadHead(), 0u);
  // The fifth byte lies just past the target's four and must keep its 0x55; a copy of all six
  // packed bytes would overwrite it.
  u8 out[5] = {0, 0, 0, 0, 0x55};
  PackedStream s;
  s.showProgress = false;
  s.TargetMemory(out, 4);
  s.Attach(&r, nullptr);
  s.packedToRead = 6;
  u8 none[16];
  // A request for no bytes returns 0 and must not count as progress: curPackRead is still exactly
  // 6 after the copy.
  EXPECT_EQ(s.ReadPacked(none, 0), 0);
  s.CopyStored(4);
  EXPECT_EQ(s.curUnpWrite, 4);
  // All six packed bytes are taken though only four are written. That leaves the reader at the
  // next block, as the last check shows, without a call to SkipToNextBlock.
  EXPECT_EQ(s.curPackRead, 6);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 4), "abcd");
  EXPECT_EQ(out[4], 0x55);
  EXPECT_EQ(r.Tell(), r.nextBlockPos);
}

}  // namespace
