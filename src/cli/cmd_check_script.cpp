// vaz check-script: the script checker alone, and the check that `vaz a -z`
// and `vaz sfx -script` run before they write anything.
#include <errno.h>
#include <stdio.h>

#include "archive/archive_reader.h"
#include "archive/comment.h"
#include "cli/cli_args.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/file_scan.h"
#include "cli/script_check.h"
#include "driver/error_state.h"
#include "platform/text.h"
#include "ui/text_table.h"

namespace {

// Gathers a script text and the list of names it may refer to, hands both to CheckScript, and
// turns the number of printed findings into an exit code or a yes/no answer. The text comes either
// from a plain file or from an archive's comment; the names come from a scan of the FILES
// arguments or from the archive's own entries. ScriptPayload carries the names, and its known flag
// tells whether the list is complete. RunCheckScript tries the archive reading first and falls
// back to the plain script, while CheckArchiveScript starts from bytes and files its caller
// already holds.
const std::vector<SwitchSpec> kCheckSwitches = {
    {"strict", SwitchKind::kFlag}, {"r", SwitchKind::kFlag}, {"ep1", SwitchKind::kFlag}};

void Quiet(bool, const char*) {}

// Prefers the wide name; an entry without one has its OEM name converted to ANSI first, since
// AnsiToConsole expects that code page.
std::string EntryName(const EntryHeader& e) {
  if (e.nameW[0] != 0) return WideToConsole(e.nameW);
  char ansi[kNameSize];
  OemToAnsi(e.name, ansi);
  return AnsiToConsole(ansi);
}

}  // namespace

// Returns false when the path cannot be converted, the file is not a readable archive or its
// comment does not load; script and payload are then left untouched, so the caller can treat the
// file as something else.
bool ReadArchiveScript(const std::string& path, std::string* script, ScriptPayload* payload) {
  SystemName name;
  if (!ToSystemName(path, &name)) return false;
  // The log hook is global, so it is silenced only for this attempt: a plain script failing to
  // open as an archive must print nothing. Each path from here to the return passes the restore
  // below.
  auto saved = gErrorHooks.appendLogLine;
  gErrorHooks.appendLogLine = Quiet;
  ArchiveReader archive;
  bool ok = archive.Open(name.ansi, name.wide) && archive.Identify(false) && archive.IsOpen();
  ByteBuffer comment;
  ok = ok && LoadComment(archive, comment);
  if (ok) {
    // The comment is a counted buffer, and the conversion below reads up to a zero byte.
    if (!comment.Push(0)) MemoryErrorExit();
    // The comment as the module holds it (ANSI), for the checker as UTF-8.
    *script = AnsiToConsole(reinterpret_cast<const char*>(comment.data));
    // Only the first volume of a set is read: its names are not all of them.
    payload->known = (archive.main.flags & kMainVolume) == 0;
    payload->names.clear();
    // Stops at the end block or when no further header can be read; blocks other than files are
    // skipped without adding a name.
    while (archive.IsOpen() && archive.ReadHead() != 0 && archive.lastType != kBlockEnd) {
      if (archive.lastType == kBlockFile) payload->names.push_back(EntryName(archive.entry));
      archive.SkipToNextBlock();
    }
  }
  gErrorHooks.appendLogLine = saved;
  return ok;
}

void PrintCheckScriptHelp() {
  printf(
      "usage: vaz check-script [-strict] [-r] [-ep1] SCRIPT [FILES...]\n"
      "       vaz check-script [-strict] ARCHIVE\n"
      "\n"
      "Reads the SFX script SCRIPT as the installer will and reports, with line\n"
      "numbers, unknown commands (with the nearest known name), values the\n"
      "installer ignores, blocks without their closing '}', commands given twice,\n"
      "names that reach outside the destination folder, and, when FILES are given\n"
      "(as for vaz a, with -r and -ep1), Setup, Presetup and Shortcut targets that\n"
      "are not among them. Given an archive or an installer, its comment is\n"
      "checked against its entries. 'vaz a -z' and 'vaz sfx' run the same check.\n"
      "\n"
      "  -strict   the findings are errors\n"
      "\n"
      "exit codes: 0 nothing found, 1 warnings, 2 errors (with -strict) or a usage\n"
      "error, 6 the script cannot be opened\n");
}

// The file is read before the archive attempt, so an unreadable path ends with kExitOpen and the
// bytes are ready for the fallback.
int RunCheckScript(const std::vector<std::string>& args) {
  CliArgs a;
  if (!a.Parse(args, kCheckSwitches)) return UsageError("check-script", a.error);
  if (a.help) {
    PrintCheckScriptHelp();
    return kExitSuccess;
  }
  if (a.positional.empty()) return UsageError("check-script", "a script is needed");
  const std::string& file = a.positional[0];
  std::vector<u8> bytes;
  if (!ReadWholeFile(file, &bytes)) {
    ReportFileError(kTextCannotOpen, file, errno);
    return kExitOpen;
  }
  bool strict = a.Has("strict");
  // An archive or an installer: its comment against its entries.
  std::string archived;
  ScriptPayload archivePayload;
  // Tried only without FILES: once names are given, the first argument is taken as a script even
  // if it is an archive.
  if (a.positional.size() == 1 && ReadArchiveScript(file, &archived, &archivePayload)) {
    size_t found = PrintScriptIssues(file, CheckScript(archived, archivePayload), strict);
    return found == 0 ? kExitSuccess : strict ? kExitFatal : kExitWarning;
  }
  ScriptPayload payload;
  if (a.positional.size() > 1) {
    ScanOptions scan;
    scan.recurse = a.Has("r");
    scan.excludeBaseFolder = a.Has("ep1");
    std::vector<ScannedFile> files;
    for (size_t i = 1; i < a.positional.size(); i++) {
      // One argument that cannot be scanned ends the command, as a partial list would report
      // targets as missing.
      if (!ScanArgument(a.positional[i], scan, &files)) {
        ReportText(kTextCannotOpen, a.positional[i]);
        return kExitOpen;
      }
    }
    payload.known = true;
    // The names are those the files would have in the archive, not their paths on disk.
    for (const ScannedFile& f : files) payload.names.push_back(f.archivedName);
  }
  size_t found = PrintScriptIssues(file, CheckScript(ScriptText(bytes), payload), strict);
  if (found == 0) return kExitSuccess;
  return strict ? kExitFatal : kExitWarning;
}

// Returns false only for findings under strict; otherwise they are printed and the caller may go
// on. With 3 findings, strict gives false and "3 findings", non-strict gives true.
bool CheckArchiveScript(const char* commandName, const std::vector<u8>& script, const std::string& scriptFile,
                        const std::vector<ScannedFile>& files, bool strict) {
  ScriptPayload payload;
  payload.known = true;
  for (const ScannedFile& f : files) payload.names.push_back(f.archivedName);
  size_t found = PrintScriptIssues(scriptFile, CheckScript(ScriptText(script), payload), strict);
  if (found != 0 && strict) {
    fprintf(stderr, "vaz %s: the script has %zu finding%s (-strict): nothing written\n", commandName, found,
            found == 1 ? "" : "s");
    return false;
  }
  return true;
}
