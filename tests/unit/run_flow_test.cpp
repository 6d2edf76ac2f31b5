/*
 * Runs the installer's start dialog, license, extraction and finish steps against a fake driver
 * that records requests as text lines. A test puts a script in the archive comment, sets the
 * answers the user or the system would give, then calls the whole module or its steps in order:
 * command line, dialog initialisation, Install or cancel, finish. It then checks the recorded
 * lines, their order and the exit code. The code under test keeps its state in globals such as
 * gSfx and the module session, so each case builds its own DriverFakes before touching them.
 */
#include "driver/module_host.h"
#include "driver/run_flow.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "driver/error_state.h"
#include "driver/sfx_state.h"
#include "support/driver_fakes.h"
#include "ui/text_table.h"

namespace {

// Compared as a whole with the recorded intro, so the leading space, the double spaces and the
// mixed-case closing tags are part of the expected value.
const char kDefaultIntro[] =
    " <ul><li>Press <b>Install</b> button to start extraction.</li><br><br> <li>Use <b>Browse</b> button to select "
    "the destination folder from the folders tree. It can be also entered manually.</lI><br><br> <lI>If the "
    "destination folder does not exist, it will be created automatically before extraction.</lI></ul>";

// One complete recorded line. InstallSequenceRequests compares it for equality inside the full
// call list, so a change to any argument of the extraction request fails there.
const char kExtract[] = "extract X * C:\\Dl\\setup.exe security";

// The script lists its commands in an order unlike the one they run in: Delete stands after
// Presetup and Setup before License, yet the order of phases decides. Only relative positions are
// checked, so other requests may lie between two markers.
TEST(RunFlow, PhaseOrder) {
  DriverFakes fakes;
  fakes.hasComment = true;
  fakes.comment =
      "Path=App\r\n"
      "Title=T\r\n"
      "Presetup=pre.exe\r\n"
      "Delete=old.txt\r\n"
      "Shortcut=D,app.exe\r\n"
      "Setup=setup.exe\r\n"
      "License=Terms\r\n{\r\nL\r\n}\r\n"
      "TempMode\r\n"
      "SavePath\r\n";
  // The script names this file without a folder, while the start marker below expects it with the
  // temporary folder in front.
  fakes.files["pre.exe"] = 0x20;
  fakes.specialFolders[kFolderDesktop] = "C:\\Desk";
  EXPECT_EQ(fakes.RunModule(), 0);
  // Each marker is a request only its phase makes.
  const char* const kMarkers[] = {
      "loadComment",                       // the comment
      "regRead HKCU",                      // phase 0's Path, after phase 7's SavePath
      "caption 0x10 T",                    // phase 0
      "licenseDialog",                     // the license dialog...
      "caption 0x20 Terms",                // ...runs phase 3
      "setItemText 0x10 101 C:\\Temp\\VazSFX0",  // phase 1
      "post 1",                            // automatic start of temporary mode
      "createFolder C:\\Temp\\VazSFX0",    // Install
      "setCurrent C:\\Temp\\VazSFX0",
      "start verb=(null) file=C:\\Temp\\VazSFX0\\pre.exe",  // phase 5
      "scan C:\\Temp\\VazSFX0\\old.txt",   // phase 2
      "extract",                           // extraction
      "specialFolder 16",                  // phase 6
      "endDialog 0x10 1",
      "detachViews",
      "start verb=(null) file=setup.exe",  // phase 4
      "releaseResources",
      "deleteTree C:\\Temp\\VazSFX0",      // the temporary folder
  };
  // Starting at -1 lets the first marker sit at index 0. A marker that is not found has a negative
  // index and fails the comparison, but leaves last alone: after a hit at 5, a missing marker
  // fails and the next one must still come after 5.
  int last = -1;
  for (const char* marker : kMarkers) {
    int at = fakes.IndexOf(marker);
    EXPECT_GT(at, last) << marker;
    if (at >= 0) last = at;
  }
  // One start for Presetup and one for Setup.
  EXPECT_EQ(fakes.Calls("start").size(), 2u);
  EXPECT_EQ(fakes.Calls("loadComment").size(), 1u);
}

TEST(RunFlow, WithoutACommentTheDefaultIntroAndAPlainInstall) {
  DriverFakes fakes;
  EXPECT_EQ(fakes.RunModule(), 0);
  EXPECT_EQ(fakes.Calls("intro"), std::vector<std::string>{std::string("intro ") + kDefaultIntro});
  EXPECT_TRUE(fakes.Calls("licenseDialog").empty());
  EXPECT_TRUE(fakes.Calls("post").empty());  // waits for the user
  // Nothing was sent or posted, so RunModule came back without an extraction and this call stands
  // for the user's press.
  RunInstall(kStartWindow);
  EXPECT_TRUE(fakes.Called("setItemText 0x10 101 C:\\Start"));  // the current folder is proposed
  EXPECT_TRUE(fakes.Called("createPath C:\\Start"));
  EXPECT_TRUE(fakes.Called("setCurrent C:\\Start"));
  EXPECT_TRUE(fakes.Called(kExtract));
  EXPECT_TRUE(fakes.Called("endDialog 0x10 1"));
  EXPECT_TRUE(fakes.Calls("start").empty());
}

// Compares the full list, so an extra request fails as well as a missing one. The folder is
// created and made current before the controls are disabled, and button 1 is enabled again before
// the dialog ends.
TEST(RunFlow, InstallSequenceRequests) {
  DriverFakes fakes;
  InitStartDialog(kStartWindow);
  // Drops the requests of the initialisation, which would otherwise head the list.
  fakes.calls.clear();
  // With error lines counted, Install keeps the log and the leading clearText would be absent.
  gSfx.errorLines = 0;
  RunInstall(kStartWindow);
  EXPECT_EQ(fakes.calls, (std::vector<std::string>{
                             "clearText", "focus 103", "createPath C:\\Start", "setCurrent C:\\Start",
                             "disable 0x10 102", "disable 0x10 101", "disable 0x10 1", kExtract, "enable 0x10 1",
                             "endDialog 0x10 1"}));
  EXPECT_FALSE(gSfx.installing);
}

// Each row crosses a command line with a script and states what the initialisation alone must do.
// A sent Install runs inside InitStartDialog; a posted one waits for RunPosted. TempMode with
// Silent=0 shows how the two combine: the intro is back and the user must press Install, but the
// destination stays disabled.
TEST(RunFlow, SilentModeTable) {
  static const struct {
    const char* commandLine;
    const char* script;
    bool introShown;
    bool license;
    bool destinationDisabled;
    const char* install;  // "send 1", "post 1" or null (the user presses it)
  } kRows[] = {
      {"sfx.exe", "Text=Hi\r\n", true, true, false, nullptr},
      {"sfx.exe /s", "Text=Hi\r\n", false, false, false, "send 1"},
      {"sfx.exe", "Silent=1\r\nText=Hi\r\n", false, false, false, "send 1"},
      {"sfx.exe", "Silent\r\nText=Hi\r\n", false, true, true, "post 1"},
      {"sfx.exe", "Silent=2\r\nText=Hi\r\n", false, true, true, "post 1"},
      {"sfx.exe", "Silent=3\r\nText=Hi\r\n", false, true, false, "post 1"},
      {"sfx.exe", "Silent=9\r\nText=Hi\r\n", false, true, false, "post 1"},
      {"sfx.exe", "TempMode\r\nText=Hi\r\n", false, true, true, "post 1"},
      {"sfx.exe", "TempMode\r\nSilent=0\r\nText=Hi\r\n", true, true, true, nullptr},
      {"sfx.exe", "TempMode\r\nSilent=3\r\nText=Hi\r\n", false, true, true, "post 1"},
  };
  for (const auto& row : kRows) {
    DriverFakes fakes;
    fakes.hasComment = true;
    // Every row gets a license, so a row with license false proves that the mode skips the dialog
    // and not that there was nothing to show.
    fakes.comment = std::string(row.script) + "License\r\n{\r\nTerms\r\n}\r\n";
    // Must come before InitStartDialog, which already acts on the /s switch.
    ParseCommandLine(row.commandLine);
    InitStartDialog(kStartWindow);
    std::string what = std::string(row.commandLine) + " | " + row.script;
    EXPECT_EQ(!fakes.Calls("intro").empty(), row.introShown) << what;
    if (row.introShown) {
      EXPECT_EQ(fakes.Calls("intro").back(), "intro Hi") << what;
    }
    EXPECT_EQ(!fakes.Calls("licenseDialog").empty(), row.license) << what;
    bool sent = fakes.Called("send 1"), posted = fakes.Called("post 1");
    // Disabled by the initialisation, not by the Install sequence.
    int installStart = fakes.IndexOf("createPath");
    // Install disables item 101 too, but after createPath. With Silent=1 the first disable
    // therefore follows createPath and does not count; with plain Silent there is no createPath
    // yet, so it does.
    int disabled = fakes.IndexOf("disable 0x10 101");
    EXPECT_EQ(disabled >= 0 && (installStart < 0 || disabled < installStart), row.destinationDisabled) << what;
    EXPECT_EQ(sent, row.install != nullptr && std::string(row.install) == "send 1") << what;
    EXPECT_EQ(posted, row.install != nullptr && std::string(row.install) == "post 1") << what;
    // A sent Install has run completely before the initialisation returns.
    EXPECT_EQ(fakes.Called(kExtract), sent) << what;
    // Runs the Install that posted rows have queued. Rows with a null install get theirs from the
    // call below, so no row needs both.
    fakes.RunPosted();
    if (row.install == nullptr) RunInstall(kStartWindow);
    EXPECT_EQ(FinishRun(), 0) << what;
    EXPECT_TRUE(fakes.Calls("showWindow").empty()) << what;  // a clean run never forces the window up
  }
}

TEST(RunFlow, CancelBeforeInstall) {
  DriverFakes fakes;
  fakes.hasComment = true;
  fakes.comment = "Setup=setup.exe\r\n";
  ParseCommandLine("sfx.exe");
  InitStartDialog(kStartWindow);
  RequestCancel(kStartWindow);
  EXPECT_TRUE(fakes.Called("endDialog 0x10 0"));
  EXPECT_EQ(FinishRun(), 255);
  EXPECT_TRUE(fakes.Calls("start").empty());
  EXPECT_TRUE(fakes.Calls("extract").empty());
}

// The start dialog still ends with 1 here, as after a successful install; the refusal shows in the
// exit code 255. The TempMode question would appear as a message box, which is how the test sees
// that its phase was not reached.
TEST(RunFlow, LicenseDeclined) {
  DriverFakes fakes;
  fakes.hasComment = true;
  fakes.comment = "License\r\n{\r\nTerms\r\n}\r\nTempMode=Go?\r\nSetup=s.exe\r\n";
  fakes.licenseAnswer = 0;
  EXPECT_EQ(fakes.RunModule(), 255);
  EXPECT_TRUE(fakes.Called("licenseText Terms\r\n"));
  EXPECT_TRUE(fakes.Called("endDialog 0x10 1"));
  EXPECT_TRUE(fakes.Calls("messageBox").empty());  // phase 1 never ran
  EXPECT_TRUE(fakes.Calls("extract").empty());
  EXPECT_TRUE(fakes.Calls("start").empty());
}

TEST(RunFlow, DestinationNotAccessible) {
  DriverFakes fakes;
  fakes.hasComment = true;
  // Silent posts Install, so the run reaches the folder check without a user's press.
  fakes.comment = "Path=Q:\\Nowhere\r\nSilent\r\nSetup=s.exe\r\n";
  fakes.inaccessible = {"Q:\\Nowhere"};
  EXPECT_EQ(fakes.RunModule(), 1);
  EXPECT_EQ(fakes.Calls("messageBox"),
            std::vector<std::string>{"messageBox 0x10 [\"Q:\\Nowhere\"\nfolder is not accessible] [Error] 0x30"});
  EXPECT_EQ(gSfx.errorLines, 1);
  EXPECT_TRUE(fakes.Called("endDialog 0x10 0"));
  EXPECT_TRUE(fakes.Calls("extract").empty());
  EXPECT_TRUE(fakes.Calls("start").empty());  // phase 4 does not run after the error
}

// The error code selects the message text, but the count of error lines is what keeps the dialog
// open and Setup from starting. The last case shows it: code 0 with one counted line still gives
// the general message, and the run finishes with 0.
TEST(RunFlow, ErrorLinesLeadToTheCloseState) {
  static const struct {
    int code;
    int text;
  } kCases[] = {
      {kExitCreate, kTextFilesNotCreated},
      {kExitCrc, kTextFilesCorrupt},
      {kExitFatal, kTextErrorsEncountered},
      {kExitWarning, kTextErrorsEncountered},
      {0, kTextErrorsEncountered},
  };
  for (const auto& c : kCases) {
    DriverFakes fakes;
    fakes.hasComment = true;
    fakes.comment = "Silent=1\r\nSetup=setup.exe\r\nShortcut=D,a.exe\r\n";
    // Has to be set before InitStartDialog, because Silent=1 runs the extraction inside that call.
    fakes.onExtract = [&] {
      if (c.code != 0) {
        ErrorLine("CRC failed in %s", "a.txt");
        SetErrorCode(c.code);
      } else {
        ErrorLine(nullptr);  // counted without a line
      }
    };
    ParseCommandLine("sfx.exe");
    InitStartDialog(kStartWindow);
    EXPECT_TRUE(gSfx.finished) << c.code;
    EXPECT_FALSE(fakes.dialogEnded) << c.code;
    EXPECT_TRUE(fakes.Called("setItemText 0x10 1 Close")) << c.code;
    EXPECT_TRUE(fakes.Called("specialFolder 16")) << c.code;  // phase 6 still runs
    EXPECT_EQ(fakes.Calls("messageBox"),
              std::vector<std::string>{std::string("messageBox 0x10 [") + LoadText(c.text) + "] [Error] 0x30"})
        << c.code;
    if (c.code != 0) {
      EXPECT_TRUE(fakes.Called("logError CRC failed in a.txt")) << c.code;
    }
    // The user presses Close.
    fakes.calls.clear();
    // In the finished state the same button only closes the dialog; an empty call list beforehand
    // proves that nothing is extracted or created again.
    RunInstall(kStartWindow);
    EXPECT_EQ(fakes.calls, std::vector<std::string>{"endDialog 0x10 1"}) << c.code;
    EXPECT_EQ(FinishRun(), c.code) << c.code;
    EXPECT_TRUE(fakes.Calls("start").empty()) << c.code;
  }
}

// The cancel arrives from inside the extraction callback, while Install is still on the stack.
// Both variants finish with 255 and skip Setup; they differ in whether the dialog closes or stops
// at kStopRequested with the log left open.
TEST(RunFlow, CancelDuringInstallation) {
  for (bool withErrors : {false, true}) {
    DriverFakes fakes;
    fakes.hasComment = true;
    fakes.comment = "Setup=setup.exe\r\n";
    fakes.onExtract = [&] {
      if (withErrors) ErrorLine("Cannot create %s", "x");
      RequestCancel(kStartWindow);  // pressed while the extraction takes messages
    };
    ParseCommandLine("sfx.exe");
    InitStartDialog(kStartWindow);
    RunInstall(kStartWindow);
    // Without error lines the dialog closes at once; with them it stays readable.
    EXPECT_EQ(fakes.Called("endDialog 0x10 0"), !withErrors);
    EXPECT_EQ(gSfx.breakState, withErrors ? kStopRequested : kClosing);
    EXPECT_EQ(FinishRun(), 255);
    EXPECT_TRUE(fakes.Calls("start").empty());
  }
}

// The code is set after the initialisation and before Install, and must be gone by the time
// FinishRun returns.
TEST(RunFlow, WarningFromTheCommentDoesNotSurvive) {
  DriverFakes fakes;
  InitStartDialog(kStartWindow);
  SetErrorCode(kExitWarning);
  RunInstall(kStartWindow);
  EXPECT_EQ(FinishRun(), 0);
}

// Stands in for the archive's comment reader: it reports an error line, leaves the buffer as it
// was and returns false.
bool FailingComment(const char*, ByteBuffer&) {
  ReportError("The archive is either in unknown format or damaged");
  return false;
}

TEST(RunFlow, LogLinesWhileReadingTheCommentReplaceTheIntro) {
  DriverFakes fakes;
  gArchive.loadComment = FailingComment;
  InitStartDialog(kStartWindow);
  EXPECT_TRUE(fakes.Calls("intro").empty());
  EXPECT_EQ(fakes.calls, (std::vector<std::string>{"setItemText 0x10 101 C:\\Start", "closeIntro", "showItem 103",
                                                    "clearText",
                                                    "logError The archive is either in unknown format or damaged"}));
  // Install after error lines keeps the log (no clearing).
  fakes.calls.clear();
  RunInstall(kStartWindow);
  EXPECT_EQ(fakes.calls[0], "focus 103");
  EXPECT_TRUE(gSfx.finished);
  // An error line from reading the comment holds the dialog in its finished state but does not by
  // itself make the exit code nonzero.
  EXPECT_EQ(FinishRun(), 0);
}

// Without a comment the outputs stay null and 0. With one, the size leaves out the terminator:
// "Title=x" gives 7, though the text can be read as a C string. The caller owns the buffer and
// releases it with MemFree.
TEST(RunFlow, ReadOwnCommentCopiesTheText) {
  DriverFakes fakes;
  char* text = nullptr;
  int size = 0;
  ReadOwnComment("m.exe", &text, &size);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(size, 0);
  fakes.hasComment = true;
  fakes.comment = "Title=x";
  // A stale code is planted so that the check for 0 below proves a reset.
  SetErrorCode(kExitFatal);
  ReadOwnComment("m.exe", &text, &size);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "Title=x");
  EXPECT_EQ(size, 7);
  EXPECT_EQ(GetErrorCode(), 0);  // archive work begins with a clean code
  MemFree(text);
}

