// The extraction host and its sessions: the exit-code priority rule, what a
// stopped session still does (nothing), and two extractions in one process,
// one of them run from inside the other, each with its own password, answers
// and result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/exit_code.h"
#include "extract/extraction_host.h"
#include "extract/extractor.h"
#include "platform/text.h"
#include "support/archive_builder.h"
#include "support/extract_fixtures.h"
#include "support/platform_fixtures.h"

namespace {

// The order of the two codes matters. In these rows a warning does not displace a CRC error, a
// user break counts only over success, and a fatal error replaces success or a warning but not a
// break or a CRC error. CRC, create and success codes replace what was there: a write error
// followed by success ends as success.
TEST(ExitCodeRule, PriorityOfTheCodes) {
  struct Case {
    int current, reported, result;
  };
  const Case kCases[] = {
      {0, kExitWarning, kExitWarning},    {kExitCrc, kExitWarning, kExitCrc},
      {0, kExitUserBreak, kExitUserBreak}, {kExitWarning, kExitUserBreak, kExitWarning},
      {0, kExitFatal, kExitFatal},        {kExitWarning, kExitFatal, kExitFatal},
      {kExitUserBreak, kExitFatal, kExitUserBreak}, {kExitCrc, kExitFatal, kExitCrc},
      {kExitFatal, kExitCrc, kExitCrc},   {kExitCreate, kExitCrc, kExitCrc},
      {kExitCrc, kExitCreate, kExitCreate}, {kExitWrite, kExitSuccess, kExitSuccess},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(MergeExitCode(c.current, c.reported), c.result) << c.current << " " << c.reported;
}

// One report goes out before the stop, which proves that the log is working; the single line and
// the count of 1 at the end come from it. Everything after the stop must leave the log, the count
// and the code alone.
TEST(ArchiveSessionTest, AStoppedSessionReportsAndAsksNothing) {
  LogCapture log;
  ScriptedHost host;
  ArchiveSession session(&host);
  session.Report(kTextBadArchive);
  session.SetCode(kExitCrc);
  session.Stop(kExitWrite);
  EXPECT_EQ(session.code, kExitWrite);
  session.Report(kTextBadArchive);
  session.ErrorLine(kTextBadArchive);
  session.Info(kTextExtracting, "x");
  // By the table above a create error replaces a CRC error, so a code that stays put here is due
  // to the stop. The second Stop likewise cannot change the code set by the first.
  session.SetCode(kExitCreate);
  session.Stop(kExitFatal);
  char password[128] = "";
  // An answer is ready, so a refusal with no question counted means that the host was not asked,
  // rather than that it had nothing to say.
  ScriptedRun::passwordAnswers = {"never asked"};
  EXPECT_FALSE(session.AskPassword(password, "x"));
  EXPECT_EQ(ScriptedRun::passwordQuestions, 0);
  EXPECT_FALSE(session.CheckBreak());
  EXPECT_EQ(session.code, kExitWrite);
  EXPECT_EQ(session.errorLines, 1);
  EXPECT_EQ(log.lines, std::vector<std::string>{"E:The archive is either in unknown format or damaged"});
  // The answers are static and this test has no ScriptedRun object of its own, so the unused
  // answer is removed by hand before other tests run.
  ScriptedRun::passwordAnswers.clear();
}

TEST(ArchiveSessionTest, BreakSuppressesReportsButNotErrorLines) {
  LogCapture log;
  ScriptedHost host;
  ArchiveSession session(&host);
  // The request alone does not stop the session: the error line below still gets through, which a
  // stopped session would not allow. The stop comes only with CheckBreak.
  host.breakRequested = true;
  session.Report(kTextCrcFailed, "a");
  session.ErrorLine(kTextWrongPassword, "b");
  session.CountErrorLine();
  EXPECT_EQ(log.lines, std::vector<std::string>{"E:Wrong password for b"});
  // One from ErrorLine and one from CountErrorLine, which counts without logging; the suppressed
  // report is not counted.
  EXPECT_EQ(session.errorLines, 2);
  // The break check of long work stops the run as a user break.
  EXPECT_FALSE(session.CheckBreak());
  EXPECT_TRUE(session.Stopped());
  EXPECT_EQ(session.code, kExitUserBreak);
}

// Two archives with two destinations: one needs a password, the other meets an existing a.txt.
// Each run thus depends on a different part of its session, and anything shared between them would
// show.
class TwoRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    // The options hold only a pointer to the cipher, so it must live until the archive is written.
    AesTestCipher cipher("Passw0rd");
    WriterOptions o;
    o.encryptor = &cipher;
    o.saltSeed = 7;
    ASSERT_TRUE(ArchiveBuilder(NativeName(dir.Sub("locked.vaz")), o).File(u"big.txt", std::string(300000, 'b')).Write());
    ASSERT_TRUE(WriteArchive(NativeName(dir.Sub("plain.vaz")), {{u"a.txt", "new a"}}));
    ASSERT_TRUE(WriteWholeFile(outB.Sub("a.txt"), "old a"));
  }
  TempFolder dir;
  TempFolder outA;
  TempFolder outB;
  LogCapture log;
  ScriptedRun run;
};

