#include "cli/output.h"

#include <stdio.h>
#include <string.h>

#include <string>

#include "cli/archive_check.h"
#include "cli/cli_args.h"
#include "cli/progress_meter.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

OutputSettings gOutput;

#ifdef _WIN32
static bool IsConsole(DWORD which) {
  DWORD mode = 0;
  HANDLE h = GetStdHandle(which);
  return h != INVALID_HANDLE_VALUE && h != nullptr && GetConsoleMode(h, &mode) != 0;
}
bool StdinIsTerminal() { return IsConsole(STD_INPUT_HANDLE); }
bool StderrIsTerminal() { return IsConsole(STD_ERROR_HANDLE); }
#else
bool StdinIsTerminal() { return isatty(STDIN_FILENO) != 0; }
bool StderrIsTerminal() { return isatty(STDERR_FILENO) != 0; }
#endif

namespace {

void Line(FILE* out, const char* format, va_list args) {
  gProgress.Clear();
  vfprintf(out, format, args);
  fputc('\n', out);
  fflush(out);
}

}  // namespace

void Say(const char* format, ...) {
  if (gOutput.quiet) return;
  va_list args;
  va_start(args, format);
  Line(gOutput.dataOnStdout ? stderr : stdout, format, args);
  va_end(args);
}

void Warn(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Line(stderr, format, args);
  va_end(args);
}

void SayLogLine(bool isError, const char* utf8) {
  std::string text = WithEntryNames(utf8);
#ifndef _WIN32
  for (char& c : text)
    if (c == '\\') c = '/';
#endif
  if (isError)
    Warn("%s", text.c_str());
  else
    Say("%s", text.c_str());
}

void ApplyOutputSwitches(const CliArgs& a) {
  gOutput.quiet = gOutput.quiet || a.quiet;
  gOutput.verbose = gOutput.verbose || a.verbose;
  if (a.quiet || a.noProgress) gProgress.Disable();
}
