// vaz t (test) and vaz x (extract): the extraction of the module, with console
// answers to its questions.
#include <signal.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "cli/cli_args.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "driver/error_state.h"
#include "driver/sfx_state.h"
#include "extract/extractor.h"
#include "platform/text.h"
#include "ui/user_interface.h"

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace {

// Stays false unless RunExtraction finds that stderr is a terminal, so error output sent to a file
// holds no progress text.
bool gShowProgress = false;
// -1 means nothing was printed yet: the first call then shows even 0%, and RunExtraction knows
// whether there is a line to erase.
int gLastPercent = -1;

void ShowPercent(int percent) {
  if (!gShowProgress || percent == gLastPercent) return;
  gLastPercent = percent;
  // The carriage return goes back to the start of the line and %3d keeps the width at four
  // columns, so "  5%" is overwritten in place by " 42%".
  fprintf(stderr, "\r%3d%%", percent);
  fflush(stderr);
}

// A signal handler may call very few functions, so this one only stores a flag.
void OnInterrupt(int) { gSfx.breakState = kStopRequested; }

// Returns false at end of input or when stdin is not a terminal, so a piped run does not wait for
// an answer. A bare Enter is a success with an empty line, which the callers handle themselves.
bool ReadAnswer(std::string* line) {
  if (!isatty(fileno(stdin))) return false;
  char buffer[1024];
  if (fgets(buffer, sizeof buffer, stdin) == nullptr) return false;
  // strcspn gives the index of the first line break, or of the terminator when there is none, so
  // the write stays inside the buffer: "yes\r\n" becomes "yes".
  buffer[strcspn(buffer, "\r\n")] = 0;
  *line = buffer;
  return true;
}

// Only the first letter of the answer counts, so "yes" and "Y" are the same. Unknown letters
// repeat the question, but a failed read cancels, which keeps the loop from running forever
// without a terminal.
ReplaceChoice AskReplaceOnConsole(ReplaceQuestion& question) {
  for (;;) {
    fprintf(stderr, "%s exists. Replace? [Y]es, [N]o, [A]ll, n[E]ver, [R]ename, [Q]uit: ",
            AnsiToConsole(question.name).c_str());
    fflush(stderr);
    std::string line;
    if (!ReadAnswer(&line)) return kReplaceCancel;
    if (line.empty()) continue;
    switch (line[0]) {
      case 'y': case 'Y': return kReplaceYes;
      case 'n': case 'N': return kReplaceNo;
      case 'a': case 'A': return kReplaceYesAll;
      case 'e': case 'E': return kReplaceNoAll;
      case 'r': case 'R': return kReplaceRename;
      case 'q': case 'Q': return kReplaceCancel;
      default: break;
    }
  }
}

// name is both input and output: it is shown in the prompt and overwritten only when true is
// returned. StrCopy gets no limit here, so the buffer must have room for a converted name of up to
// kNameSize.
bool AskRenameOnConsole(char* name) {
  fprintf(stderr, "New name for %s: ", AnsiToConsole(name).c_str());
  fflush(stderr);
  std::string line;
  if (!ReadAnswer(&line) || line.empty()) return false;
  SystemName converted;
  if (!ToSystemName(line, &converted)) return false;
  StrCopy(name, converted.ansi);
  return true;
}

// Both commands parse with this table, so `vaz t` accepts -o too; RunExtraction then ignores it,
// as it reads the value only for 'X'.
const std::vector<SwitchSpec> kExtractSwitches = {
    {"o", SwitchKind::kValueOrNext},
    {"p", SwitchKind::kOptionalValue},
    {"y", SwitchKind::kFlag},
};

int RunExtraction(const char* commandName, char command, const std::vector<std::string>& args) {
  CliArgs parsed;
  if (!parsed.Parse(args, kExtractSwitches)) return UsageError(commandName, parsed.error);
  if (parsed.help) {
    command == 'T' ? PrintTestHelp() : PrintExtractHelp();
    return kExitSuccess;
  }
  if (parsed.positional.size() != 1) return UsageError(commandName, "expects one archive name");

  ExtractOptions options;
  options.command[0] = command;
  options.fileMasks.AddString("*");
  SystemName archive;
  if (!ToSystemName(parsed.positional[0], &archive)) return UsageError(commandName, "archive name too long");
  options.archiveNames.AddString(archive.ansi, archive.wide);
  if (parsed.Has("o") && command == 'X') {
    std::string dest = parsed.Value("o");
    // The destination gets a closing separator unless it has one: "out" becomes "out\", and "out/"
    // becomes "out\" in the loops below. An empty value stays empty.
    if (!dest.empty() && dest.back() != '/' && dest.back() != '\\') dest += '\\';
    SystemName destName;
    if (!ToSystemName(dest, &destName)) return UsageError(commandName, "destination too long");
    StrCopy(options.destPath, destName.ansi);
    StrCopyW(options.destPathW, destName.wide);
    // A byte of 0x2F lies below the trail bytes of double-byte code pages, so this scan cannot hit
    // half a character.
    for (char* p = options.destPath; *p != 0; p++)
      if (*p == '/') *p = '\\';
    for (WChar* p = options.destPathW; *p != 0; p++)
      if (*p == '/') *p = '\\';
  }
  if (parsed.Has("p")) {
    SystemName pass;
    if (!ToSystemName(parsed.Value("p"), &pass)) return UsageError(commandName, "password too long");
    StrCopyN(options.password, pass.ansi, sizeof options.password - 1);
    MemFill(&pass, 0, sizeof pass);
  }
  options.restoreSecurity = true;
  if (parsed.Has("y")) gSfx.overwriteAll = true;

  // InstallConsole sets the password and volume questions; the hooks set here are needed by
  // extraction alone.
  gUi.askReplace = AskReplaceOnConsole;
  gUi.askRename = AskRenameOnConsole;
  gShowProgress = isatty(fileno(stderr)) != 0;
  gUi.setProgress = ShowPercent;
  signal(SIGINT, OnInterrupt);

  BeginArchiveWork();
  {
    // The inner block destroys the extractor before GetErrorCode is called, so the code also
    // covers what happens during its cleanup.
    Extractor extractor;
    extractor.ExtractAll(options);
  }
  if (gShowProgress && gLastPercent >= 0) fprintf(stderr, "\r     \r");
  int code = GetErrorCode();
  if (code == kExitSuccess && gSfx.errorLines == 0) printf("All OK\n");
  return code;
}

}  // namespace

int RunTest(const std::vector<std::string>& args) { return RunExtraction("t", 'T', args); }
int RunExtract(const std::vector<std::string>& args) { return RunExtraction("x", 'X', args); }

void PrintTestHelp() {
  printf(
      "usage: vaz t ARCHIVE [-pPASS]\n\n"
      "Tests an archive or SFX file: decodes every entry and checks its CRC, writes nothing.\n\n"
      "  -p[PASS]  password of encrypted entries (asked when needed and not given)\n");
}

void PrintExtractHelp() {
  printf(
      "usage: vaz x ARCHIVE [-o DEST] [-pPASS] [-y]\n\n"
      "Extracts an archive or SFX file with its folders.\n\n"
      "  -o DEST   destination folder (default: the current folder)\n"
      "  -p[PASS]  password of encrypted entries (asked when needed and not given)\n"
      "  -y        replace existing files without asking\n");
}
