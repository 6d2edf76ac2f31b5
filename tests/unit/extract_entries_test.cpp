// The extraction loop's decisions per entry: which entries are passed over
// and what the user sees for each (signature blocks, exact masks, volume
// labels, names that do not match, passwords, continued entries, unknown
// methods, files that cannot be created), solid archives, empty archives.
#include <gtest/gtest.h>

#include <string>

#include "archive/entry_header.h"
#include "crypto/crc32.h"
#include "extract/extractor.h"
#include "pack/archive_writer.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "support/extract_fixtures.h"
#include "support/given_encoder.h"

namespace {

// A block of the given type built by hand, with a correct check value.
std::vector<u8> RawBlock(u8 type, u16 flags, const std::vector<u8>& body = {}) {
  std::vector<u8> h = {0, 0, type, u8(flags), u8(flags >> 8), 0, 0};
  h.insert(h.end(), body.begin(), body.end());
  PutLe16(&h[5], u16(h.size()));
  PutLe16(&h[0], u16(Crc32(h.data() + 2, h.size() - 2)));
  return h;
}

bool AddText(ArchiveWriter& w, const EntryInfo& info, const std::string& text) {
  return w.AddFile(info, reinterpret_cast<const u8*>(text.data()), text.size());
}

bool AddText(ArchiveWriter& w, const std::u16string& name, const std::string& text) {
  return AddText(w, NamedEntry(name), text);
}

class ExtractEntries : public ::testing::Test {
 protected:
  std::string Arc() { return NativeName(dir.Sub("a.vaz")); }
  RunResult Extract(const char* command = "X") { return RunExtractor(dir.Sub("a.vaz"), out.Path(), command); }
  bool Has(const std::string& rel) { return FileExists(out.Sub(rel).c_str(), nullptr); }
  std::string Content(const std::string& rel) {
    std::string s;
    EXPECT_TRUE(ReadWholeFile(out.Sub(rel), s)) << rel;
    return s;
  }
  TempFolder dir;
  TempFolder out;
  ScriptedRun run;
};

// ---- Signature blocks end the walk ------------------------------------------------

struct SignatureCase {
  const char* label;
  u8 type;  // 0x7A: a sub block named "AV"
};

class SignatureBlocks : public ExtractEntries, public ::testing::WithParamInterface<SignatureCase> {};

TEST_P(SignatureBlocks, EndTheWalkAtTheNextFile) {
  {
    ArchiveWriter w{WriterOptions()};
    ASSERT_TRUE(w.Create(Arc()));
    ASSERT_TRUE(AddText(w, u"before.txt", "b"));
    if (GetParam().type == kBlockSub) {
      SubBlockInfo av;
      av.name = "AV";
      ASSERT_TRUE(w.AddSubBlock(av, reinterpret_cast<const u8*>("sig"), 3));
    } else {
      ASSERT_TRUE(w.AddRawBlock(RawBlock(GetParam().type, 0)));
    }
    ASSERT_TRUE(AddText(w, u"after1.txt", "1"));
    ASSERT_TRUE(AddText(w, u"after2.txt", "2"));
    ASSERT_TRUE(w.Finish());
  }
  RunResult r = Extract();
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.errorLines, 0);
  EXPECT_EQ(Content("before.txt"), "b");
  EXPECT_FALSE(Has("after1.txt"));
  EXPECT_FALSE(Has("after2.txt"));
  EXPECT_EQ(r.CountPrefix("I:Extracting"), 1);
}

INSTANTIATE_TEST_SUITE_P(Types, SignatureBlocks,
                         ::testing::Values(SignatureCase{"OldAuth", kBlockOldAuth},
                                           SignatureCase{"OldSign", kBlockOldSign},
                                           SignatureCase{"SubAV", kBlockSub}),
                         [](const ::testing::TestParamInfo<SignatureCase>& i) { return i.param.label; });

// ---- Masks ------------------------------------------------------------------------

