/*
 * Carries log lines and prompts to the console and turns text between its UTF-8 and the system's
 * ANSI and wide forms. Lines from the error hooks and from ConsoleHost meet in PrintLineWith,
 * which converts the ANSI text and hands it to SayLogLine. The prompts write to stderr and read a
 * line only when stdin is a terminal; without one the archive password and volume prompts warn and
 * set gDropNext, which PrintLineWith checks at the next line. InstallConsole has to run before
 * lines sent through gErrorHooks arrive here.
 */
#include "cli/console.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cli/arg_lists.h"
#include "cli/output.h"
#include "crypto/wipe.h"
#include "driver/error_state.h"
#include "driver/module_host.h"
#include "platform/last_error.h"
#include "platform/text.h"
#include "platform/time.h"
#include "ui/text_table.h"

#ifdef _WIN32
#include <windows.h>
#include <io.h>
#include <shellapi.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <errno.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

// A refusal said here in full makes the core's next line of that text (its
// general form) redundant: it is left out once.
const char* gDropNext = nullptr;

// text in the system's ANSI code page, then suffix (UTF-8).
void PrintLineWith(bool isError, const char* text, const std::string& suffix) {
  // The text is compared only up to the first '%', since what follows is filled in by now: a
  // format "Bad %s" would match a line that begins with "Bad ". gDropNext is cleared before the
  // comparison, so one line at most is held against it, whether it matches or not.
  if (gDropNext != nullptr) {
    const char* drop = gDropNext;
    size_t n = StrLen(drop);
    const char* cut = StrChr(drop, '%');
    if (cut != nullptr) n = size_t(cut - drop);
    gDropNext = nullptr;
    if (isError && strncmp(text, drop, n) == 0) return;
  }
  SayLogLine(isError, (AnsiToConsole(text) + suffix).c_str());
}

void PrintLine(bool isError, const char* text) { PrintLineWith(isError, text, std::string()); }

[[noreturn]] void EndProcess(int code) {
  // The order of the two streams is fixed here and not left to exit, which runs atexit handlers
  // and static destructors but destroys no locals of the calling functions.
  fflush(stdout);
  fflush(stderr);
  exit(code);
}

bool ReadLine(std::string* line, bool echo) {
  if (!StdinIsTerminal()) return false;
#ifndef _WIN32
  termios saved;
  // Set only when echo was really switched off, so saved is never written back without having been
  // filled.
  bool restore = false;
  if (!echo && tcgetattr(fileno(stdin), &saved) == 0) {
    termios quiet = saved;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    restore = tcsetattr(fileno(stdin), TCSANOW, &quiet) == 0;
  }
#else
  (void)echo;
#endif
  char buffer[1024];
  bool ok = fgets(buffer, sizeof buffer, stdin) != nullptr;
#ifndef _WIN32
  // This comes before the test of ok, so that end of input does not leave the terminal silent. The
  // user's Enter was not echoed either, hence the line break.
  if (restore) {
    tcsetattr(fileno(stdin), TCSANOW, &saved);
    fputc('\n', stderr);
  }
#endif
  if (!ok) return false;
  // Without a line end in the buffer strcspn gives the full length, and the write just repeats the
  // terminator.
  buffer[strcspn(buffer, "\r\n")] = 0;
  *line = buffer;
  // The line may be a password.
  WipeMemory(buffer, sizeof buffer);
  return true;
}

bool AskPasswordOnConsole(const char* name, char* password) {
  if (!StdinIsTerminal()) {
    std::string shown = AnsiToConsole(name);
#ifndef _WIN32
    for (char& c : shown)
      if (c == '\\') c = '/';
#endif
    Warn("%s is encrypted: give the password with -pPASS", shown.c_str());
    gDropNext = LoadText(kTextWrongPassword);
    return false;
  }
  fprintf(stderr, "Password for %s: ", AnsiToConsole(name).c_str());
  fflush(stderr);
  std::string line;
  if (!ReadLine(&line, false) || line.empty()) return false;
  SystemName converted;
  bool ok = ToSystemName(line, &converted);
  // At most 127 characters are taken, so the caller's buffer needs 128 bytes.
  if (ok) StrCopyN(password, converted.ansi, 127);
  password[127] = 0;
  // Both copies are wiped before ok is tested, so that a failed conversion does not skip it. line
  // is not empty here, which makes &line[0] valid.
  WipeMemory(&converted, sizeof converted);
  WipeMemory(&line[0], line.size());
  if (!ok) return false;
  return password[0] != 0;
}

