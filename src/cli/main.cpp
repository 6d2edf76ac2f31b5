// vaz: the console tool for people who build and check installers.
#include <stdio.h>
#include <string.h>

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/script_check.h"
#include "cli/version.h"
#include "driver/error_state.h"

namespace {

// One row of the command table: PrintUsage prints name and summary, main compares name and calls
// run. What run returns becomes the exit code of the process. main does not call help itself: a
// --help after the command name reaches run like any other argument.
struct Command {
  const char* name;
  int (*run)(const std::vector<std::string>& args);
  void (*help)();
  const char* summary;
};

// The order of the rows is the order of the list in the usage text. A command needs a row here to
// be found by main, and its name has to be unique, since the first match wins.
const Command kCommands[] = {
    {"a", RunAdd, PrintAddHelp, "add files to a new archive"},
    {"u", RunUpdate, PrintUpdateHelp, "update an archive: add new and newer files, keep the rest"},
    {"l", RunList, PrintListHelp, "list the contents of an archive or SFX file"},
    {"t", RunTest, PrintTestHelp, "test an archive or SFX file (decode and check, write nothing)"},
    {"x", RunExtract, PrintExtractHelp, "extract an archive or SFX file with its folders"},
    {"sfx", RunSfx, PrintSfxHelp, "make an installer: the module followed by an archive"},
    {"check-script", RunCheckScript, PrintCheckScriptHelp, "check an SFX script (vaz a -z and vaz sfx check it too)"},
    {"lang-template", RunLangTemplate, PrintLangTemplateHelp, "write a translation block to fill in"},
};

// The synopsis, the common switches and the exit codes; the README's usage
// section is this text (a test compares the two).
const char kSynopsis[] =
    "    vaz a [-m0..-m5] [-mc:lz|ppm] [-mo<order>] [-mm<MiB>] [-mf-] [-mt<N>] [-s] [-r] [-ep1] [-l]\n"
    "          [-x<mask>] [-x@<list>] [-p[PASS]] [-hp[PASS]] [-v<size>] [-z<file>] [-si[NAME]]\n"
    "          ARCHIVE FILES...\n"
    "    vaz u [switches of a but -s -v -hp] ARCHIVE FILES...\n"
    "    vaz sfx [-module FILE] [-lang FILE] [-script FILE] OUT.exe ARCHIVE-or-FILES...\n"
    "    vaz check-script [-strict] [-r] [-ep1] SCRIPT [FILES...]\n"
    "    vaz l|t [-pPASS] [-x<mask>] ARCHIVE [NAMES...]\n"
    "    vaz x [-o DEST] [-pPASS] [-y] [-so] [-x<mask>] ARCHIVE [NAMES...]\n"
    "\n"
    "Switches may stand before or after the archive name; a value is attached\n"
    "(-m5, -pPASS, -v100m, -x*.o), only -o DEST may also take the next word.\n"
    "Every command takes -q (errors and warnings only), -bb (list every skipped\n"
    "item), -bd (no progress line) and --help. An argument @FILE stands for the\n"
    "names FILE lists, one a line. NAMES select entries by name or mask ('*'\n"
    "and '?', also in folder parts: docs/*.txt).\n"
    "\n"
    "The archive holds no links: a link to a file is stored as a copy of the\n"
    "file; links to folders (unless -l) and links to nothing are skipped with a\n"
    "warning.\n"
    "\n"
    "Exit codes:\n"
    "    0    success\n"
    "    1    warning: something was skipped or not found, the rest was done\n"
    "    2    fatal error: not an archive, a damaged header, a wrong or missing\n"
    "         password, a usage error\n"
    "    3    damaged data: a CRC check failed\n"
    "    5    write error (disk full)\n"
    "    6    a file cannot be opened\n"
    "    8    not enough memory\n"
    "    9    a file or folder cannot be created\n"
    "    255  stopped: Ctrl-C, or a question that could not be answered\n";

void PrintUsage(FILE* out) {
  fprintf(out, "vaz %s: archives and self-extracting installers\n\n%s\nCommands:\n", kVazVersion, kSynopsis);
  // The longest name, lang-template, has 13 characters, so a column of 14 keeps the summaries
  // aligned; a name of 15 or more would push its summary to the right.
  for (const Command& c : kCommands) fprintf(out, "    %-14s %s\n", c.name, c.summary);
  fprintf(out, "\n'vaz <command> --help' describes a command and its switches.\n");
}

}  // namespace

// Returns the exit code as well as printing, so that a command can report and leave in one return
// statement. The message is passed as an argument, so a percent sign in it is printed as it
// stands.
int UsageError(const char* command, const std::string& message) {
  fprintf(stderr, "vaz %s: %s (vaz %s --help)\n", command, message.c_str(), command);
  return kExitFatal;
}

// Answers the words that are not commands first, then looks the first word up in kCommands.
// CommandLineArgs gives the words without the program name, so args[0] is already the command.
int main(int argc, char** argv) {
  InstallConsole();
  BeginArchiveWork();
  std::vector<std::string> args = CommandLineArgs(argc, argv);
  // A call without words is an error, so the usage goes to stderr with a fatal code; usage that
  // was asked for goes to stdout with success and can be piped.
  if (args.empty()) {
    PrintUsage(stderr);
    return kExitFatal;
  }
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    PrintUsage(stdout);
    return kExitSuccess;
  }
  if (args[0] == "--version" || args[0] == "-V") {
    printf("vaz %s (archive format 2.9)\n", kVazVersion);
    return kExitSuccess;
  }
  for (const Command& c : kCommands) {
    if (args[0] == c.name) {
      // The command does not see its own name: for "vaz l -q old" it gets "-q" and "old".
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