// Covers both ways out, the normal finish and the wait before a fatal exit. The loops read the
// whole array, so bytes beyond the six letters must be zero too.
TEST(RunFlow, PasswordIsWipedAtTheEnd) {
  {
    DriverFakes fakes;
    fakes.RunModule();
    // Set after RunModule, so the FinishRun below has to be what clears it.
    strcpy(ModuleSession().password, "secret");
    FinishRun();
    for (char c : ModuleSession().password) EXPECT_EQ(c, 0);
  }
  {
    DriverFakes fakes;
    strcpy(ModuleSession().password, "secret");
    WaitBeforeExit();
    for (char c : ModuleSession().password) EXPECT_EQ(c, 0);
  }
}

TEST(RunFlow, WaitBeforeExitShowsCloseAndWaits) {
  DriverFakes fakes;
  fakes.hasComment = true;
  fakes.comment = "Silent=1\r\nTempMode\r\n";
  int pumps = 0;
  // The wait lasts as long as messages are pumped without a decision; the third pump cancels, so a
  // count of exactly 3 shows that it neither gave up early nor went on after the cancel.
  fakes.onPump = [&] {
    if (++pumps == 3) RequestCancel(kStartWindow);  // the user closes the window
  };
  fakes.onExtract = [&] {
    // A fatal error in the middle of the extraction: the exit routine's wait.
    WaitBeforeExit();
  };
  ParseCommandLine("sfx.exe");
  InitStartDialog(kStartWindow);
  EXPECT_EQ(pumps, 3);
  EXPECT_TRUE(gSfx.fatalExit);
  int close = fakes.IndexOf("setItemText 0x10 1 Close");
  int show = fakes.IndexOf("showWindow 0x10");
  int end = fakes.IndexOf("endDialog 0x10 0");
  int removed = fakes.IndexOf("deleteTree C:\\Temp\\VazSFX0");
  // A request that was not made has a negative index. As the chain must rise, testing close alone
  // against 0 covers the other three.
  EXPECT_TRUE(close >= 0 && close < show && show < end && end < removed) << close << show << end << removed;
}

