// The commands of `vaz`: each takes the arguments after its name (UTF-8) and
// returns the process exit code; each has its own file, and main.cpp lists
// them in its command table.
#pragma once

#include <string>
#include <vector>

int RunAdd(const std::vector<std::string>& args);

class CliArgs;
struct SwitchSpec;
// What an archive is made of: the files (as typed), an optional comment and
// the bytes that go before the marker (an SFX module).
struct AddRequest {
  std::string archive;
  std::vector<std::string> files;
  std::vector<unsigned char> prefix;
  std::vector<unsigned char> comment;
  bool hasComment = false;
};
// Creates the archive with the switches of `vaz a` already parsed in a.
int CreateArchive(const char* commandName, const CliArgs& a, const AddRequest& request);
// The switches `vaz a` knows (vaz sfx takes them too).
const std::vector<SwitchSpec>& AddSwitches();
int RunSfx(const std::vector<std::string>& args);
int RunLangTemplate(const std::vector<std::string>& args);
void PrintLangTemplateHelp();
// The translation template (UTF-8) with every text of the module.
std::string MakeLanguageTemplate();
void PrintSfxHelp();
void PrintAddHelp();
int RunList(const std::vector<std::string>& args);
void PrintListHelp();
int RunTest(const std::vector<std::string>& args);
void PrintTestHelp();
int RunExtract(const std::vector<std::string>& args);
void PrintExtractHelp();

// A usage error of a command: the message on stderr, exit code 2.
int UsageError(const char* command, const std::string& message);