// A host whose first progress report runs a whole second extraction.
struct NestingHost : ScriptedHost {
  bool AskPassword(const char*, char* password) override {
    passwordQuestions++;
    StrCopy(password, "Passw0rd");
    return true;
  }
  void Progress(u64, u64) override {
    if (inner == nullptr) return;
    ExtractOptions* options = inner;
    // Cleared before the inner run starts, so later progress reports of the outer run return at
    // once and the extraction is nested only once.
    inner = nullptr;
    ScriptedHost host;
    ExtractionSession session(&host);
    session.skipAll = true;
    innerResult = ExtractAll(*options, session);
    // Copied out here because the session ends with this function.
    innerPassword = session.password;
  }
  ExtractOptions* inner = nullptr;
  ExtractResult innerResult = {};
  std::string innerPassword;
  int passwordQuestions = 0;
};

TEST_F(TwoRuns, AnExtractionRunsInsideAnother) {
  AesTestCipher cipher("Passw0rd");
  ExtractOptions innerOptions;
  // The host keeps a pointer to these options and uses them in the middle of the outer run, so
  // they must outlive it.
  PrepareOptions(innerOptions, dir.Sub("plain.vaz"), outB.Path());
  NestingHost host;
  host.inner = &innerOptions;
  ExtractionSession session(&host);
  ExtractOptions options;
  PrepareOptions(options, dir.Sub("locked.vaz"), outA.Path());
  ExtractResult outer = ExtractAll(options, session);

  // The inner run kept its file (No to all of its own session), asked no
  // password and ended with its own code; the outer one asked its password
  // once and extracted its file.
  EXPECT_EQ(host.innerResult.exitCode, kExitWarning);  // nothing extracted
  EXPECT_FALSE(host.innerResult.fatal);
  EXPECT_EQ(host.innerPassword, "");
  std::string s;
  ASSERT_TRUE(ReadWholeFile(outB.Sub("a.txt"), s));
  EXPECT_EQ(s, "old a");
  // The inner run ended with a warning, so 0 here shows that its code did not reach the outer
  // session.
  EXPECT_EQ(outer.exitCode, 0);
  EXPECT_EQ(outer.files, 1u);
  EXPECT_FALSE(outer.fatal);
  EXPECT_EQ(host.passwordQuestions, 1);
  EXPECT_STREQ(session.password, "Passw0rd");
  ASSERT_TRUE(ReadWholeFile(outA.Sub("big.txt"), s));
  EXPECT_EQ(s.size(), 300000u);
}

// Both sessions exist at once and share the host and the options, so only their own fields can
// make the runs differ. The refusing run goes first and leaves "old a", so the final "new a" must
// come from the second.
TEST_F(TwoRuns, SessionsKeepTheirOwnAnswers) {
  ExtractOptions options;
  PrepareOptions(options, dir.Sub("plain.vaz"), outB.Path());
  ScriptedHost host;
  ExtractionSession yes(&host);
  yes.overwriteAll = true;
  ExtractionSession ask(&host);
  ScriptedRun::replaceAnswers = {kReplaceNo};
  ExtractResult asked = ExtractAll(options, ask);
  EXPECT_EQ(ScriptedRun::replaceAsked.size(), 1u);
  EXPECT_EQ(asked.exitCode, kExitWarning);
  ExtractResult replaced = ExtractAll(options, yes);
  EXPECT_EQ(ScriptedRun::replaceAsked.size(), 1u);  // asked nothing more
  EXPECT_EQ(replaced.exitCode, 0);
  EXPECT_EQ(replaced.files, 1u);
  std::string s;
  ASSERT_TRUE(ReadWholeFile(outB.Sub("a.txt"), s));
  EXPECT_EQ(s, "new a");
}

}  // namespace