bool AskNextVolumeOnConsole(char* name) {
  if (!StdinIsTerminal()) {
    Warn("The required volume %s is absent", AnsiToConsole(name).c_str());
    gDropNext = LoadText(kTextVolumeAbsent);
    return false;
  }
  fprintf(stderr, "Next volume %s (Enter to retry, another name, or end of input to cancel): ",
          AnsiToConsole(name).c_str());
  fflush(stderr);
  std::string line;
  if (!ReadLine(&line, true)) return false;
  // name still holds the volume asked for, so true without a change means trying that one again.
  if (line.empty()) return true;
  SystemName converted;
  if (!ToSystemName(line, &converted)) return false;
  StrCopy(name, converted.ansi);
  return true;
}

}  // namespace

bool AskPasswordLine(const char* prompt, bool confirm, std::string* password) {
  if (!StdinIsTerminal()) return false;
  fprintf(stderr, "%s: ", prompt);
  fflush(stderr);
  if (!ReadLine(password, false) || password->empty()) return false;
  if (!confirm) return true;
  fprintf(stderr, "Again: ");
  fflush(stderr);
  std::string again;
  // When the answers differ, password already holds the first one: the caller may use it only
  // after true.
  return ReadLine(&again, false) && again == *password;
}

void InstallConsole() {
#ifdef _WIN32
  SetConsoleOutputCP(CP_UTF8);
#endif
  InitLeadByteTable();
  gErrorHooks.appendLogLine = PrintLine;
  gErrorHooks.exitProcess = EndProcess;
}

volatile sig_atomic_t gInterrupted = 0;

void ConsoleHost::Log(bool isError, int textId, const char* arg) {
  if (textId == kTextNone || (errorsOnly && !isError)) return;
  // A test words its entries as tested.
  const char* format = textId == kTextExtracting && gOutput.testing ? "Testing %s" : LoadText(textId);
  // An empty entry in the string table prints no line at all.
  if (format[0] == 0) return;
  char text[1024];
  if (arg != nullptr)
    FormatText(text, format, arg);
  else
    FormatText(text, format);
  PrintLine(isError, text);
}

void ConsoleHost::LogFailure(int textId, const char* arg, u32 systemError) {
  std::string reason = SystemErrorReason(systemError);
  if (reason.empty() || textId == kTextNone) return Log(true, textId, arg);
  // With the system's reason at hand the module's guess and its line
  // without a name give way to a line with both.
  const char* format = textId == kTextWriteError   ? "Write error in the file %s"
                       : textId == kTextCloseError ? "Cannot close %s"
                                                   : LoadText(textId);
  char text[1024];
  FormatText(text, format, arg != nullptr ? arg : "");
  // The formatted text is ANSI but the reason is UTF-8 already, so it travels as the suffix, past
  // the conversion. With arg "a.bin" and a full disk the line can read "Write error in the file
  // a.bin: No space left on device".
  PrintLineWith(true, text, ": " + reason);
}

bool ConsoleHost::AskPassword(const char* name, char* password) { return AskPasswordOnConsole(name, password); }

bool ConsoleHost::AskNextVolume(char* name) { return AskNextVolumeOnConsole(name); }

bool ConsoleHost::AskRetryWrite(const char*) { return false; }

bool ConsoleHost::KeepGoing() {
  // The first 100 ms of the process take no break, as in the module.
  static bool started = false;
  static u32 startTime = 0;
  if (!started) {
    started = true;
    startTime = TickCount();
  }
  // The clock starts at the first call and is shared by all hosts, as the statics are. With a
  // start at 5000 a break is passed over up to 5100 and obeyed from 5101 on.
  return TickCount() - startTime <= 100 || !BreakRequested();
}

bool ConsoleHost::BreakRequested() { return gInterrupted != 0 || cancelled; }



std::vector<std::string> CommandLineArgs(int argc, char** argv) {
  std::vector<std::string> args;
#ifdef _WIN32
  (void)argv;
  int n = 0;
  // The wide command line keeps characters that the ANSI code page of argv cannot hold.
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &n);
  for (int i = 1; wide != nullptr && i < n; i++) {
    std::vector<WChar> w(wide[i], wide[i] + wcslen(wide[i]));
    w.push_back(0);
    args.push_back(WideToConsole(w.data()));
  }
  // The strings lie in the same block as the pointer array, so one call releases both.
  if (wide != nullptr) LocalFree(wide);
  (void)argc;