TEST_F(ExtractEntries, EveryMaskMatchedExactlyEndsTheWalk) {
  {
    ArchiveWriter w{WriterOptions()};
    ASSERT_TRUE(w.Create(Arc()));
    ASSERT_TRUE(AddText(w, u"a.txt", "first"));
    ASSERT_TRUE(AddText(w, u"b.txt", "b"));
    ASSERT_TRUE(AddText(w, u"a.txt", "second"));
    ASSERT_TRUE(w.Finish());
  }
  ExtractOptions options;
  PrepareOptions(options, dir.Sub("a.vaz"), out.Path());
  options.fileMasks.Clear();
  ASSERT_TRUE(options.fileMasks.AddString("A.TXT"));  // exact without regard to case
  RunResult r = RunOptions(options);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(Content("a.txt"), "first");
  EXPECT_FALSE(Has("b.txt"));
  EXPECT_TRUE(ScriptedRun::replaceAsked.empty()) << "the walk went on after the exact match";

  // A wildcard match is not exact: the walk goes on to the second a.txt.
  TempFolder out2;
  options.fileMasks.Clear();
  ASSERT_TRUE(options.fileMasks.AddString("a.*"));
  StrCopy(options.destPath, (out2.Path() + "\\").c_str());
  ScriptedRun::replaceAnswers = {kReplaceYes};
  r = RunOptions(options);
  EXPECT_EQ(ScriptedRun::replaceAsked.size(), 1u);
  std::string s;
  ASSERT_TRUE(ReadWholeFile(out2.Sub("a.txt"), s));
  EXPECT_EQ(s, "second");
}

// ---- Entries passed over quietly ----------------------------------------------------

TEST_F(ExtractEntries, VolumeLabelsAndHiddenNamesArePassedOver) {
  {
    ArchiveWriter w{WriterOptions()};
    ASSERT_TRUE(w.Create(Arc()));
    EntryInfo label = NamedEntry(u"LABEL");
    label.attributes = 0x08;
    ASSERT_TRUE(w.AddFile(label, nullptr, 0));
    ASSERT_TRUE(AddText(w, u"__vaz_setup.dat", "internal"));
    ASSERT_TRUE(AddText(w, u"dir\\__VAZ_x.txt", "internal"));
    EntryInfo versioned = NamedEntry(u"v.txt;2");
    versioned.extraFlags = kFileVersion;
    ASSERT_TRUE(AddText(w, versioned, "old"));
    ASSERT_TRUE(AddText(w, u"kept.txt", "kept"));
    ASSERT_TRUE(w.Finish());
  }
  RunResult r = Extract();
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.errorLines, 0);
  EXPECT_EQ(Content("kept.txt"), "kept");
  EXPECT_EQ(ListTree(NativeName(out.Path())), (std::set<std::string>{"kept.txt"}));
  EXPECT_EQ(r.CountPrefix("I:Extracting"), 1);
  EXPECT_EQ(r.CountPrefix("I:Skipping"), 0);
}

TEST_F(ExtractEntries, ExactMaskExtractsAVersionedEntry) {
  {
    ArchiveWriter w{WriterOptions()};
    ASSERT_TRUE(w.Create(Arc()));
    EntryInfo versioned = NamedEntry(u"v.txt;2");
    versioned.extraFlags = kFileVersion;
    ASSERT_TRUE(AddText(w, versioned, "old"));
    ASSERT_TRUE(w.Finish());
  }
  ExtractOptions options;
  PrepareOptions(options, dir.Sub("a.vaz"), out.Path());
  options.fileMasks.Clear();
  ASSERT_TRUE(options.fileMasks.AddString("v.txt;2"));
  RunResult r = RunOptions(options);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(Content("v.txt;2"), "old");
}

