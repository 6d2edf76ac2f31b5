/*
 * Keeps one exit code and one count of error lines for the run, passes log text to the hooks and
 * ends the process. A report formats its text and hands it to ErrorLine, which writes and counts
 * it; the exits for close, read and write failures report first and then call Exit. Exit closes
 * the files and wipes the secrets before its wait hook, because that wait can last until the user
 * answers.
 */
#include "driver/error_state.h"

#include <stdarg.h>
#include <stdlib.h>

#include "crypto/crc32.h"
#include "crypto/key_derivation.h"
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

// Warning and user break count only over 0, a fatal error also over a warning; other codes, 0
// included, overwrite. After kExitCrc (3), kExitFatal (2) changes nothing, but kExitWrite (5)
// replaces the 3.
void SetErrorCode(int newCode) {
  int& code = gErrorState.code;
  switch (newCode) {
    case kExitWarning:
    case kExitUserBreak:
      if (code == 0) code = newCode;
      break;
    case kExitFatal:
      if (code == 0 || code == kExitWarning) code = newCode;
      break;
    default:
      code = newCode;
      break;
  }
}

void WipeSecrets() {
  WipeKeyCache();
  // Volatile keeps the compiler from dropping these stores as dead.
  volatile char* p = gSfx.password;
  for (size_t i = 0; i < sizeof gSfx.password; i++) p[i] = 0;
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

void ReportOpenError(const char* name) { ReportError(LoadText(kTextCannotOpen), name); }
void ReportCreateError(const char* name) { ReportError(LoadText(kTextCannotCreate), name); }
void ReportReadError(const char* name) { ReportError(LoadText(kTextReadError), name); }
void ReportWriteError(const char* name) { ReportError(LoadText(kTextWriteError), name); }

void CloseErrorExit(const char* name) {
  ReportError(LoadText(kTextCloseError), name);
  Exit(kExitFatal);
}

void ReadErrorExit(const char* name) {
  ReportReadError(name);
  Exit(kExitFatal);
}

void WriteErrorExit(const char* name) {
  ReportWriteError(name);
  Exit(kExitWrite);
}

void SeekErrorExit(const char*) { Exit(kExitFatal); }

void MemoryErrorExit() {
  // ErrorLine is called directly, so this line appears even while a break is under way, when
  // ReportError would stay silent.
  ErrorLine(LoadText(kTextNoMemory));
  Exit(kExitMemory);
}

bool AskRetryRead(const char*) { return false; }

bool AskRetryWrite(const char* name) {
  char text[1280];
  FormatText(text, LoadText(kTextWriteError), name);
  u32 lastError = GetLastErrorValue();
  bool retry = gErrorHooks.askRetryWrite != nullptr && gErrorHooks.askRetryWrite(text);
  SetLastErrorValue(lastError);
  return retry;
}
