// vaz t (test) and vaz x (extract): the extraction of the module, with console
// answers to its questions.
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/volume.h"
#include "cli/archive_check.h"
#include "cli/arg_lists.h"
#include "cli/cli_args.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/folder_times.h"
#include "cli/output.h"
#include "cli/progress_meter.h"
#include "crypto/wipe.h"
#include "driver/error_state.h"
#include "driver/module_host.h"
#include "extract/extractor.h"
#include "platform/disk_file.h"
#include "platform/text.h"

#ifdef _WIN32
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace {

// The archive's size: the progress line's total until the reader gives its own.
u64 gArchiveSize = 0;


u64 FileSize(const std::string& path) {
  std::error_code ec;
  std::uintmax_t n = std::filesystem::file_size(std::filesystem::u8path(path), ec);
  return ec ? 0 : u64(n);
}

// -so: the number of files the names select, parts of a file in later
// volumes counted once; -1 when the archive cannot be walked (the extraction
// then reports why).
long CountSelectedFiles(const SystemName& name, const ExtractOptions& options) {
  ReaderSettings settings;
  StrCopyN(settings.password, options.password, sizeof settings.password - 1);
  // Nobody watches this walk: no lines, every question answered with Cancel.
  ArchiveSession session(nullptr);
  ArchiveReader archive(&session, &settings);
  if (!archive.Open(name.ansi, name.wide) || !archive.Identify(true) || !archive.IsOpen()) return -1;
  long files = 0;
  while (archive.IsOpen() && archive.ReadHead() != 0) {
    if (archive.lastType == kBlockEnd) {
      if ((archive.endBlock.flags & kEndNextVolume) == 0 || !SwitchToNextVolume(archive, nullptr, 'L')) break;
      archive.Seek(archive.curBlockPos, kSeekBegin);
      continue;
    }
    const EntryHeader& h = archive.entry;
    if (archive.lastType == kBlockFile && (h.flags & kFileSplitBefore) == 0 && !archive.IsFolderEntry() &&
        !archive.IsVolumeLabel()) {
      char ansi[kNameSize];
      OemToAnsi(h.name, ansi);
      if (EntrySelected(options, ansi, (h.flags & kFileUnicode) != 0 && h.nameW[0] != 0 ? h.nameW : nullptr)) files++;
    }
    archive.SkipToNextBlock();
  }
  return files;
}

// Standard output as the file object the extraction writes to (not closed
// by it: the handle is handed back before the object goes).
class StdoutFile {
 public:
  StdoutFile() {
    fflush(stdout);
#ifdef _WIN32
    file.handle = FileHandle(GetStdHandle(STD_OUTPUT_HANDLE));
#else
    file.handle = FileHandle(fileno(stdout));
#endif
    StrCopy(file.name, "standard output");
  }
  ~StdoutFile() { file.handle = kInvalidHandle; }
  DiskFile file;
};

void OnInterrupt(int) { gInterrupted = 1; }

bool ReadAnswer(std::string* line) {
  if (!StdinIsTerminal()) return false;
  char buffer[1024];
  if (fgets(buffer, sizeof buffer, stdin) == nullptr) return false;
  buffer[strcspn(buffer, "\r\n")] = 0;
  *line = buffer;
  return true;
}

ReplaceChoice AskReplaceOnConsole(ReplaceQuestion& question) {
  if (!StdinIsTerminal()) {
    std::string shown = AnsiToConsole(question.name);
#ifndef _WIN32
    for (char& c : shown)
      if (c == '\\') c = '/';
#endif
    Warn("%s exists: -y replaces existing files without asking", shown.c_str());
    return kReplaceCancel;
  }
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

bool AskRenameOnConsole(char* name);

// The console host with the replace questions and the progress line of t and x.
class ExtractConsoleHost final : public ConsoleHost {
 public:
  ReplaceChoice AskReplace(ReplaceQuestion& question) override { return AskReplaceOnConsole(question); }
  bool AskRename(char* name) override { return AskRenameOnConsole(name); }
  // Bytes of the archive read out of its total: the meter's own units.
  void Progress(u64 done, u64 total) override {
    gProgress.SetTotal(total);
    gProgress.Set(done);
  }
};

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

const std::vector<SwitchSpec> kExtractSwitches = {
    {"o", SwitchKind::kValueOrNext},
    {"p", SwitchKind::kOptionalValue},
    {"y", SwitchKind::kFlag},
    {"x", SwitchKind::kValue},
    {"so", SwitchKind::kFlag},
};

int RunExtraction(const char* commandName, char command, const std::vector<std::string>& args) {
  CliArgs parsed;
  if (!parsed.Parse(args, kExtractSwitches)) return UsageError(commandName, parsed.error);
  if (parsed.help) {
    command == 'T' ? PrintTestHelp() : PrintExtractHelp();
    return kExitSuccess;
  }
  if (parsed.positional.empty()) return UsageError(commandName, "expects an archive name");
  ApplyOutputSwitches(parsed);
  gOutput.testing = command == 'T';
  bool toStdout = command == 'X' && parsed.Has("so");
  if (toStdout) {
    gOutput.dataOnStdout = true;
    gOutput.quiet = true;
  }

  ExtractOptions options;
  options.command[0] = command;
  std::string selectError;
  if (!SelectEntries(std::vector<std::string>(parsed.positional.begin() + 1, parsed.positional.end()),
                     parsed.Values("x"), &options, &selectError))
    return UsageError(commandName, selectError);
  SystemName archive;
  if (!ToSystemName(parsed.positional[0], &archive)) return UsageError(commandName, "archive name too long");
  if (!options.archiveNames.AddString(archive.ansi, archive.wide)) MemoryErrorExit();
  if (parsed.Has("o") && command == 'X') {
    std::string dest = parsed.Value("o");
    if (!dest.empty() && dest.back() != '/' && dest.back() != '\\') dest += '\\';
    SystemName destName;
    if (!ToSystemName(dest, &destName)) return UsageError(commandName, "destination too long");
    StrCopy(options.destPath, destName.ansi);
    StrCopyW(options.destPathW, destName.wide);
    for (char* p = options.destPath; *p != 0; p++)
      if (*p == '/') *p = '\\';
    for (WChar* p = options.destPathW; *p != 0; p++)
      if (*p == '/') *p = '\\';
  }
  if (parsed.Has("p")) {
    SystemName pass;
    if (!ToSystemName(parsed.Value("p"), &pass)) return UsageError(commandName, "password too long");
    StrCopyN(options.password, pass.ansi, sizeof options.password - 1);
    WipeMemory(&pass, sizeof pass);
  }
  options.restoreSecurity = true;
  ExtractConsoleHost host;
  ExtractionSession session(&host);
  if (parsed.Has("y")) session.overwriteAll = true;

  bool damagedMain = false;
  int refused = CheckArchiveStart(parsed.positional[0], options.password[0] != 0, false, &damagedMain);
  if (refused != 0) return refused;
  // A destination that cannot be made is said once, with the reason, before
  // any entry fails on it.
  if (command == 'X' && !toStdout) {
    std::error_code ec;
    std::string shownDest = parsed.Has("o") ? parsed.Value("o") : std::string(".");
    std::filesystem::path dest = std::filesystem::u8path(shownDest);
    std::filesystem::create_directories(dest, ec);
    if (ec || !std::filesystem::is_directory(dest, ec)) {
      Warn("Cannot create folder %s: %s", shownDest.c_str(),
           ec ? ec.message().c_str() : "not a folder");
      return kExitCreate;
    }
#ifndef _WIN32
    if (access(dest.c_str(), W_OK | X_OK) != 0) {
      Warn("Cannot write to folder %s: %s", shownDest.c_str(), SystemReason(errno).c_str());
      return kExitCreate;
    }
#else
    // Access rights are the system's to judge: a file that goes away when
    // closed is created and removed.
    std::wstring probe = (dest / ("~vaz" + std::to_string(GetCurrentProcessId()) + ".tmp")).wstring();
    HANDLE h = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      u32 error = GetLastError();
      if (error != ERROR_FILE_EXISTS) {
        Warn("Cannot write to folder %s: %s", shownDest.c_str(), SystemErrorReason(error).c_str());
        return kExitCreate;
      }
    } else {
      CloseHandle(h);
    }
#endif
  }
  // -so: the one selected file's data goes to standard output as it is
  // decoded.
  StdoutFile sink;
  if (toStdout) {
    long selected = CountSelectedFiles(archive, options);
    if (selected > 1) {
      Warn("vaz %s: -so writes one file, and %ld are selected: name the one after the archive", commandName,
           selected);
      return kExitFatal;
    }
    options.dataSink = &sink.file;
  }

  gArchiveSize = FileSize(parsed.positional[0]);
  gProgress.Start(gArchiveSize);
  signal(SIGINT, OnInterrupt);

  BeginArchiveWork();
  ExtractResult result = ExtractAll(options, session);
  if (result.fatal) {
    // A fatal end (a write or read error, a break) ends the command at once,
    // with its code and the line as it stands.
    return result.exitCode;
  }
  if (command == 'X' && !toStdout) RestoreFolderTimes(parsed.positional[0], options);
  gProgress.Finish();
  int code = result.exitCode;
  // An error line without a code of its own (a refused password) is a
  // failure all the same.
  // A damaged main header is reported and the entries are read all the
  // same: a warning, as in the listing.
  int expectedLines = damagedMain ? 1 : 0;
  if (code == kExitSuccess && result.errorLines > expectedLines) code = kExitFatal;
  if (code == kExitSuccess && damagedMain) code = kExitWarning;
  for (const std::string& m : UnmatchedMasks()) {
    // "-p secret" with a space makes the password a name.
    bool spacedPassword = parsed.Has("p") && parsed.Value("p").empty();
    Warn("No entry matches %s%s", m.c_str(),
         spacedPassword ? " (a password follows -p without a space: -pPASS)" : "");
    if (code == kExitSuccess) code = kExitWarning;
  }
  if (code == kExitSuccess) Say("All OK");
  return code;
}

}  // namespace