TEST_F(ExtractEntries, SolidArchiveDecodesSkippedEntriesInTestMode) {
  {
    WriterOptions o;
    o.solid = true;
    ArchiveWriter w(o);
    ASSERT_TRUE(w.Create(Arc()));
    ASSERT_TRUE(AddText(w, u"one.txt", "one"));
    ASSERT_TRUE(AddText(w, u"__vaz_hidden.txt", "hidden"));
    EntryInfo versioned = NamedEntry(u"v.txt;1");
    versioned.extraFlags = kFileVersion;
    ASSERT_TRUE(AddText(w, versioned, "old"));
    ASSERT_TRUE(AddText(w, u"two.txt", "two"));
    ASSERT_TRUE(w.Finish());
  }
  RunResult r = Extract();
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.errorLines, 0);
  EXPECT_TRUE(r.HasLine("I:Skipping __vaz_hidden.txt"));
  EXPECT_TRUE(r.HasLine("I:Skipping v.txt;1"));
  EXPECT_EQ(ListTree(NativeName(out.Path())), (std::set<std::string>{"one.txt", "two.txt"}));
  EXPECT_EQ(Content("two.txt"), "two");
}

// ---- Passwords ----------------------------------------------------------------------

TEST_F(ExtractEntries, NoPasswordForAnEncryptedEntryEndsTheWalk) {
  {
    ArchiveWriter w{WriterOptions()};
    ASSERT_TRUE(w.Create(Arc()));
    ASSERT_TRUE(AddText(w, u"plain.txt", "plain"));
    // The flag alone: the prompt comes before any data is read.
    EntryInfo locked = NamedEntry(u"locked.txt");
    locked.extraFlags = kFileEncrypted;
    ASSERT_TRUE(AddText(w, locked, "0123456789abcdef"));
    ASSERT_TRUE(AddText(w, u"later.txt", "later"));
    ASSERT_TRUE(w.Finish());
  }
  RunResult r = Extract();
  EXPECT_EQ(ScriptedRun::passwordQuestions, 1);
  EXPECT_EQ(r.errorLines, 2);
  EXPECT_TRUE(r.HasLine("E:Wrong password for locked.txt"));
  EXPECT_EQ(Content("plain.txt"), "plain");
  EXPECT_FALSE(Has("locked.txt"));
  EXPECT_FALSE(Has("later.txt"));
}

TEST_F(ExtractEntries, EncryptedEntriesWithRightAndWrongPassword) {
  AesTestCipher cipher("Passw0rd");
  {
    WriterOptions o;
    o.encryptor = &cipher;
    o.saltSeed = 42;
    ArchiveWriter w(o);
    ASSERT_TRUE(w.Create(Arc()));
    ASSERT_TRUE(AddText(w, u"secret.txt", "the secret text, longer than one block"));
    ASSERT_TRUE(w.Finish());
  }
  // Asked for, right.
  ScriptedRun::passwordAnswers = {"Passw0rd"};
  RunResult r = Extract();
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.errorLines, 0);
  EXPECT_EQ(Content("secret.txt"), "the secret text, longer than one block");

  // Given, wrong: the CRC check fails and the partial file is deleted.
  TempFolder out2;
  RunResult bad = RunExtractor(dir.Sub("a.vaz"), out2.Path(), "X", "wrong");
  EXPECT_EQ(bad.code, 3);
  EXPECT_TRUE(bad.HasLine("E:CRC failed in the encrypted file secret.txt (wrong password ?)"));
  EXPECT_TRUE(ListTree(NativeName(out2.Path())).empty());
}

// ---- Entries continued from a previous volume ----------------------------------------

TEST_F(ExtractEntries, ContinuedEntryIsShownButNotExtracted) {
  {
    ArchiveWriter w{WriterOptions()};
    ASSERT_TRUE(w.Create(Arc()));
    EntryInfo tail = NamedEntry(u"tail.bin");
    tail.extraFlags = kFileSplitBefore;
    ASSERT_TRUE(AddText(w, tail, "the rest of an entry"));
    ASSERT_TRUE(AddText(w, u"next.txt", "next"));
    ASSERT_TRUE(w.Finish());
  }
  RunResult r = Extract();
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(r.HasLine("I:Extracting tail.bin"));
  EXPECT_FALSE(Has("tail.bin"));
  EXPECT_EQ(Content("next.txt"), "next");
}

// ---- Methods --------------------------------------------------------------------------

