// The console side of `vaz`: the log sink and exit handler of the error state,
// the prompts of the user-interface hooks, and the conversions between the
// console's UTF-8 and the system's ANSI and wide names.
#pragma once

#include <string>
#include <vector>

#include <signal.h>

#include "extract/extraction_host.h"
#include "platform/base.h"

// Log lines of the error state to stdout (errors to stderr) and the process
// exit.
void InstallConsole();

// Set by the Ctrl-C handler of the extraction.
extern volatile sig_atomic_t gInterrupted;

// What `vaz` answers to reading archives: log lines to stdout (errors to
// stderr), the password and next-volume prompts on a terminal (without one
// they are answered with Cancel), Ctrl-C as the break. The replace questions
// and the progress line are those of t and x (cmd_extract.cpp); here they
// answer Cancel and show nothing.
class ConsoleHost : public ExtractionHost {
 public:
  void Log(bool isError, int textId, const char* arg) override;
  // The line ends with ": " and the system's reason (SystemErrorReason).
  void LogFailure(int textId, const char* arg, u32 systemError) override;
  bool AskPassword(const char* name, char* password) override;
  bool AskNextVolume(char* name) override;
  bool AskRetryWrite(const char* name) override;
  void Progress(u64, u64) override {}
  void Idle() override {}
  bool KeepGoing() override;
  bool BreakRequested() override;
  void RequestBreak() override { cancelled = true; }
  ReplaceChoice AskReplace(ReplaceQuestion&) override { return kReplaceCancel; }
  bool AskRename(char*) override { return false; }

  // Information lines are dropped (errors still show).
  bool errorsOnly = false;
  bool cancelled = false;
};
// The system's reason for the error value of a failed file operation (the
// platform layer's error value: the Win32 code) as UTF-8: the system's
// message on Windows, strerror of the matching errno elsewhere; "" for 0.
std::string SystemErrorReason(u32 systemError);

// The arguments after the program name as UTF-8.
std::vector<std::string> CommandLineArgs(int argc, char** argv);

// ANSI text of the system code page as UTF-8.
std::string AnsiToConsole(const char* ansi);
std::string WideToConsole(const WChar* wide);
// A path typed on the console as the name pair the file object takes.
struct SystemName {
  char ansi[kNameSize];
  WChar wide[kNameSize];
};
bool ToSystemName(const std::string& utf8, SystemName* out);

// Asks for a password on the terminal without echo (twice when confirm);
// false without a terminal, on an empty answer or when the two differ.
bool AskPasswordLine(const char* prompt, bool confirm, std::string* password);

// Message of the string table with a UTF-8 argument, as an error line.
void ReportText(int textId, const std::string& argument);
// The same for a failed file operation, with the reason of its errno value
// (none for 0).
void ReportFileError(int textId, const std::string& argument, int error);
