// The exit codes of a run and the rule that decides which of two wins.
#pragma once

enum ExitCode {
  kExitSuccess = 0,
  kExitWarning = 1,
  kExitFatal = 2,
  kExitCrc = 3,
  kExitWrite = 5,
  kExitOpen = 6,
  kExitMemory = 8,
  kExitCreate = 9,
  kExitUserBreak = 255,
};

// The code a run has after newCode is reported while it had current: a
// warning or a user break only replaces success, a fatal error replaces
// success or a warning, and every other code replaces whatever was there.
constexpr int MergeExitCode(int current, int newCode) {
  return newCode == kExitWarning || newCode == kExitUserBreak ? (current == 0 ? newCode : current)
         : newCode == kExitFatal ? (current == 0 || current == kExitWarning ? newCode : current)
                                 : newCode;
}
