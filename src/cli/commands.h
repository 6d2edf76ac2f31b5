// The commands of `vaz`: each takes the arguments after its name (UTF-8) and
// returns the process exit code; each has its own file, and main.cpp lists
// them in its command table.
#pragma once

#include <string>
#include <vector>

int RunAdd(const std::vector<std::string>& args);
int RunUpdate(const std::vector<std::string>& args);
void PrintUpdateHelp();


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
  std::string commentFile;  // where the comment came from, for the script check
  // vaz u: the archive's present entries, kept unless a newer file replaces
  // them; the new archive takes the old one's place once it is complete.
  const struct UpdateSource* update = nullptr;
};
// Creates the archive with the switches of `vaz a` already parsed in a.
// The archive name, the files (list files expanded) and the -z comment of a or
// u; answers -1, or the exit code of a usage or open error already reported.
int ReadAddRequest(const char* commandName, const CliArgs& a, AddRequest* request);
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