TEST_F(ExtractEntries, UnknownMethodIsReportedAndNotExtracted) {
  GivenEncoder encoder;
  {
    WriterOptions o;
    o.encoder = &encoder;
    ArchiveWriter w(o);
    ASSERT_TRUE(w.Create(Arc()));
    encoder.version = 20;
    encoder.method = 0x33;
    ASSERT_TRUE(AddText(w, u"old.bin", "packed by an older method"));
    encoder.version = 15;
    encoder.method = kMethodStore;
    ASSERT_TRUE(AddText(w, u"stored15.txt", "stored"));
    ASSERT_TRUE(w.Finish());
  }
  RunResult r = Extract();
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.HasLine("E:Unknown method in old.bin"));
  EXPECT_FALSE(Has("old.bin"));
  EXPECT_EQ(Content("stored15.txt"), "stored");
}

TEST_F(ExtractEntries, UnknownMethodInASolidArchiveKeepsTheFollowingEntries) {
  GivenEncoder encoder;
  {
    WriterOptions o;
    o.encoder = &encoder;
    o.solid = true;
    ArchiveWriter w(o);
    ASSERT_TRUE(w.Create(Arc()));
    ASSERT_TRUE(AddText(w, u"a.txt", "a"));
    encoder.version = 20;
    encoder.method = 0x33;
    ASSERT_TRUE(AddText(w, u"old.bin", "packed by an older method"));
    encoder.version = 29;
    encoder.method = kMethodStore;
    ASSERT_TRUE(AddText(w, u"c.txt", "c"));
    ASSERT_TRUE(w.Finish());
  }
  RunResult r = Extract();
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.HasLine("E:Unknown method in old.bin"));
  EXPECT_EQ(ListTree(NativeName(out.Path())), (std::set<std::string>{"a.txt", "c.txt"}));
  EXPECT_EQ(Content("c.txt"), "c");
}

// ---- Output files declined or not creatable ---------------------------------------------

TEST_F(ExtractEntries, DeclinedFileIsLeftAloneWithoutAMessage) {
  for (bool solid : {false, true}) {
    SCOPED_TRACE(solid ? "solid" : "not solid");
    WriterOptions o;
    o.solid = solid;
    ASSERT_TRUE(WriteArchive(Arc(), {{u"a.txt", "new"}, {u"b.txt", "b"}, {u"c.txt", "c"}}, o));
    TempFolder target;
    ASSERT_TRUE(WriteWholeFile(target.Sub("b.txt"), "old"));
    ScriptedRun::replaceAnswers = {kReplaceNo};
    RunResult r = RunExtractor(dir.Sub("a.vaz"), target.Path());
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.errorLines, 0);
    std::string s;
    ASSERT_TRUE(ReadWholeFile(target.Sub("b.txt"), s));
    EXPECT_EQ(s, "old");
    ASSERT_TRUE(ReadWholeFile(target.Sub("c.txt"), s));
    EXPECT_EQ(s, "c");
  }
}

TEST_F(ExtractEntries, SeveralArchivesInOneRun) {
  ASSERT_TRUE(WriteArchive(NativeName(dir.Sub("b.vaz")), {{u"b.txt", "b"}}));
  ExtractOptions options;
  PrepareOptions(options, dir.Sub("missing.vaz"), out.Path());
  ASSERT_TRUE(options.archiveNames.AddString(dir.Sub("b.vaz").c_str()));
  RunResult r = RunOptions(options);
  EXPECT_EQ(r.code, 6);  // the open failure stays; the second archive still runs
  EXPECT_EQ(Content("b.txt"), "b");
}

TEST_F(ExtractEntries, FileThatCannotBeCreatedIsReported) {
  ASSERT_TRUE(WriteArchive(Arc(), {{u"f\\x.txt", "x"}, {u"b.txt", "b"}}));
  ASSERT_TRUE(WriteWholeFile(out.Sub("f"), "a file where a folder should be"));
  RunResult r = Extract();
  EXPECT_EQ(r.code, 9);
  EXPECT_TRUE(r.HasLine("E:Cannot create " + out.Sub("f\\x.txt")));
  EXPECT_TRUE(ScriptedRun::replaceAsked.empty());
  EXPECT_EQ(Content("b.txt"), "b");
}

