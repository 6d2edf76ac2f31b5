/*
 * Ties the module's hooks for messages, exit, passwords and next volumes to a terminal, and
 * converts text between UTF-8 and the wide and ANSI forms the module uses. InstallConsole has to
 * run before the module reports or asks anything, since it sets those hooks. Prompts go to stderr,
 * which keeps them out of redirected normal output, and a question fails at once when stdin is not
 * a terminal. Typed names pass through ToSystemName on the way in, and ANSI texts through
 * AnsiToConsole on the way out.
 */
#include "cli/console.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "driver/error_state.h"
#include "platform/text.h"
#include "ui/text_table.h"
#include "ui/user_interface.h"

#ifdef _WIN32
#include <windows.h>
#include <io.h>
#include <shellapi.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <termios.h>
#include <unistd.h>
#endif

namespace {

void PrintLine(bool isError, const char* text) {
  std::string line = AnsiToConsole(text);
  FILE* out = isError ? stderr : stdout;
  fprintf(out, "%s\n", line.c_str());
  // Flushing after each line keeps stdout and stderr in order when both go to the same place.
  fflush(out);
}

// exit does not unwind the stack, so the destructors of local objects in the callers do not run.
[[noreturn]] void EndProcess(int code) {
  fflush(stdout);
  fflush(stderr);
  exit(code);
}

bool ReadLine(std::string* line, bool echo) {
  if (!isatty(fileno(stdin))) return false;
#ifndef _WIN32
  termios saved;
  bool restore = false;
  if (!echo && tcgetattr(fileno(stdin), &saved) == 0) {
    termios quiet = saved;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    // restore becomes true only after the settings were saved and changed, so unset data is not
    // written back.
    restore = tcsetattr(fileno(stdin), TCSANOW, &quiet) == 0;
  }
#else
  (void)echo;
#endif
  char buffer[1024];
  bool ok = fgets(buffer, sizeof buffer, stdin) != nullptr;
#ifndef _WIN32
  // Comes before the test of ok, so that end of input also gets the echo back. The user's Enter
  // was not shown, hence the line feed.
  if (restore) {
    tcsetattr(fileno(stdin), TCSANOW, &saved);
    fputc('\n', stderr);
  }
#endif
  if (!ok) return false;
  buffer[strcspn(buffer, "\r\n")] = 0;
  *line = buffer;
  return true;
}

// The password buffer needs at least 128 bytes: up to 127 are copied and the last one is set to
// zero.
bool AskPasswordOnConsole(const char* name, char* password) {
  if (!isatty(fileno(stdin))) {
    fprintf(stderr, "%s needs a password (-p)\n", AnsiToConsole(name).c_str());
    return false;
  }
  fprintf(stderr, "Password for %s: ", AnsiToConsole(name).c_str());
  fflush(stderr);
  std::string line;
  if (!ReadLine(&line, false) || line.empty()) return false;
  SystemName converted;
  if (!ToSystemName(line, &converted)) return false;
  StrCopyN(password, converted.ansi, 127);
  password[127] = 0;
  return password[0] != 0;
}

// Enter returns true with name unchanged, which means a retry; another name replaces it; a failed
// read returns false and cancels.
bool AskNextVolumeOnConsole(char* name) {
  if (!isatty(fileno(stdin))) return false;
  fprintf(stderr, "Next volume %s (Enter to retry, another name, or end of input to cancel): ",
          AnsiToConsole(name).c_str());
  fflush(stderr);
  std::string line;
  if (!ReadLine(&line, true)) return false;
  if (line.empty()) return true;
  SystemName converted;
  if (!ToSystemName(line, &converted)) return false;
  StrCopy(name, converted.ansi);
  return true;
}

}  // namespace

// The password stays as typed, without conversion. After a mismatch *password already holds the
// first entry, so use it only when true is returned.
bool AskPasswordLine(const char* prompt, bool confirm, std::string* password) {
  if (!isatty(fileno(stdin))) return false;
  fprintf(stderr, "%s: ", prompt);
  fflush(stderr);
  if (!ReadLine(password, false) || password->empty()) return false;
  if (!confirm) return true;
  fprintf(stderr, "Again: ");
  fflush(stderr);
  std::string again;
  return ReadLine(&again, false) && again == *password;
}

void InstallConsole() {
#ifdef _WIN32
  SetConsoleOutputCP(CP_UTF8);
#endif
  InitLeadByteTable();
  gErrorHooks.appendLogLine = PrintLine;
  gErrorHooks.exitProcess = EndProcess;
  gUi.askPassword = AskPasswordOnConsole;
  gUi.askNextVolume = AskNextVolumeOnConsole;
}

std::vector<std::string> CommandLineArgs(int argc, char** argv) {
  std::vector<std::string> args;
#ifdef _WIN32
  (void)argv;
  int n = 0;
  // On Windows argv is limited to the ANSI code page, so the wide command line is split again;
  // item 0 is the program.
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &n);
  for (int i = 1; wide != nullptr && i < n; i++) {
    std::vector<WChar> w(wide[i], wide[i] + wcslen(wide[i]));
    w.push_back(0);
    args.push_back(WideToConsole(w.data()));
  }
  if (wide != nullptr) LocalFree(wide);
  (void)argc;
#else
  for (int i = 1; i < argc; i++) args.push_back(argv[i]);
#endif
  return args;
}

std::string WideToConsole(const WChar* wide) {
  size_t n = StrLenW(wide);
  // Four bytes per unit cover the longest UTF-8 sequence, plus the terminator: 3 units get 13
  // bytes.
  std::vector<char> out(n * 4 + 1, 0);
  WideToUtf8(wide, out.data(), int(out.size()));
  return out.data();
}

std::string AnsiToConsole(const char* ansi) {
  size_t n = StrLen(ansi);
  std::vector<WChar> wide(n + 1, 0);
  // Text that cannot be converted is returned as it came, so a message is not lost.
  if (!AnsiToWide(ansi, wide.data(), int(wide.size()))) return ansi;
  return WideToConsole(wide.data());
}

bool ToSystemName(const std::string& utf8, SystemName* out) {
  // A text of kNameSize bytes or more is refused, which leaves room for the terminator.
  if (utf8.size() >= size_t(kNameSize)) return false;
  Utf8ToWide(utf8.c_str(), out->wide, kNameSize);
  if (!WideToAnsi(out->wide, out->ansi, kNameSize)) out->ansi[0] = 0;
  // A name without an ANSI form keeps its UTF-8 bytes, so ansi is empty only for an empty input.
  if (out->ansi[0] == 0) StrCopy(out->ansi, utf8.c_str());
  return true;
}

void ReportText(int textId, const std::string& argument) {
  SystemName name;
  // An overlong argument is shown as "?", so the error itself is still reported.
  if (!ToSystemName(argument, &name)) StrCopy(name.ansi, "?");
  ReportError(LoadText(textId), name.ansi);
}