int RunTest(const std::vector<std::string>& args) { return RunExtraction("t", 'T', args); }
int RunExtract(const std::vector<std::string>& args) { return RunExtraction("x", 'X', args); }

void PrintTestHelp() {
  printf(
      "usage: vaz t [-pPASS] [-x<mask>] ARCHIVE [NAMES...]\n\n"
      "Tests an archive or SFX file: decodes every entry (or those NAMES select)\n"
      "and checks its CRC, writes nothing. A volume set is tested from its first\n"
      "volume.\n\n"
      "  NAMES     entry names or masks ('*', '?', also in folder parts:\n"
      "            docs/*.txt), or @LIST for the names in a file\n"
      "  -x<mask>  leave out matching entries (-x@LIST: masks from a file)\n"
      "  -p[PASS]  password of encrypted entries (asked for on a terminal when\n"
      "            needed and not given; without a terminal the test fails)\n"
      "  -q, -bb, -bd  quiet, verbose, no progress line\n\n"
      "exit codes: 0 all OK, 1 a name matched nothing, 2 not an archive or a\n"
      "wrong password, 3 a CRC failed (vaz --help lists every code)\n");
}

void PrintExtractHelp() {
  printf(
      "usage: vaz x [-o DEST] [-pPASS] [-y] [-so] [-x<mask>] ARCHIVE [NAMES...]\n\n"
      "Extracts an archive or SFX file (or the entries NAMES select) with its\n"
      "folders, times and attributes. A volume set is extracted from its first\n"
      "volume.\n\n"
      "  NAMES     entry names or masks ('*', '?', also in folder parts:\n"
      "            docs/*.txt), or @LIST for the names in a file\n"
      "  -o DEST   destination folder (default: the current folder)\n"
      "  -x<mask>  leave out matching entries (-x@LIST: masks from a file)\n"
      "  -p[PASS]  password of encrypted entries (asked for on a terminal when\n"
      "            needed and not given; without a terminal extraction fails)\n"
      "  -y        replace existing files without asking (without a terminal\n"
      "            and without -y an existing file stops the run: code 255)\n"
      "  -so       write the one selected file to standard output as it is\n"
      "            decoded (nothing is created; messages go to standard error)\n"
      "  -q, -bb, -bd  quiet, verbose, no progress line\n\n"
      "exit codes: 0 all OK, 1 a name matched nothing, 2 not an archive or a\n"
      "wrong password, 3 a CRC failed, 9 a file cannot be created (vaz --help\n"
      "lists every code)\n");
}
