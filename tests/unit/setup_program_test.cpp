/*
 * Checks how a Setup or Presetup command is split into file and parameters, started, waited for
 * and retried. The first test calls SplitProgramCommand directly; the others go through
 * LaunchSetupProgram and read the requests that the fakes recorded. Besides the command, the
 * launch depends on gSfx: the argument tail, temporary mode and the main window, which the tests
 * set after the fakes exist and before the launch.
 */
#include "driver/setup_program.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/sfx_state.h"
#include "support/driver_fakes.h"

namespace {

// An unquoted name ends at a blank, which is dropped, or at a slash, which stays with the
// parameters: "setup.exe/s" gives "/s". Only one blank is dropped, so two leave " two". After a
// closing quote everything is kept, blank included. A slash at the very start doesn't split.
TEST(SetupProgram, SplittingRules) {
  static const struct {
    const char* command;
    const char* file;
    // Null and empty differ: a closing quote at the end of the command gives "", a missing one
    // gives null.
    const char* parameters;  // null: none
    // The name for a second attempt; a quoted command keeps its opening quote here but loses the
    // closing one.
    const char* retry;
  } kCases[] = {
      {"setup.exe", "setup.exe", nullptr, "setup.exe"},
      {"setup.exe -q", "setup.exe", "-q", "setup.exe"},
      {"\"C:\\My App\\setup.exe\" /x", "C:\\My App\\setup.exe", " /x", "\"C:\\My App\\setup.exe"},
      {"\"C:\\My App\\setup.exe\"", "C:\\My App\\setup.exe", "", "\"C:\\My App\\setup.exe"},
      {"\"C:\\My App\\setup.exe", "C:\\My App\\setup.exe", nullptr, "\"C:\\My App\\setup.exe"},
      {"setup.exe/s", "setup.exe", "/s", "setup.exe"},
      {"setup.exe/s /q", "setup.exe", "/s /q", "setup.exe"},
      {"C:\\a\\setup.exe  two", "C:\\a\\setup.exe", " two", "C:\\a\\setup.exe"},
      {"\"a b\"/x", "a b", "/x", "\"a b"},
      {"/x", "/x", nullptr, "/x"},
      {"", "", nullptr, ""},
  };
  for (const auto& c : kCases) {
    // Splitting writes into the command, so each row needs its own writable copy.
    char command[kLineSize];
    strcpy(command, c.command);
    ProgramCommand program;
    SplitProgramCommand(command, program);
    EXPECT_STREQ(program.file, c.file) << c.command;
    if (c.parameters == nullptr)
      EXPECT_EQ(program.parameters, nullptr) << c.command;
    else
      EXPECT_STREQ(program.parameters, c.parameters) << c.command;
    EXPECT_STREQ(program.retryFile, c.retry) << c.command;
  }
}

struct Launch {
  DriverFakes fakes;
  Launch() { fakes.currentFolder = "C:\\Dest"; }
  // Copies the command because the launch cuts it up in place; the text must be shorter than
  // kLineSize.
  void Run(const char* command, bool presetup) {
    char buffer[kLineSize];
    strcpy(buffer, command);
    LaunchSetupProgram(buffer, presetup);
  }
};

// The tail is joined to the command before splitting, so " /s" and "/s" both end up as the
// parameter "/s", once through the blank and once through the slash. A file found in the current
// folder is started by its full name, any other under the name as written. An INF file gets the
// verb Install.
TEST(SetupProgram, TailVerbAndFullName) {
  static const struct {
    const char* command;
    const char* tail;
    bool exists;
    const char* start;
  } kCases[] = {
      {"setup.exe", " /s", true, "start verb=(null) file=C:\\Dest\\setup.exe params=/s mask=0x5C0"},
      {"setup.exe", "/s", true, "start verb=(null) file=C:\\Dest\\setup.exe params=/s mask=0x5C0"},
      {"setup.exe -q", "", false, "start verb=(null) file=setup.exe params=-q mask=0x5C0"},
      {"install.INF", "", true, "start verb=Install file=C:\\Dest\\install.INF params=(null) mask=0x5C0"},
      {"notepad readme.txt", "", false, "start verb=(null) file=notepad params=readme.txt mask=0x5C0"},
  };
  for (const auto& c : kCases) {
    Launch l;
    strcpy(gSfx.argumentTail, c.tail);
    if (c.exists) {
      l.fakes.files["setup.exe"] = 0x20;
      l.fakes.files["install.INF"] = 0x20;
    }
    l.Run(c.command, false);
    ASSERT_EQ(l.fakes.Calls("start"), std::vector<std::string>{c.start}) << c.command;
  }
}

// Presetup and temporary mode wait for the program; a plain Setup doesn't. Programs ending in exe,
// in either letter case, get no pause. For other files Presetup's 200 wins over the 7000 of
// temporary mode.
TEST(SetupProgram, WaitsPausesAndHidesTheDialog) {
  static const struct {
    const char* command;
    bool presetup, tempMode;
    bool waits;
    const char* pause;  // null: none
  } kCases[] = {
      {"readme.txt", false, false, false, "sleep 1000"},
      {"readme.txt", false, true, true, "sleep 7000"},
      {"readme.txt", true, false, true, "sleep 200"},
      {"readme.txt", true, true, true, "sleep 200"},
      {"app.exe", false, false, false, nullptr},
      {"app.EXE", false, true, true, nullptr},
      {"app.exe", true, false, true, nullptr},
  };
  for (const auto& c : kCases) {
    Launch l;
    l.fakes.files["readme.txt"] = 0x20;
    l.fakes.files["app.exe"] = 0x20;
    l.fakes.files["app.EXE"] = 0x20;
    // Two waits time out, each followed by discarding a message, and the third succeeds; this
    // gives the three waitProcess lines expected below.
    l.fakes.waitTimeouts = 2;
    gSfx.tempMode = c.tempMode;
    gSfx.mainWindow = kStartWindow;
    l.Run(c.command, c.presetup);
    // Keeps only the requests made after the start.
    std::vector<std::string> after(l.fakes.calls.begin() + l.fakes.IndexOf("start") + 1, l.fakes.calls.end());
    std::vector<std::string> expect;
    if (c.waits)
      expect = {"hideWindow 0x10",  "waitIdle 2000",      "waitProcess 100", "discardMessage",
                "waitProcess 100", "discardMessage",     "waitProcess 100", "showWindow 0x10"};
    expect.push_back("closeProcess");
    if (c.pause != nullptr) expect.push_back(c.pause);
    EXPECT_EQ(after, expect) << c.command << " presetup " << c.presetup << " temp " << c.tempMode;
  }
}

// A window that was already hidden must not be shown after the wait, or a silent run would
// suddenly display it.
TEST(SetupProgram, HiddenWindowStaysHiddenAndNoWindowIsFine) {
  Launch l;
  l.fakes.files["a.exe"] = 0x20;
  gSfx.mainWindow = kStartWindow;
  l.fakes.windowVisible = false;
  l.Run("a.exe", true);
  EXPECT_TRUE(l.fakes.Calls("hideWindow").empty());
  EXPECT_TRUE(l.fakes.Calls("showWindow").empty());
  gSfx.mainWindow = nullptr;  // phase 4: the dialog is gone
  // Makes this launch wait as well; otherwise hideWindow would be absent with or without a window.
  gSfx.tempMode = true;
  l.fakes.windowVisible = true;
  l.Run("a.exe", false);
  EXPECT_TRUE(l.fakes.Calls("hideWindow").empty());
}

// "prep" counts as existing because prep.exe does, yet it is started under the name as written.
TEST(SetupProgram, PresetupOnlyWhenTheFileExists) {
  {
    Launch l;
    l.fakes.files["prep.exe"] = 0x20;
    l.Run("prep", true);
    EXPECT_EQ(l.fakes.Calls("start"), std::vector<std::string>{"start verb=(null) file=prep params=(null) mask=0x5C0"});
  }
  {
    Launch l;
    l.Run("prep /x", true);
    EXPECT_TRUE(l.fakes.Calls("start").empty());
  }
  {
    // A Setup program is started anyway: the shell may find it.
    Launch l;
    l.Run("prep /x", false);
    EXPECT_EQ(l.fakes.Calls("start").size(), 1u);
  }
}

TEST(SetupProgram, RetryWithTheShellsOwnDialogs) {
  {
    Launch l;
    // Results are used up in order: the first start fails, the second succeeds. The second uses
    // the retry name, the same parameters and a mask without the bit 0x400.
    l.fakes.startResults = {false, true};
    l.fakes.files["C:\\My App\\setup.exe"] = 0x20;
    l.Run("\"C:\\My App\\setup.exe\" /x", false);
    EXPECT_EQ(l.fakes.Calls("start"),
              (std::vector<std::string>{"start verb=(null) file=C:\\My App\\setup.exe params= /x mask=0x5C0",
                                        "start verb=(null) file=\"C:\\My App\\setup.exe params= /x mask=0x1C0"}));
    EXPECT_TRUE(l.fakes.Called("closeProcess"));
  }
  {
    Launch l;
    l.fakes.startResults = {false, false};
    l.Run("missing.txt", false);
    EXPECT_EQ(l.fakes.Calls("start").size(), 2u);
    EXPECT_EQ(l.fakes.calls.back().compare(0, 5, "start"), 0);  // no wait, no pause
  }
}

// The command has 3506 characters and the tail 901, together 4407, which is more than the line
// buffer takes. The joined text must be cut at the end of the buffer and still be started.
TEST(SetupProgram, LongCommandWithTailIsCut) {
  Launch l;
  std::string tail(900, 't');
  strcpy(gSfx.argumentTail, (" " + tail).c_str());
  std::string command = "x.exe " + std::string(3500, 'c');
  char buffer[kLineSize];
  strcpy(buffer, command.c_str());
  LaunchSetupProgram(buffer, false);
  auto starts = l.fakes.Calls("start");
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(strlen(buffer), 5u);  // cut at the blank after the name
  // The parameters begin at index 6, behind the zeroed blank at 5, and fill the buffer up to its
  // last byte, which holds the terminator.
  EXPECT_EQ(strlen(buffer + 6), size_t(kLineSize - 1 - 6));
}

}  // namespace
