#include "driver/error_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/sfx_state.h"
#include "platform/memory.h"
#include "support/platform_fixtures.h"

namespace {

// A later code normally wins: 9 then 3 gives 3. In these cases 1 and 255 count only over 0, and 2
// replaces 1 but not 3.
TEST(ErrorState, PriorityRules) {
  static const struct {
    int first, second, expect;
  } kCases[] = {
      {1, 2, 2}, {2, 1, 2}, {3, 2, 3}, {9, 3, 3}, {255, 1, 255}, {1, 255, 1}, {255, 8, 8},
      {0, 255, 255}, {5, 9, 9}, {2, 255, 2}, {6, 1, 6},
  };
  for (const auto& c : kCases) {
    BeginArchiveWork();
    if (c.first != 0) SetErrorCode(c.first);
    SetErrorCode(c.second);
    EXPECT_EQ(GetErrorCode(), c.expect) << c.first << " then " << c.second;
  }
}

TEST(ErrorState, LinesAndCounting) {
  LogCapture log;
  int before = gSfx.errorLines;
  ErrorLine(nullptr);
  // A null text is counted without being logged; an empty one is neither.
  EXPECT_EQ(gSfx.errorLines, before + 1);
  EXPECT_TRUE(log.lines.empty());
  ErrorLine("");
  EXPECT_EQ(gSfx.errorLines, before + 1);
  ErrorLine("CRC failed in %s", "a.txt");
  InfoLine("Extracting %s", "b.txt");
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[0], "E:CRC failed in a.txt");
  EXPECT_EQ(log.lines[1], "I:Extracting b.txt");
  EXPECT_EQ(gSfx.errorLines, before + 2);
}

TEST(ErrorState, ReportErrorQuietDuringBreakAndForEmptyText) {
  LogCapture log;
  gSfx.breakState = kStopRequested;
  ReportError("Cannot open %s", "x");
  gSfx.breakState = kRunning;
  ReportError("");
  EXPECT_TRUE(log.lines.empty());
  ReportError("Cannot open %s", "x");
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "E:Cannot open x");
}

TEST(ErrorState, LongLinesAreCut) {
  LogCapture log;
  std::string longName(3000, 'n');
  ReportError("Cannot open %s", longName.c_str());
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].size(), 2u + 1023u);
}

#ifndef _WIN32
TEST(ErrorStateDeathTest, FatalReportsEndWithTheirCodes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(MemoryErrorExit(), ::testing::ExitedWithCode(8), "");
  EXPECT_EXIT(Exit(255), ::testing::ExitedWithCode(255), "");
}
#endif

}  // namespace
