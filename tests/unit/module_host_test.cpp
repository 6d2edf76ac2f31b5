// The module's extraction host against the driver fakes: what it asks the
// dialogs and what their answers become, the log lines it writes (and the
// error count and system error value they keep), the progress it shows, the
// break state, and the exit routine that ends a stopped run.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "archive/exit_code.h"
#include "crypto/wipe.h"
#include "driver/error_state.h"
#include "driver/module_host.h"
#include "driver/sfx_state.h"
#include "platform/last_error.h"
#include "platform/text.h"
#include "support/driver_fakes.h"
#include "ui/text_table.h"

namespace {

std::string Format(int textId, const char* arg) {
  char text[1024];
  FormatText(text, LoadText(textId), arg);
  return text;
}

class ModuleHostTest : public ::testing::Test {
 protected:
  ModuleHost host;
  DriverFakes fakes;
};

TEST_F(ModuleHostTest, QuestionsGoToTheDialogsAndTakeTheirAnswers) {
  fakes.passwordAnswers = {"s3cret", ""};
  fakes.volumeAnswers = {"D:\\b.part2.vaz", ""};
  fakes.renameAnswers = {"new.txt", ""};
  fakes.replaceAnswers = {kReplaceYesAll, kReplaceRename};
  char password[128] = "";
  EXPECT_TRUE(host.AskPassword("a.vaz", password));
  EXPECT_STREQ(password, "s3cret");
  EXPECT_FALSE(host.AskPassword("a.vaz", password));  // Cancel
  char name[kNameSize] = "C:\\a.part2.vaz";
  EXPECT_TRUE(host.AskNextVolume(name));
  EXPECT_STREQ(name, "D:\\b.part2.vaz");
  EXPECT_FALSE(host.AskNextVolume(name));
  char file[kNameSize] = "old.txt";
  ReplaceQuestion question = {file, 0, 5};
  EXPECT_EQ(host.AskReplace(question), kReplaceYesAll);
  EXPECT_EQ(host.AskReplace(question), kReplaceRename);
  EXPECT_EQ(host.AskReplace(question), kReplaceFailed);  // no answer left: as without a dialog
  EXPECT_TRUE(host.AskRename(file));
  EXPECT_STREQ(file, "new.txt");
  EXPECT_FALSE(host.AskRename(file));
  EXPECT_EQ(fakes.calls, (std::vector<std::string>{
                             "askPassword a.vaz", "askPassword a.vaz", "askNextVolume C:\\a.part2.vaz",
                             "askNextVolume D:\\b.part2.vaz", "askReplace old.txt", "askReplace old.txt",
                             "askReplace old.txt", "askRename old.txt", "askRename new.txt"}));
}

// Without the dialogs (no window yet) every question is a Cancel.
TEST_F(ModuleHostTest, WithoutDialogsEveryQuestionIsCancelled) {
  gUi.askPassword = nullptr;
  gUi.askNextVolume = nullptr;
  gUi.askReplace = nullptr;
  gUi.askRename = nullptr;
  gUi.setProgress = nullptr;
  char text[kNameSize] = "x";
  ReplaceQuestion question = {text, 0, 0};
  EXPECT_FALSE(host.AskPassword("a.vaz", text));
  EXPECT_FALSE(host.AskNextVolume(text));
  EXPECT_EQ(host.AskReplace(question), kReplaceFailed);
  EXPECT_FALSE(host.AskRename(text));
  host.Progress(1, 2);
  EXPECT_TRUE(fakes.calls.empty());
}

// The retry question after a failed write shows "Write error in the file %s"
// and keeps the system's error value for the report after it.
TEST_F(ModuleHostTest, RetryAfterAFailedWrite) {
  fakes.retryAnswers = {true, false};
  SetLastErrorValue(112);
  EXPECT_TRUE(host.AskRetryWrite("C:\\d\\big.bin"));
  EXPECT_EQ(GetLastErrorValue(), 112u);
  EXPECT_FALSE(host.AskRetryWrite("C:\\d\\big.bin"));
  EXPECT_FALSE(host.AskRetryWrite("C:\\d\\big.bin"));  // no answer left: Cancel
  const std::string asked = "askRetryWrite " + Format(kTextWriteError, "C:\\d\\big.bin");
  EXPECT_EQ(fakes.calls, (std::vector<std::string>{asked, asked, asked}));
}

TEST_F(ModuleHostTest, LogLinesAndTheErrorCount) {
  gSfx.mainWindow = kStartWindow;
  SetLastErrorValue(5);
  host.Log(false, kTextExtracting, "a.txt");
  host.Log(true, kTextCrcFailed, "b.txt");
  host.Log(true, kTextNoMemory, nullptr);
  // The system's error value survives the line, for the report after it.
  EXPECT_EQ(GetLastErrorValue(), 5u);
  host.Log(true, kTextNone, nullptr);   // counted, not written
  host.Log(false, kTextNone, nullptr);  // nothing
  EXPECT_EQ(fakes.log, (std::vector<std::string>{"I:" + Format(kTextExtracting, "a.txt"),
                                                 "E:" + Format(kTextCrcFailed, "b.txt"),
                                                 std::string("E:") + LoadText(kTextNoMemory)}));
  EXPECT_EQ(gSfx.errorLines, 3);
  // The lines reach the start dialog's log window in the same order; the
  // first one puts the log in the intro's place.
  EXPECT_EQ(fakes.calls, (std::vector<std::string>{"closeIntro", "showItem 103", "clearText",
                                                   "logInfo " + Format(kTextExtracting, "a.txt"),
                                                   "logError " + Format(kTextCrcFailed, "b.txt"),
                                                   std::string("logError ") + LoadText(kTextNoMemory)}));
}

TEST_F(ModuleHostTest, ProgressAsAPercentageAndOneMessage) {
  int pumps = 0;
  fakes.onPump = [&] { pumps++; };
  host.Progress(1, 4);
  host.Progress(u64(3) << 40, u64(4) << 40);
  host.Progress(0, 0);
  host.Idle();
  EXPECT_EQ(fakes.calls, (std::vector<std::string>{"progress 25", "progress 75", "progress 0"}));
  EXPECT_EQ(pumps, 4);
  const struct {
    u64 done, total;
    int percent;
  } cases[] = {
      {0, 0, 0},       {7, 0, 0},        {0, 10, 0},      {5, 10, 50},
      {10, 10, 100},   {11, 10, 100},    {~u64(0), ~u64(0), 100},
      {~u64(0) / 3, ~u64(0), 33},        {u64(1) << 63, ~u64(0), 50},
  };
  for (const auto& c : cases) EXPECT_EQ(Percent(c.done, c.total), c.percent) << c.done << " of " << c.total;
}

TEST_F(ModuleHostTest, BreakStateIsTheModules) {
  EXPECT_FALSE(host.BreakRequested());
  host.RequestBreak();
  EXPECT_TRUE(host.BreakRequested());
  EXPECT_EQ(gSfx.breakState, kStopRequested);
}

// The module's one session: a password typed once serves the whole run; a
// cancelled password is the module's break.
TEST_F(ModuleHostTest, TheSessionAsksThePasswordOnce) {
  fakes.passwordAnswers = {"pw"};
  ExtractionSession& session = ModuleSession();
  char out[128];
  EXPECT_TRUE(session.AskPassword(out, "a.vaz"));
  EXPECT_TRUE(session.AskPassword(out, "a.vaz"));
  EXPECT_STREQ(out, "pw");
  EXPECT_EQ(fakes.Calls("askPassword").size(), 1u);
  EXPECT_EQ(gSfx.breakState, kRunning);
  WipeMemory(session.password, sizeof session.password);
  EXPECT_FALSE(session.AskPassword(out, "a.vaz"));
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(gSfx.breakState, kStopRequested);
}

TEST_F(ModuleHostTest, ArchiveWorkJoinsTheRunsExitCode) {
  SetErrorCode(kExitWarning);
  BeginModuleArchiveWork();
  EXPECT_EQ(gErrorState.code, 0);
  ModuleSession().SetCode(kExitCrc);
  EndModuleArchiveWork();
  EXPECT_EQ(gErrorState.code, kExitCrc);
  // A session without errors leaves the code alone.
  BeginModuleArchiveWork();
  SetErrorCode(kExitWarning);
  EndModuleArchiveWork();
  EXPECT_EQ(gErrorState.code, kExitWarning);
}

// A stopped session ends the process with its code through the exit routine:
// the password is wiped before the Close state runs.
void ShowCloseState() {
  fprintf(stderr, "close state, password %s\n", ModuleSession().password[0] == 0 ? "wiped" : "kept");
}

TEST_F(ModuleHostTest, AStoppedSessionEndsTheProcessWithItsCode) {
  EXPECT_EXIT(
      {
        gErrorHooks.waitBeforeExit = ShowCloseState;
        BeginModuleArchiveWork();
        snprintf(ModuleSession().password, sizeof ModuleSession().password, "%s", "pw");
        ModuleSession().SetCode(kExitWarning);
        ModuleSession().StopOutOfMemory();
        EndModuleArchiveWork();
      },
      ::testing::ExitedWithCode(kExitMemory), "close state, password wiped");
  EXPECT_EXIT(
      {
        gErrorHooks.waitBeforeExit = ShowCloseState;
        BeginModuleArchiveWork();
        ModuleSession().Stop(kExitUserBreak);
        EndModuleArchiveWork();
      },
      ::testing::ExitedWithCode(kExitUserBreak), "close state");
}

}  // namespace