// With no script to show, the exit routine sends Install to itself in place of waiting for the
// user, so a single pump counts as a failure.
TEST(RunFlow, WaitBeforeExitWithoutACommentEndsTheDialogByItself) {
  DriverFakes fakes;
  fakes.onPump = [] { FAIL() << "no wait expected"; };
  InitStartDialog(kStartWindow);
  WaitBeforeExit();
  EXPECT_TRUE(fakes.Called("send 1"));
  EXPECT_TRUE(fakes.Called("endDialog 0x10 1"));
  EXPECT_EQ(gSfx.breakState, kClosing);
  // After the dialog has gone nothing waits.
  DriverFakes later;
  later.onPump = [] { FAIL() << "no window to wait for"; };
  WaitBeforeExit();
  EXPECT_TRUE(later.calls.empty());
}

TEST(RunFlow, RetryQuestionAfterAWriteFailure) {
  DriverFakes fakes;
  // No dialog is initialised in this test, so the owner window that the message box reports as
  // 0x10 is set by hand.
  gSfx.errorOwner = kStartWindow;
  // Used up in order: the first question gets Retry and yields true, the second gets another
  // answer and yields false.
  fakes.boxAnswers = {kAnswerRetry, 2};
  EXPECT_TRUE(AskRetryWriteBox("Write error"));
  EXPECT_FALSE(AskRetryWriteBox("Write error"));
  EXPECT_EQ(fakes.Calls("messageBox")[0], "messageBox 0x10 [Write error] [Error] 0x35");
}

