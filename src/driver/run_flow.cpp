#include "driver/run_flow.h"

#include <stdlib.h>

#include "crypto/wipe.h"
#include "driver/destination.h"
#include "driver/error_state.h"
#include "driver/module_host.h"
#include "driver/sfx_paths.h"
#include "driver/sfx_script.h"
#include "driver/sfx_state.h"
#include "driver/shell_ops.h"
#include "platform/text.h"
#include "ui/text_table.h"
#include "ui/user_interface.h"

void ParseCommandLine(const char* commandLine) {
  SfxState& s = gSfx;
  s.argumentTail[0] = 0;
  const char* search = commandLine;
  if (commandLine[0] == '"') {
    search = StrChr(commandLine + 1, '"');
    if (search == nullptr) return;
  }
  const char* tail = StrPBrk(search, " /");
  if (tail == nullptr) return;
  StrCopyN(s.argumentTail, tail, kNameSize - 1);
  s.argumentTail[kNameSize - 1] = 0;

  const char* t = s.argumentTail;
  int quotes = 0;
  for (int i = 0; t[i] != 0; i++) {
    if (t[i] == '"') quotes++;
    if (quotes & 1) continue;
    bool lead = t[i] == '/' || (t[i] == '-' && (i == 0 || t[i - 1] == ' '));
    if (lead && (t[i + 1] == 's' || t[i + 1] == 'S') && (t[i + 2] == 0 || t[i + 2] == ' ')) {
      s.silentMode = kSilentHidden;
      s.silentSwitch = true;
      break;
    }
  }
  bool blanksOnly = true;
  for (const char* p = t; *p != 0; p++)
    if (*p != ' ') blanksOnly = false;
  if (blanksOnly) s.argumentTail[0] = 0;
}

void LogToStartDialog(bool isError, const char* text) {
  WindowHandle window = gSfx.mainWindow;
  if (window == nullptr) return;
  // The first line switches the window from intro to log; the flag keeps later lines from clearing
  // it again.
  if (!gSfx.logStarted) {
    DlgCloseIntroText();
    DlgShowItem(window, kIdTextWindow, true);
    DlgClearTextWindow(window);
    gSfx.logStarted = true;
  }
  DlgAppendLogText(window, isError, text);
}

bool AskRetryWriteBox(const char* text) {
  return DlgMessageBox(gSfx.errorOwner, text, LoadText(kTextError), kBoxRetryCancel | kBoxIconExclamation) ==
         kAnswerRetry;
}

void BeginProcess(const char* commandLine, const char* modulePath) {
  InitLeadByteTable();
  ParseCommandLine(commandLine);
  StrCopyN(gSfx.modulePath, modulePath, kNameSize - 1);
  gSfx.modulePath[kNameSize - 1] = 0;
  gShell.setEnvironment("sfxname", gSfx.modulePath);
  gErrorHooks.appendLogLine = LogToStartDialog;
  gErrorHooks.askRetryWrite = AskRetryWriteBox;
  gErrorHooks.waitBeforeExit = WaitBeforeExit;
}

void ReadOwnComment(const char* path, char** text, int* size) {
  BeginModuleArchiveWork();
  if (gArchive.loadComment == nullptr) return;
  ByteBuffer comment;
  bool loaded = gArchive.loadComment(path, comment);
  EndModuleArchiveWork();
  if (!loaded || comment.size == 0) return;
  char* copy = static_cast<char*>(MemAlloc(size_t(comment.size) + 1));
  if (copy == nullptr) MemoryErrorExit();
  MemCopy(copy, comment.data, comment.size);
  copy[comment.size] = 0;
  *text = copy;
  *size = int(comment.size);
}

void ExtractOwnArchive(const char* path) {
  BeginModuleArchiveWork();
  ExtractOptions options;
  StrCopy(options.command, "X");
  if (!options.fileMasks.AddString("*") || !options.archiveNames.AddString(path)) MemoryErrorExit();
  options.restoreSecurity = true;
  if (gArchive.extractAll != nullptr) gArchive.extractAll(options);
  EndModuleArchiveWork();
}

namespace {

void ShowDefaultIntroText(WindowHandle window) {
  char text[kLineSize];
  text[0] = 0;
  for (int id = kTextIntroFirst; id <= kTextIntroLast; id++) {
    sfx::AppendCut(text, " ", sizeof text);
    sfx::AppendCut(text, LoadText(id), sizeof text);
  }
  if (gSfx.silentMode == kSilentOff) DlgShowIntroText(window, text);
}

void FreeText(char*& text) {
  MemFree(text);
  // Nulled because other code tests these pointers to see whether a text exists.
  text = nullptr;
}

}  // namespace

bool InitLicenseDialog(WindowHandle dialog) {
  RunScript(dialog, gSfx.commentText, kPhaseLicense);
  return gSfx.licenseText != nullptr;
}

void FreeLicenseText() { FreeText(gSfx.licenseText); }

