// The commands of `vaz`: each takes the arguments after its name (UTF-8) and
// returns the process exit code; each has its own file, and main.cpp lists
// them in its command table.
#pragma once

#include <string>
#include <vector>

int RunAdd(const std::vector<std::string>& args);
void PrintAddHelp();
int RunList(const std::vector<std::string>& args);
void PrintListHelp();
int RunTest(const std::vector<std::string>& args);
void PrintTestHelp();
int RunExtract(const std::vector<std::string>& args);
void PrintExtractHelp();

// A usage error of a command: the message on stderr, exit code 2.
int UsageError(const char* command, const std::string& message);
