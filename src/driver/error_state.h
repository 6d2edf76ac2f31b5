// The process-wide error state: the exit code and its priority rules, the log
// output, the fixed reports for file and memory failures, and the exit routine.
//
// Where the output goes and how the process ends are hooks (gErrorHooks): the
// module writes into its rich edit window and calls ExitProcess; `vaz` prints to
// the console; tests capture lines and replace the exit.
#pragma once

#include "platform/base.h"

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

void ReportOpenError(const char* name);
void ReportCreateError(const char* name);
void ReportReadError(const char* name);
void ReportWriteError(const char* name);
[[noreturn]] void CloseErrorExit(const char* name);
[[noreturn]] void ReadErrorExit(const char* name);
[[noreturn]] void WriteErrorExit(const char* name);
[[noreturn]] void SeekErrorExit(const char* name);
// MemoryErrorExit() is declared in platform/memory.h.
bool AskRetryRead(const char* name);
bool AskRetryWrite(const char* name);
