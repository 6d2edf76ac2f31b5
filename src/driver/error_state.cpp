#include "driver/error_state.h"

#include <stdarg.h>
#include <stdlib.h>

#include "crypto/crc32.h"
#include "crypto/key_derivation.h"
#include "crypto/wipe.h"
#include "driver/module_host.h"
#include "driver/sfx_state.h"
#include "platform/disk_file.h"
#include "platform/last_error.h"
#include "platform/memory.h"
#include "platform/text.h"
#include "ui/text_table.h"

ErrorHooks gErrorHooks;
ErrorState gErrorState;
SfxState gSfx;

void BeginArchiveWork() {
  CrcInit();
  gErrorState.code = 0;
}

void SetErrorCode(int newCode) { gErrorState.code = MergeExitCode(gErrorState.code, newCode); }

void WipeSecrets() {
  WipeKeyCache();
  WipeMemory(ModuleSession().password, sizeof ModuleSession().password);
}

void Exit(int exitCode) {
  SetErrorCode(exitCode);
  DiskFile::CloseAll();
  // No password outlives the run, also when it ends early.
  WipeSecrets();
  if (gErrorHooks.waitBeforeExit != nullptr) gErrorHooks.waitBeforeExit();
  // The argument is passed on, not the recorded code: Exit(2) after a CRC error records 3 but ends
  // with 2.
  if (gErrorHooks.exitProcess != nullptr) gErrorHooks.exitProcess(exitCode);
  exit(exitCode);
}

void AppendLogLine(bool isError, const char* text) {
  if (gErrorHooks.appendLogLine != nullptr) gErrorHooks.appendLogLine(isError, text);
}

void InfoLine(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  FormatTextV(text, format, args);
  va_end(args);
  AppendLogLine(false, text);
}

static void ErrorLineV(const char* format, va_list args) {
  if (format == nullptr) {
    gSfx.errorLines++;
    return;
  }
  if (format[0] == 0) return;
  char text[1024];
  FormatTextV(text, format, args);
  AppendLogLine(true, text);
  gSfx.errorLines++;
}

void ErrorLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  ErrorLineV(format, args);
  va_end(args);
}

static void ReportErrorV(const char* format, va_list args) {
  if (gSfx.breakState != kRunning || format == nullptr || format[0] == 0) return;
  // Saved because formatting and log output may change the system's last error, which callers may
  // still want to read.
  u32 lastError = GetLastErrorValue();
  // Formatted into 4096 bytes, then cut to what a 1024-byte log line holds.
  char text[4096];
  FormatTextV(text, format, args);
  // Passed as an argument, so a percent sign in a file name is not taken as a format.
  ErrorLine("%s", text);
  if (lastError != 0) SetLastErrorValue(lastError);
}

void ReportError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  ReportErrorV(format, args);
  va_end(args);
}

namespace {

[[noreturn]] void MemoryErrorReport() {
  ErrorLine(LoadText(kTextNoMemory));
  Exit(kExitMemory);
}

// Installed before main: every program with the error state reports a lack
// of memory through it.
[[maybe_unused]] const bool kMemoryHandlerInstalled = (gMemoryErrorHandler = MemoryErrorReport, true);

}  // namespace

bool AskRetryWrite(const char* name) {
  // Taken before the text is loaded: finding the text may change it.
  u32 lastError = GetLastErrorValue();
  char text[1280];
  FormatText(text, LoadText(kTextWriteError), name);
  bool retry = gErrorHooks.askRetryWrite != nullptr && gErrorHooks.askRetryWrite(text);
  SetLastErrorValue(lastError);
  return retry;
}
