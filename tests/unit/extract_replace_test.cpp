// The replace question for output files that exist already: every answer of
// the dialog, the remembered answers for all files, renaming, Cancel, and
// read-only files and folder entries whose name a file holds.
#include <gtest/gtest.h>

#include <string>

#include "driver/sfx_state.h"
#include "platform/folders.h"
#include "support/archive_builder.h"
#include "support/extract_fixtures.h"

namespace {

class ExtractReplace : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WriteArchive(NativeName(dir.Sub("a.vaz")),
                             {{u"dir\\a.txt", "new a"}, {u"dir\\b.txt", "new b"}, {u"c.txt", "new c"}}));
    ASSERT_EQ(CreateFolder(out.Sub("dir").c_str(), nullptr, 0), kFolderCreated);
    ASSERT_TRUE(WriteWholeFile(out.Sub("dir\\a.txt"), "old a"));
    ASSERT_TRUE(WriteWholeFile(out.Sub("dir\\b.txt"), "old b"));
  }
  RunResult Extract() { return RunExtractor(dir.Sub("a.vaz"), out.Path()); }
  std::string Content(const std::string& rel) {
    std::string s;
    if (!ReadWholeFile(out.Sub(rel), s)) return "<missing>";
    return s;
  }
  TempFolder dir;
  TempFolder out;
  ScriptedRun run;
};

struct AnswerCase {
  const char* label;
  std::vector<ReplaceChoice> answers;
  size_t questions;
  const char* a;
  const char* b;
};

class ReplaceAnswers : public ExtractReplace, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(ReplaceAnswers, DecideEachExistingFile) {
  const AnswerCase& c = GetParam();
  ScriptedRun::replaceAnswers = c.answers;
  RunResult r = Extract();
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.errorLines, 0);
  ASSERT_EQ(ScriptedRun::replaceAsked.size(), c.questions);
  EXPECT_EQ(ScriptedRun::replaceAsked[0], out.Sub("dir\\a.txt"));
  EXPECT_EQ(Content("dir\\a.txt"), c.a);
  EXPECT_EQ(Content("dir\\b.txt"), c.b);
  EXPECT_EQ(Content("c.txt"), "new c");
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ReplaceAnswers,
    ::testing::Values(AnswerCase{"YesNo", {kReplaceYes, kReplaceNo}, 2, "new a", "old b"},
                      AnswerCase{"NoYes", {kReplaceNo, kReplaceYes}, 2, "old a", "new b"},
                      AnswerCase{"YesToAll", {kReplaceYesAll}, 1, "new a", "new b"},
                      AnswerCase{"NoToAll", {kReplaceNoAll}, 1, "old a", "old b"},
                      // A prompt that failed to open keeps the file.
                      AnswerCase{"FailedThenYes", {kReplaceFailed, kReplaceYes}, 2, "old a", "new b"}),
    [](const ::testing::TestParamInfo<AnswerCase>& i) { return i.param.label; });

// A question that cannot be shown (the dialog fails to open, or no prompt is
// installed) leaves the existing file alone instead of asking forever.
int gFailedPrompts = 0;
ReplaceChoice FailingPrompt(ReplaceQuestion&) {
  // Bounded: after many questions the run is let go with No.
  return ++gFailedPrompts < 100 ? kReplaceFailed : kReplaceNo;
}

TEST_F(ExtractReplace, PromptThatCannotBeShownKeepsTheFile) {
  gFailedPrompts = 0;
  ScriptedRun::host.onReplace = FailingPrompt;
  RunResult r = Extract();
  EXPECT_EQ(gFailedPrompts, 2);  // once for each existing file
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.errorLines, 0);
  EXPECT_EQ(Content("dir\\a.txt"), "old a");
  EXPECT_EQ(Content("c.txt"), "new c");

  ASSERT_TRUE(WriteWholeFile(out.Sub("c.txt"), "old c"));
  ScriptedRun::host.onReplace = [](ReplaceQuestion&) { return kReplaceFailed; };
  r = Extract();
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(Content("c.txt"), "old c");
}

TEST_F(ExtractReplace, RememberedAnswersAskNothing) {
  ScriptedRun::overwriteAll = true;
  RunResult r = Extract();
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(ScriptedRun::replaceAsked.empty());
  EXPECT_EQ(Content("dir\\a.txt"), "new a");
  EXPECT_EQ(Content("dir\\b.txt"), "new b");

  ASSERT_TRUE(WriteWholeFile(out.Sub("dir\\a.txt"), "old a"));
  ScriptedRun::overwriteAll = false;
  ScriptedRun::skipAll = true;
  r = Extract();
  EXPECT_EQ(r.code, 1);  // every file exists now, so nothing is extracted
  EXPECT_EQ(r.errorLines, 0);
  EXPECT_TRUE(ScriptedRun::replaceAsked.empty());
  EXPECT_EQ(Content("dir\\a.txt"), "old a");
}