void InitStartDialog(WindowHandle window) {
  SfxState& s = gSfx;
  s.mainWindow = s.errorOwner = window;
  char current[kNameSize];
  current[0] = 0;
  if (gShell.getCurrentFolder(current, kNameSize)) {
    current[kNameSize - 1] = 0;
    DlgSetItemText(window, kIdDestination, current);
  }
  s.logStarted = false;
  ReadOwnComment(s.modulePath, &s.commentText, &s.commentSize);
  if (s.commentSize > 0) RunScript(window, s.commentText, kPhasePrepare);
  if (!s.logStarted) ShowDefaultIntroText(window);
  if (s.commentSize > 0) {
    RunScript(window, s.commentText, kPhaseDialog);
    if (s.introText != nullptr) {
      if (s.silentMode == kSilentOff) DlgShowIntroText(window, s.introText);
      FreeText(s.introText);
    }
    if (s.silentMode != kSilentHidden && DlgRunLicenseDialog(window) == 0) {
      s.breakState = kStopRequested;
      DlgEndDialog(window, 1);
      return;
    }
    RunScript(window, s.commentText, kPhaseTempFolder);
  }
  if (s.silentMode == kSilentLocked) DlgEnableItem(window, kIdDestination, false);
  if (s.tempMode) {
    DlgEnableItem(window, kIdBrowse, false);
    DlgEnableItem(window, kIdDestination, false);
  }
  if (s.silentMode != kSilentOff && s.breakState == kRunning) {
    // Silent mode 1 runs the whole Install sequence before the dialog is ever
    // shown; the others show the dialog and start at once.
    if (s.silentMode == kSilentHidden)
      DlgSendCommand(window, kIdOk);
    else
      DlgPostCommand(window, kIdOk);
  }
}

void RunInstall(WindowHandle window) {
  SfxState& s = gSfx;
  char destination[kNameSize];
  DlgGetItemText(window, kIdDestination, destination, kNameSize);
  if (s.finished) {
    if (s.fatalExit) s.breakState = kClosing;
    DlgEndDialog(window, 1);
    return;
  }
  if (s.errorLines == 0) DlgClearTextWindow(window);
  DlgFocusItem(window, kIdTextWindow);

  bool entered;
  if (IsProposedTempFolder(destination)) {
    entered = CreateTempFolder(destination);
    if (entered) {
      DlgSetItemText(window, kIdDestination, destination);
      entered = gShell.setCurrentFolder(destination);
    }
  } else {
    gShell.createPath(destination, false);
    entered = gShell.setCurrentFolder(destination);
  }
  if (!entered) {
    SetErrorCode(kExitWarning);
    char text[kNameSize + 256];
    FormatText(text, "\"%s\"\n%s", destination, LoadText(kTextFolderNotAccessible));
    DlgMessageBox(window, text, LoadText(kTextError), kBoxOk | kBoxIconExclamation);
    s.errorLines++;
    DlgEndDialog(window, 0);
    return;
  }
  SaveDestination(destination);

  s.installing = true;
  DlgEnableItem(window, kIdBrowse, false);
  DlgEnableItem(window, kIdDestination, false);
  DlgEnableItem(window, kIdOk, false);
  RunScript(window, s.commentText, kPhasePresetup);
  RunScript(window, s.commentText, kPhaseDelete);
  ExtractOwnArchive(s.modulePath);
  RunScript(window, s.commentText, kPhaseShortcuts);
  DlgEnableItem(window, kIdOk, true);
  s.installing = false;

  if (s.errorLines > 0) {
    s.finished = true;
    DlgSetItemText(window, kIdOk, LoadText(kTextClose));
    int id = kTextErrorsEncountered;
    if (GetErrorCode() == kExitCreate) id = kTextFilesNotCreated;
    if (GetErrorCode() == kExitCrc) id = kTextFilesCorrupt;
    DlgMessageBox(window, LoadText(id), LoadText(kTextError), kBoxOk | kBoxIconExclamation);
    return;
  }
  DlgEndDialog(window, 1);
}

void RequestCancel(WindowHandle window) {
  SfxState& s = gSfx;
  // During installation with errors already logged, only a stop is requested and the dialog stays
  // open, so the log can be read. Otherwise the dialog ends at once.
  if (s.installing) s.breakState = kStopRequested;
  if (!s.installing || s.errorLines == 0) {
    s.breakState = kClosing;
    DlgEndDialog(window, 0);
  }
}

void WipeTypedPassword() { WipeMemory(ModuleSession().password, sizeof ModuleSession().password); }

int FinishRun() {
  SfxState& s = gSfx;
  // From here on log lines reach no window, since the dialog is gone.
  s.mainWindow = nullptr;
  DlgDetachViews();
  if (s.breakState == kRunning && s.errorLines == 0) RunScript(nullptr, s.commentText, kPhaseSetup);
  DlgReleaseResources();
  // Must follow the setup phase, whose programs may run from this folder; in temporary mode
  // LaunchSetupProgram waits for them.
  if (s.tempMode) DeleteTempFolder();
  WipeTypedPassword();
  if (s.commentSize > 0) {
    FreeText(s.commentText);
    s.commentSize = 0;
  }
  FreeText(s.introText);
  FreeText(s.licenseText);
  // A cancelled run without another code reports 255 instead of success.
  if (GetErrorCode() == kExitSuccess && s.breakState != kRunning) SetErrorCode(kExitUserBreak);
  s.breakState = kClosing;
  return GetErrorCode();
}

void FinishProcess() {
  int code = FinishRun();
  if (gErrorHooks.exitProcess != nullptr) gErrorHooks.exitProcess(code);
  exit(code);
}

void WaitBeforeExit() {
  SfxState& s = gSfx;
  // finished and fatalExit must be set before any press of Close, because RunInstall reads both.
  s.finished = true;
  WindowHandle window = s.mainWindow;
  if (window != nullptr) DlgSetItemText(window, kIdOk, LoadText(kTextClose));
  s.installing = false;
  s.fatalExit = true;
  if (window != nullptr) {
    DlgShowWindow(window, true);
    // With no comment and an empty log there is nothing to read, so Close is pressed by program;
    // RunInstall sets kClosing and the loop below is skipped.
    if (s.commentSize == 0 && !s.logStarted) DlgSendCommand(window, kIdOk);
    // Without a message pump nobody could ever press Close.
    if (gUi.pumpOneMessage != nullptr)
      while (s.breakState != kClosing) PumpOneMessage();
  }
  if (s.tempMode) DeleteTempFolder();
  WipeTypedPassword();
}
