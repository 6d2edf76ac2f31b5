// The extraction loop's decisions per entry: which entries are passed over
// and what the user sees for each (signature blocks, exact masks, volume
// labels, names that do not match, passwords, continued entries, unknown
// methods, files that cannot be created), solid archives, empty archives.
#include <gtest/gtest.h>

#include <string>

#include "archive/entry_header.h"
#include "extract/extractor.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "support/archive_builder.h"
#include "support/archive_fixtures.h"
#include "support/extract_fixtures.h"
#include "support/given_encoder.h"

namespace {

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
  ArchiveBuilder a(Arc());
  a.File(u"before.txt", "b");
  if (GetParam().type == kBlockSub) {
    SubBlockInfo av;
    av.name = "AV";
    a.SubBlock(av, "sig");
  } else {
    a.Raw(Block(GetParam().type, 0, {}));
  }
  ASSERT_TRUE(a.File(u"after1.txt", "1").File(u"after2.txt", "2").Write());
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
  ASSERT_TRUE(ArchiveBuilder(Arc()).File(u"a.txt", "first").File(u"b.txt", "b").File(u"a.txt", "second").Write());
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
  ASSERT_TRUE(ArchiveBuilder(Arc())
                  .File(EntryWithAttributes(u"LABEL", 0x08), "")
                  .File(u"__vaz_setup.dat", "internal")
                  .File(u"dir\\__VAZ_x.txt", "internal")
                  .File(FlaggedEntry(u"v.txt;2", kFileVersion), "old")
                  .File(u"kept.txt", "kept")
                  .Write());
  RunResult r = Extract();
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.errorLines, 0);
  EXPECT_EQ(Content("kept.txt"), "kept");
  EXPECT_EQ(ListTree(NativeName(out.Path())), (std::set<std::string>{"kept.txt"}));
  EXPECT_EQ(r.CountPrefix("I:Extracting"), 1);
  EXPECT_EQ(r.CountPrefix("I:Skipping"), 0);
}

TEST_F(ExtractEntries, ExactMaskExtractsAVersionedEntry) {
  ASSERT_TRUE(ArchiveBuilder(Arc()).File(FlaggedEntry(u"v.txt;2", kFileVersion), "old").Write());
  ExtractOptions options;
  PrepareOptions(options, dir.Sub("a.vaz"), out.Path());
  options.fileMasks.Clear();
  ASSERT_TRUE(options.fileMasks.AddString("v.txt;2"));
  RunResult r = RunOptions(options);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(Content("v.txt;2"), "old");
}

TEST_F(ExtractEntries, SolidArchiveDecodesSkippedEntriesInTestMode) {
  WriterOptions o;
  o.solid = true;
  ASSERT_TRUE(ArchiveBuilder(Arc(), o)
                  .File(u"one.txt", "one")
                  .File(u"__vaz_hidden.txt", "hidden")
                  .File(FlaggedEntry(u"v.txt;1", kFileVersion), "old")
                  .File(u"two.txt", "two")
                  .Write());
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
  // The flag alone: the prompt comes before any data is read.
  ASSERT_TRUE(ArchiveBuilder(Arc())
                  .File(u"plain.txt", "plain")
                  .File(FlaggedEntry(u"locked.txt", kFileEncrypted), "0123456789abcdef")
                  .File(u"later.txt", "later")
                  .Write());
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
  WriterOptions o;
  o.encryptor = &cipher;
  o.saltSeed = 42;
  ASSERT_TRUE(ArchiveBuilder(Arc(), o).File(u"secret.txt", "the secret text, longer than one block").Write());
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
  ASSERT_TRUE(ArchiveBuilder(Arc())
                  .File(FlaggedEntry(u"tail.bin", kFileSplitBefore), "the rest of an entry")
                  .File(u"next.txt", "next")
                  .Write());
  RunResult r = Extract();
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(r.HasLine("I:Extracting tail.bin"));
  EXPECT_FALSE(Has("tail.bin"));
  EXPECT_EQ(Content("next.txt"), "next");
}

// ---- Methods --------------------------------------------------------------------------

TEST_F(ExtractEntries, UnknownMethodIsReportedAndNotExtracted) {
  GivenEncoder encoder;
  WriterOptions o;
  o.encoder = &encoder;
  ASSERT_TRUE(ArchiveBuilder(Arc(), o)
                  .Then([&] { encoder.version = 20; encoder.method = 0x33; })
                  .File(u"old.bin", "packed by an older method")
                  .Then([&] { encoder.version = 15; encoder.method = kMethodStore; })
                  .File(u"stored15.txt", "stored")
                  .Write());
  RunResult r = Extract();
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.HasLine("E:Unknown method in old.bin"));
  EXPECT_FALSE(Has("old.bin"));
  EXPECT_EQ(Content("stored15.txt"), "stored");
}

TEST_F(ExtractEntries, UnknownMethodInASolidArchiveKeepsTheFollowingEntries) {
  GivenEncoder encoder;
  WriterOptions o;
  o.encoder = &encoder;
  o.solid = true;
  ASSERT_TRUE(ArchiveBuilder(Arc(), o)
                  .File(u"a.txt", "a")
                  .Then([&] { encoder.version = 20; encoder.method = 0x33; })
                  .File(u"old.bin", "packed by an older method")
                  .Then([&] { encoder.version = 29; encoder.method = kMethodStore; })
                  .File(u"c.txt", "c")
                  .Write());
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
  WriterOptions o;
  o.solid = true;
  ASSERT_TRUE(WriteArchive(Arc(), {{u"first.txt", "first"}, {u"f\\middle.txt", "middle"}, {u"last.txt", "last"}}, o));
  ASSERT_TRUE(WriteWholeFile(out.Sub("f"), "blocks the folder"));
  RunResult r = Extract();
  EXPECT_EQ(r.code, 9);
  EXPECT_EQ(r.errorLines, 1);
  EXPECT_TRUE(r.HasLine("E:Cannot create " + out.Sub("f\\middle.txt")));
  EXPECT_EQ(Content("first.txt"), "first");
  EXPECT_EQ(Content("last.txt"), "last");
}

TEST_F(ExtractEntries, FolderEntriesAreCreatedAndAnExistingFolderIsKept) {
  ASSERT_TRUE(ArchiveBuilder(Arc()).Folder(u"new\\deep").Folder(u"old").Write());
  ASSERT_EQ(CreateFolder(out.Sub("old").c_str(), nullptr, 0), kFolderCreated);
  ASSERT_TRUE(WriteWholeFile(out.Sub("old\\keep.txt"), "keep"));
  RunResult r = Extract();
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.errorLines, 0);
  EXPECT_TRUE(IsDirAttr(GetFileAttr(out.Sub("new\\deep").c_str(), nullptr)));
  EXPECT_EQ(Content("old\\keep.txt"), "keep");
}

TEST_F(ExtractEntries, FolderThatCannotBeCreatedIsReported) {
  ASSERT_TRUE(ArchiveBuilder(Arc()).Folder(u"f\\sub").File(u"b.txt", "b").Write());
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