// Without a license dialog (none in the build, or one the system could not
// create) a License counts as declined; a script without one runs on.
TEST(RunFlow, NoLicenseDialogMeansNoLicenseAccepted) {
  // Silent=3 posts Install, so the runs without a license extract unaided and give 0, while those
  // with one stop at 255 before extraction. Both ways of lacking the dialog must behave alike.
  for (bool dialogFails : {false, true}) {
    for (bool withLicense : {false, true}) {
      DriverFakes fakes;
      if (dialogFails)
        fakes.licenseAnswer = -1;
      else
        gDialog.runLicenseDialog = nullptr;
      fakes.hasComment = true;
      fakes.comment = withLicense ? "Silent=3\r\nLicense\r\n{\r\nTerms\r\n}\r\n" : "Silent=3\r\n";
      EXPECT_EQ(fakes.RunModule(), withLicense ? 255 : 0) << dialogFails << withLicense;
      EXPECT_EQ(fakes.Calls("extract").size(), withLicense ? 0u : 1u) << dialogFails << withLicense;
      // The license text must not stay behind after the run, whether or not a dialog could show
      // it.
      EXPECT_EQ(gSfx.licenseText, nullptr);
    }
  }
}

#ifndef _WIN32
// The parent of a death test sees only the child's stderr and exit status, so the recorded calls
// are printed for its pattern to match. _exit does not flush stdio, hence the explicit flush.
void PrintCallsAndExit(int code) {
  for (const auto& c : gFakes->calls) fprintf(stderr, "%s\n", c.c_str());
  fflush(stderr);
  _exit(code);
}

TEST(RunFlowDeathTest, FatalErrorEndsThroughTheExitRoutine) {
  // This style starts the test program afresh for the child and runs the test up to the death
  // statement, which avoids forking with other threads alive.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        DriverFakes fakes;
        fakes.hasComment = true;
        fakes.comment = "Silent=1\r\nSetup=setup.exe\r\n";
        BeginProcess("sfx.exe", "C:\\Dl\\setup.exe");
        gErrorHooks.appendLogLine = LogToStartDialog;
        gErrorHooks.exitProcess = PrintCallsAndExit;
        fakes.onPump = [] { RunInstall(kStartWindow); };  // the user presses Close
        // A read error stops the run's session; the module ends the process.
        fakes.onExtract = [] {
          // Report writes the line the pattern looks for first; Stop then leads through the wait,
          // where onPump presses Close, to the exitProcess hook with code 2.
          ModuleSession().Report(kTextReadError, "a.bin");
          ModuleSession().Stop(kExitFatal);
        };
        InitStartDialog(kStartWindow);
      },
      ::testing::ExitedWithCode(2), "logError Read error in the file a.bin\n.*setItemText 0x10 1 Close\n.*endDialog");
}
#endif

}  // namespace
