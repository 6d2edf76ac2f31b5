// The console side of `vaz`: the log sink and exit handler of the error state,
// the prompts of the user-interface hooks, and the conversions between the
// console's UTF-8 and the system's ANSI and wide names.
#pragma once

#include <string>
#include <vector>

#include "platform/base.h"

// Log lines to stdout (errors to stderr), the process exit, and prompts on a
// terminal (without one every question is answered with Cancel).
void InstallConsole();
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
