// The run flow of the module: process start, the command line, the start
// dialog's initialisation with the script phases, the Install sequence,
// cancelling, and the end of the process with its exit code.
//
// The start dialog's procedure calls InitStartDialog at WM_INITDIALOG,
// RunInstall for IDOK and RequestCancel for IDCANCEL; after the modal dialog
// has returned the program calls FinishProcess. All window work goes through
// gDialog, all system work through gShell, so the whole flow runs against
// fakes on the host.
//
// The module's entry: BeginProcess (GetCommandLineA, GetModuleFileNameA);
// fill gDialog and gUi and set gErrorHooks.exitProcess to ExitProcess; load
// icon, bitmap, libraries and the translated texts; run the start dialog
// modally; FinishProcess.
#pragma once

#include "driver/dialog_ops.h"
#include "extract/extract_options.h"
#include "platform/memory.h"

// What the run flow needs of the archive reader and the extractor; filled
// with ArchiveReader (OpenChecked, LoadComment) and Extractor (ExtractAll),
// replaced in tests.
struct ArchiveAccess {
  // Opens the archive of path, reads its comment into comment (empty at the
  // call) and reports problems into the log; true when a comment of at least
  // one byte was read. Null: the module has no comment.
  bool (*loadComment)(const char* path, ByteBuffer& comment);
  // Extracts by options into the current folder. Null: nothing is extracted.
  void (*extractAll)(ExtractOptions& options);
};
extern ArchiveAccess gArchive;

// Reads argumentTail, silentMode and silentSwitch from the whole command line
// (program name first).
void ParseCommandLine(const char* commandLine);

// Process start after the lead-byte table: the command line, the module path
// and the "sfxname" variable, and the error-state hooks of the module (log
// into the start dialog, the write-error question, WaitBeforeExit).
void BeginProcess(const char* commandLine, const char* modulePath);

// The log output of the module: the first line replaces the intro text by the
// log; without a start dialog lines reach no window.
void LogToStartDialog(bool isError, const char* text);
// The Retry/Cancel question after a failed write, owned by errorOwner.
bool AskRetryWriteBox(const char* text);

// WM_INITDIALOG of the start dialog (after icon, bitmap and text window are
// in place): the current folder into the destination box, the comment, the
// phases 7, 0, the license dialog, phase 1, and the silent start.
void InitStartDialog(WindowHandle window);
// The license dialog's initialisation: runs phase 3; true when the script has
// a License text (gSfx.licenseText, freed with FreeLicenseText), false when
// the dialog should end at once as accepted.
bool InitLicenseDialog(WindowHandle dialog);
void FreeLicenseText();

// The Install (later Close) button.
void RunInstall(WindowHandle window);
// Cancel, Escape or the close box.
void RequestCancel(WindowHandle window);

// After the start dialog has returned: phase 4 when nothing was cancelled
// and no error line was written, clean-up, the password wiped. Returns the
// exit code; FinishProcess ends the process with it.
int FinishRun();
[[noreturn]] void FinishProcess();

// Run by the exit routine before the process ends: the start dialog shows
// Close and waits for the user; the temporary folder is removed.
void WaitBeforeExit();

// The comment of the module's archive as a new NUL-terminated heap text, or
// text and size unchanged when there is none.
void ReadOwnComment(const char* path, char** text, int* size);
// Extracts the whole archive of path into the current folder.
void ExtractOwnArchive(const char* path);

// Overwrites the typed password with zeros.
void WipeTypedPassword();