TEST_F(ExtractEntries, SolidArchiveWhoseMiddleEntryCannotBeCreated) {
  {
    WriterOptions o;
    o.solid = true;
    ArchiveWriter w(o);
    ASSERT_TRUE(w.Create(Arc()));
    ASSERT_TRUE(AddText(w, u"first.txt", "first"));
    ASSERT_TRUE(AddText(w, u"f\\middle.txt", "middle"));
    ASSERT_TRUE(AddText(w, u"last.txt", "last"));
    ASSERT_TRUE(w.Finish());
  }
  ASSERT_TRUE(WriteWholeFile(out.Sub("f"), "blocks the folder"));
  RunResult r = Extract();
  EXPECT_EQ(r.code, 9);
  EXPECT_EQ(r.errorLines, 1);
  EXPECT_TRUE(r.HasLine("E:Cannot create " + out.Sub("f\\middle.txt")));
  EXPECT_EQ(Content("first.txt"), "first");
  EXPECT_EQ(Content("last.txt"), "last");
}

TEST_F(ExtractEntries, FolderEntriesAreCreatedAndAnExistingFolderIsKept) {
  {
    ArchiveWriter w{WriterOptions()};
    ASSERT_TRUE(w.Create(Arc()));
    ASSERT_TRUE(w.AddFolder(NamedEntry(u"new\\deep")));
    ASSERT_TRUE(w.AddFolder(NamedEntry(u"old")));
    ASSERT_TRUE(w.Finish());
  }
  ASSERT_EQ(CreateFolder(out.Sub("old").c_str(), nullptr, 0), kFolderCreated);
  ASSERT_TRUE(WriteWholeFile(out.Sub("old\\keep.txt"), "keep"));
  RunResult r = Extract();
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.errorLines, 0);
  EXPECT_TRUE(IsDirAttr(GetFileAttr(out.Sub("new\\deep").c_str(), nullptr)));
  EXPECT_EQ(Content("old\\keep.txt"), "keep");
}

TEST_F(ExtractEntries, FolderThatCannotBeCreatedIsReported) {
  {
    ArchiveWriter w{WriterOptions()};
    ASSERT_TRUE(w.Create(Arc()));
    ASSERT_TRUE(w.AddFolder(NamedEntry(u"f\\sub")));
    ASSERT_TRUE(AddText(w, u"b.txt", "b"));
    ASSERT_TRUE(w.Finish());
  }
  ASSERT_TRUE(WriteWholeFile(out.Sub("f"), "blocks the folder"));
  RunResult r = Extract();
  EXPECT_EQ(r.code, 9);
  EXPECT_TRUE(r.HasLine("E:Cannot create folder " + out.Sub("f\\sub")));
  EXPECT_EQ(Content("b.txt"), "b");
}

TEST_F(ExtractEntries, ArchiveWithoutEntriesIsAWarning) {
  ASSERT_TRUE(WriteArchive(Arc(), {}));
  RunResult r = Extract();
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.errorLines, 0);
  EXPECT_TRUE(ListTree(NativeName(out.Path())).empty());
}

TEST_F(ExtractEntries, MissingOrForeignArchive) {
  RunResult r = Extract();
  EXPECT_EQ(r.code, 6);
  EXPECT_TRUE(r.HasLine("E:Cannot open " + dir.Sub("a.vaz")));

  // Not an archive: a warning for a ".vaz" name only, and no message.
  ASSERT_TRUE(WriteWholeFile(dir.Sub("a.vaz"), "just some text"));
  ASSERT_TRUE(WriteWholeFile(dir.Sub("a.dat"), "just some text"));
  r = Extract();
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.errorLines, 0);
  ExtractOptions options;
  PrepareOptions(options, dir.Sub("a.dat"), out.Path());
  r = RunOptions(options);
  EXPECT_EQ(r.errorLines, 0);
  EXPECT_EQ(r.code, 1);  // nothing extracted in the whole run
}

}  // namespace
