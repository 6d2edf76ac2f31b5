/*
 * Checks how ParseCommandLine splits the program name from the argument tail and decides on silent
 * mode, and how BeginProcess builds on that parse. The results land in the global gSfx, so the
 * parsing tests call ResetDriverState before each parse and again at their end. The last test runs
 * under DriverFakes, which records driver calls as text.
 */
#include <gtest/gtest.h>

#include <string>

#include "driver/run_flow.h"
#include "driver/sfx_state.h"
#include "support/driver_fakes.h"

namespace {

// The tail keeps its leading space. A dash inside a word is no switch, so x-s fails where a/s
// passes, and a further letter after the s spoils either form.
TEST(CommandLine, TailAndSilentSwitch) {
  static const struct {
    const char* line;
    const char* tail;
    bool silent;
  } kCases[] = {
      {"sfx.exe /s", " /s", true},
      {"sfx.exe -s", " -s", true},
      {"\"C:\\My Files\\sfx.exe\" /S", " /S", true},
      {"sfx.exe /sa", " /sa", false},
      {"sfx.exe /d=\"a /s\"", " /d=\"a /s\"", false},
      {"sfx.exe x-s", " x-s", false},
      {"sfx.exe/s", "/s", true},
      {"sfx.exe   ", "", false},
      {"sfx.exe", "", false},
      {"\"sfx.exe /s", "", false},  // no closing quote: no tail at all
      {"\"sfx.exe\"", "", false},
      {"sfx.exe /x /S", " /x /S", true},
      {"sfx.exe a/s", " a/s", true},    // a '/' counts anywhere
      {"sfx.exe -S -q", " -S -q", true},
      {"sfx.exe -sq", " -sq", false},
      {"sfx.exe \"x\" /s", " \"x\" /s", true},  // after the closing quote
      {"sfx.exe \"x /s", " \"x /s", false},     // an open quote hides the rest
  };
  for (const auto& c : kCases) {
    ResetDriverState();
    ParseCommandLine(c.line);
    EXPECT_STREQ(gSfx.argumentTail, c.tail) << c.line;
    EXPECT_EQ(gSfx.silentSwitch, c.silent) << c.line;
    EXPECT_EQ(gSfx.silentMode, c.silent ? 1 : 0) << c.line;
  }
  ResetDriverState();
}

TEST(CommandLine, LongTailIsCut) {
  ResetDriverState();
  std::string line = "sfx.exe " + std::string(3000, 'x');
  ParseCommandLine(line.c_str());
  // The space belongs to the tail, so 1 + 1022 = 1023 characters remain.
  EXPECT_EQ(std::string(gSfx.argumentTail), " " + std::string(1022, 'x'));
  ResetDriverState();
}

TEST(CommandLine, BeginProcessPublishesTheModulePath) {
  DriverFakes fakes;
  BeginProcess("\"C:\\Dl\\setup.exe\" /s", "C:\\Dl\\setup.exe");
  EXPECT_STREQ(gSfx.modulePath, "C:\\Dl\\setup.exe");
  EXPECT_TRUE(fakes.Called("setEnv sfxname=C:\\Dl\\setup.exe"));
  EXPECT_EQ(gSfx.silentMode, 1);
  EXPECT_EQ(gErrorHooks.waitBeforeExit, &WaitBeforeExit);
}

}  // namespace