#else
  for (int i = 1; i < argc; i++) args.push_back(argv[i]);
#endif
  return args;
}

std::string WideToConsole(const WChar* wide) {
  size_t n = StrLenW(wide);
  // A UTF-16 unit takes at most 3 bytes in UTF-8 and a surrogate pair 4, so this is enough: 3
  // units get 13 bytes with the terminator.
  std::vector<char> out(n * 4 + 1, 0);
  WideToUtf8(wide, out.data(), int(out.size()));
  return out.data();
}

std::string AnsiToConsole(const char* ansi) {
  size_t n = StrLen(ansi);
  std::vector<WChar> wide(n + 1, 0);
  // Text that cannot be converted is shown byte for byte rather than lost.
  if (!AnsiToWide(ansi, wide.data(), int(wide.size()))) return ansi;
  return WideToConsole(wide.data());
}

bool ToSystemName(const std::string& utf8, SystemName* out) {
  // The limit counts UTF-8 bytes and leaves room for the terminator; a refused name leaves out
  // untouched.
  if (utf8.size() >= size_t(kNameSize)) return false;
  Utf8ToWide(utf8.c_str(), out->wide, kNameSize);
  // A name without an ANSI form gets its UTF-8 bytes in that field instead, which fit because of
  // the length check above.
  if (!WideToAnsi(out->wide, out->ansi, kNameSize)) out->ansi[0] = 0;
  if (out->ansi[0] == 0) StrCopy(out->ansi, utf8.c_str());
  return true;
}

void ReportText(int textId, const std::string& argument) {
  SystemName name;
  if (!ToSystemName(argument, &name)) StrCopy(name.ansi, "?");
  ReportError(LoadText(textId), name.ansi);
}

std::string SystemErrorReason(u32 systemError) {
  if (systemError == kErrorSuccess) return std::string();
#ifdef _WIN32
  wchar_t* message = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address in message, hence
  // the cast. IGNORE_INSERTS leaves placeholders such as %1 as they are, since no arguments are
  // passed.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, systemError, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  std::string reason;
  if (n != 0 && message != nullptr) {
    std::vector<WChar> wide(message, message + n);
    wide.push_back(0);
    reason = WideToConsole(wide.data());
  }
  if (message != nullptr) LocalFree(message);
  // The message is a sentence with a line end: the reason ends the line.
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ' || reason.back() == '.'))
    reason.pop_back();
  if (reason.empty()) reason = "error " + std::to_string(systemError);
  return reason;
#else
  // The host backend keeps errno values as the Win32 codes that portable
  // code tests: back to the errno for the system's own words.
  int err;
  // Several codes share an errno, so the words can be less exact than the code: both not-found
  // codes read as ENOENT. A code without a match keeps its number in the text.
  switch (systemError) {
    case kErrorFileNotFound:
    case kErrorPathNotFound: err = ENOENT; break;
    case kErrorAccessDenied: err = EACCES; break;
    case kErrorInvalidHandle: err = EBADF; break;
    case kErrorNotEnoughMemory: err = ENOMEM; break;
    case kErrorWriteFault:
    case kErrorReadFault:
    case kErrorGenFailure: err = EIO; break;
    case kErrorSharingViolation: err = EBUSY; break;
    case kErrorFileExists:
    case kErrorAlreadyExists: err = EEXIST; break;
    case kErrorInvalidParameter:
    case kErrorNegativeSeek: err = EINVAL; break;
    case kErrorDiskFull: err = ENOSPC; break;
    case kErrorDirNotEmpty: err = ENOTEMPTY; break;
    case kErrorFilenameExcedRange: err = ENAMETOOLONG; break;
    default: return "error " + std::to_string(systemError);
  }
  return strerror(err);
#endif
}

// error is an errno value, unlike the Win32 code that LogFailure takes, so the two must not be
// swapped.
void ReportFileError(int textId, const std::string& argument, int error) {
  if (error == 0) return ReportText(textId, argument);
  SystemName name;
  if (!ToSystemName(argument, &name)) StrCopy(name.ansi, "?");
  const char* format = textId == kTextWriteError ? "Write error in the file %s" : LoadText(textId);
  char text[1024];
  FormatText(text, format, name.ansi);
  PrintLineWith(true, text, ": " + SystemReason(error));
}