TEST_F(ExtractReplace, RenameToABareNameStaysInTheEntrysFolder) {
  ScriptedRun::replaceAnswers = {kReplaceRename, kReplaceNo};
  ScriptedRun::renameAnswers = {"renamed.txt"};
  RunResult r = Extract();
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(Content("dir\\a.txt"), "old a");
  EXPECT_EQ(Content("dir\\renamed.txt"), "new a");
  EXPECT_EQ(Content("dir\\b.txt"), "old b");
}

TEST_F(ExtractReplace, RenameToAPathWithAFolderPart) {
  ScriptedRun::replaceAnswers = {kReplaceRename, kReplaceNo};
  ScriptedRun::renameAnswers = {out.Sub("x\\y\\b.txt")};
  RunResult r = Extract();
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(Content("dir\\a.txt"), "old a");
  EXPECT_EQ(Content("x\\y\\b.txt"), "new a");
}

TEST_F(ExtractReplace, RenameToAnExistingNameAsksAgainForIt) {
  ScriptedRun::replaceAnswers = {kReplaceRename, kReplaceYes, kReplaceNo};
  ScriptedRun::renameAnswers = {"b.txt"};
  RunResult r = Extract();
  ASSERT_EQ(ScriptedRun::replaceAsked.size(), 3u);
  EXPECT_EQ(ScriptedRun::replaceAsked[1], out.Sub("dir\\b.txt"));
  EXPECT_EQ(Content("dir\\a.txt"), "old a");
  // a.txt's data went into b.txt; b.txt's own entry was then declined.
  EXPECT_EQ(Content("dir\\b.txt"), "new a");
}

TEST_F(ExtractReplace, CancelInTheRenameDialogAsksTheReplaceQuestionAgain) {
  ScriptedRun::replaceAnswers = {kReplaceRename, kReplaceNo, kReplaceNo};
  ScriptedRun::renameAnswers = {""};
  RunResult r = Extract();
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(ScriptedRun::renameQuestions, 1);
  ASSERT_EQ(ScriptedRun::replaceAsked.size(), 3u);
  EXPECT_EQ(ScriptedRun::replaceAsked[1], out.Sub("dir\\a.txt"));
  EXPECT_EQ(Content("dir\\a.txt"), "old a");
}

TEST_F(ExtractReplace, ReadOnlyFileIsReplacedOnYes) {
  ASSERT_TRUE(SetFileAttr(out.Sub("dir\\a.txt").c_str(), nullptr, kAttrReadOnly));
  ASSERT_NE(GetFileAttr(out.Sub("dir\\a.txt").c_str(), nullptr) & kAttrReadOnly, 0u);
  ScriptedRun::replaceAnswers = {kReplaceYes, kReplaceNo};
  RunResult r = Extract();
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.errorLines, 0);
  EXPECT_EQ(Content("dir\\a.txt"), "new a");
}

TEST_F(ExtractReplace, FolderEntryWhoseNameAFileHolds) {
  ASSERT_TRUE(ArchiveBuilder(NativeName(dir.Sub("f.vaz"))).Folder(u"c.txt").Write());
  ASSERT_TRUE(WriteWholeFile(out.Sub("c.txt"), "a file"));
  // No: the file stays, the folder cannot be made.
  ScriptedRun::replaceAnswers = {kReplaceNo};
  RunResult r = RunExtractor(dir.Sub("f.vaz"), out.Path());
  EXPECT_EQ(r.code, 9);
  EXPECT_TRUE(r.HasLine("E:Cannot create folder " + out.Sub("c.txt")));
  EXPECT_EQ(Content("c.txt"), "a file");
  // Yes: the file is deleted and the folder made.
  ScriptedRun::replaceAnswers = {kReplaceYes};
  r = RunExtractor(dir.Sub("f.vaz"), out.Path());
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.errorLines, 0);
  EXPECT_TRUE(IsDirAttr(GetFileAttr(out.Sub("c.txt").c_str(), nullptr)));
}

// Cancel stops the run with the user-break code and asks for a break; the
// existing file is left as it was and nothing after it is extracted.
TEST_F(ExtractReplace, CancelStopsTheRunWithExitCode255) {
  ScriptedRun::replaceAnswers = {kReplaceCancel};
  RunResult r = Extract();
  EXPECT_TRUE(r.fatal);
  EXPECT_EQ(r.code, 255);
  EXPECT_TRUE(ScriptedRun::host.breakRequested);
  EXPECT_EQ(Content("dir\\a.txt"), "old a");
  EXPECT_EQ(Content("c.txt"), "<missing>");
}

}  // namespace
