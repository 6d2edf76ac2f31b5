// The process-wide error state of the module and `vaz`: the exit code with its
// priority rule (archive/exit_code.h), the log output, the memory report and
// the exit routine.
//
// Where the output goes and how the process ends are hooks (gErrorHooks): the
// module writes into its rich edit window and calls ExitProcess; `vaz` prints to
// the console; tests capture lines and replace the exit.
#pragma once

#include "archive/exit_code.h"
#include "platform/base.h"


struct ErrorHooks {
  // The log output itself; null drops the line (no window yet, or gone).
  void (*appendLogLine)(bool isError, const char* text);
  // Run by Exit before the process ends (the start dialog's Close state, the
  // removal of the temporary folder); may be null.
  void (*waitBeforeExit)();
  // The Retry/Cancel question after a failed write; answers true for Retry.
  // Null answers Cancel.
  bool (*askRetryWrite)(const char* text);
  // Ends the process; must not return. Null ends with exit().
  void (*exitProcess)(int code);
};

extern ErrorHooks gErrorHooks;

class ErrorState {
 public:
  int code = 0;
};
extern ErrorState gErrorState;

// Fills the CRC table when needed and sets the code back to 0.
void BeginArchiveWork();
void SetErrorCode(int newCode);
inline int GetErrorCode() { return gErrorState.code; }

// Overwrites the run's password and the derived keys with zeros (the end of
// every run; Exit does it itself).
void WipeSecrets();

// The exit routine: records the code, closes and removes open files, runs the
// waitBeforeExit hook and ends the process with exitCode.
[[noreturn]] void Exit(int exitCode);

void InfoLine(const char* format, ...);
// A null format counts an error line without writing; an empty one does nothing.
void ErrorLine(const char* format, ...);
// Writes an error line unless a break is under way or the format is empty.
void ReportError(const char* format, ...);
void AppendLogLine(bool isError, const char* text);

// The Retry/Cancel question after a failed write to name (the hook of
// gErrorHooks with the write-error text); true for Retry.
bool AskRetryWrite(const char* name);
