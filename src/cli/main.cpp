// vaz: the console tool for people who build and check installers.
#include <stdio.h>
#include <string.h>

#include "cli/commands.h"
#include "cli/console.h"
#include "driver/error_state.h"

namespace {

// The value returned by run becomes the exit code of the process.
struct Command {
  const char* name;
  int (*run)(const std::vector<std::string>& args);
  void (*help)();
  const char* summary;
};

// Both the usage text and the dispatch in main loop over this table, so a new row reaches both.
// Row order is the order shown to the user.
const Command kCommands[] = {
    {"a", RunAdd, PrintAddHelp, "add files to a new archive"},
    {"l", RunList, PrintListHelp, "list the contents of an archive or SFX file"},
    {"t", RunTest, PrintTestHelp, "test an archive or SFX file (decode and check, write nothing)"},
    {"x", RunExtract, PrintExtractHelp, "extract an archive or SFX file with its folders"},
    {"sfx", RunSfx, PrintSfxHelp, "make an installer: the module followed by an archive"},
    {"lang-template", RunLangTemplate, PrintLangTemplateHelp, "write a translation block to fill in"},
};

void PrintUsage(FILE* out) {
  fprintf(out, "usage: vaz <command> [switches] ARCHIVE [FILES...]\n\ncommands:\n");
  // The width of 14 fits the longest name, "lang-template" with 13 characters; a longer one would
  // push its summary out of line.
  for (const Command& c : kCommands) fprintf(out, "  %-14s %s\n", c.name, c.summary);
  fprintf(out, "\n'vaz <command> --help' describes a command and its switches.\n");
}

}  // namespace

// Returns the exit code so that a command can report and leave in one return statement.
int UsageError(const char* command, const std::string& message) {
  fprintf(stderr, "vaz %s: %s\n", command, message.c_str());
  return kExitFatal;
}

int main(int argc, char** argv) {
  // Comes first so that the log sink and exit handler are in place before later calls need them.
  InstallConsole();
  BeginArchiveWork();
  std::vector<std::string> args = CommandLineArgs(argc, argv);
  if (args.empty()) {
    PrintUsage(stderr);
    return kExitFatal;
  }
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    // Requested help goes to stdout with success; usage shown because of a mistake goes to stderr
    // with kExitFatal.
    PrintUsage(stdout);
    return kExitSuccess;
  }
  for (const Command& c : kCommands) {
    if (args[0] == c.name) {
      // The command name is removed, so run sees only its own switches and names.
      std::vector<std::string> rest(args.begin() + 1, args.end());
      int code = c.run(rest);
      fflush(stdout);
      return code;
    }
  }
  fprintf(stderr, "vaz: unknown command '%s'\n\n", args[0].c_str());
  PrintUsage(stderr);
  return kExitFatal;
}
