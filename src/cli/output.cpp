/*
 * Carries the program's messages to the two output streams. Say and Warn format through Line,
 * which clears the progress line, builds the whole text with its line feed and passes it to
 * WriteText in one piece. The switches collected in gOutput decide whether Say prints and on which
 * stream, while Warn ignores them.
 */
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

void WriteText(FILE* out, const char* text, size_t size) {
#ifdef _WIN32
  // Whether each stream is a console: unknown (0), yes (1), no (2).
  static int console[2] = {0, 0};
  const int which = out == stderr ? 1 : 0;
  HANDLE h = GetStdHandle(which == 1 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  if ((out == stdout || out == stderr) && console[which] == 0) {
    DWORD mode = 0;
    console[which] = h != INVALID_HANDLE_VALUE && h != nullptr && GetConsoleMode(h, &mode) != 0 ? 1 : 2;
  }
  // MultiByteToWideChar takes int lengths, hence the upper limit. One wide unit per byte is always
  // enough room, since UTF-8 never needs fewer bytes than UTF-16 needs units. If a step fails, the
  // bytes go out through fwrite below.
  if ((out == stdout || out == stderr) && console[which] == 1 && size > 0 && size < 0x10000000) {
    std::wstring wide(size, L'\0');
    int n = MultiByteToWideChar(CP_UTF8, 0, text, int(size), &wide[0], int(size));
    DWORD written = 0;
    // Text still in the stream's buffer has to appear before what bypasses that buffer.
    fflush(out);
    if (n > 0 && WriteConsoleW(h, wide.data(), DWORD(n), &written, nullptr)) return;
  }
#endif
  fwrite(text, 1, size, out);
  fflush(out);
}

namespace {

void Line(FILE* out, const char* format, va_list args) {
  gProgress.Clear();
  va_list again;
  // The first vsnprintf uses up args, so a second pass needs its own copy.
  va_copy(again, args);
  char small[512];
  int n = vsnprintf(small, sizeof small, format, args);
  if (n < 0) {
    va_end(again);
    return;
  }
  std::string text;
  // n does not count the closing zero: 511 characters fit in small, while 512 need a second pass
  // into 513 bytes.
  if (size_t(n) < sizeof small) {
    text.assign(small, size_t(n));
  } else {
    text.resize(size_t(n) + 1);
    vsnprintf(&text[0], text.size(), format, again);
    text.resize(size_t(n));
  }
  va_end(again);
  text += '\n';
  WriteText(out, text.data(), text.size());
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
  // The text goes in as an argument, because a percent sign in a file name would otherwise be read
  // as a format.
  if (isError)
    Warn("%s", text.c_str());
  else
    Say("%s", text.c_str());
}

void ApplyOutputSwitches(const CliArgs& a) {
  // Switches are only ever turned on here, so a setting made earlier survives.
  gOutput.quiet = gOutput.quiet || a.quiet;
  gOutput.verbose = gOutput.verbose || a.verbose;
  if (a.quiet || a.noProgress) gProgress.Disable();
}
