/*
 * Starts a setup or presetup program through the shell and holds the run back as long as the mode
 * needs. LaunchSetupProgram appends the module's own arguments, lets SplitProgramCommand separate
 * name and parameters, and tries the start twice, the second time with the shell's dialogs
 * allowed. The parameters point into the command buffer, so it must stay unchanged until the start
 * is done.
 */
#include "driver/setup_program.h"

#include "driver/dialog_ops.h"
#include "driver/sfx_paths.h"
#include "driver/sfx_state.h"
#include "driver/shell_ops.h"
#include "platform/path.h"
#include "platform/text.h"

namespace {

void CopyCut(char* dest, const char* src, size_t n) {
  if (n >= size_t(kLineSize)) n = kLineSize - 1;
  MemCopy(dest, src, n);
  dest[n] = 0;
}

}  // namespace

// For "C:\My App\a.exe" /x, with the quotes, the closing quote becomes a blank and is then cut,
// giving the file C:\My App\a.exe and the parameters " /x". For a.exe/x nothing is cut, and the
// parameters are "/x".
void SplitProgramCommand(char* command, ProgramCommand& out) {
  out.parameters = nullptr;
  char* start = command[0] == '"' ? command + 1 : command;
  // Where the program name ends in command (exclusive).
  char* end = nullptr;
  char* p = command;
  while (*p != 0) {
    if (*p == '"') {
      char* close = const_cast<char*>(StrChr(p + 1, '"'));
      // Without a closing quote the whole rest is the name and there are no parameters.
      if (close == nullptr) break;
      *close = ' ';
      p = close;
    }
    if (*p == ' ') {
      *p = 0;
      out.parameters = p + 1;
      end = p;
      break;
    }
    if (p[1] == '/') {
      // The name ends before the '/' that starts the parameters.
      out.parameters = p + 1;
      end = p + 1;
      break;
    }
    p++;
  }
  if (end == nullptr) end = command + StrLen(command);
  CopyCut(out.file, start, size_t(end > start ? end - start : 0));
  CopyCut(out.retryFile, command, size_t(end - command));
}

void LaunchSetupProgram(char* command, bool isPresetup) {
  const char* tail = gSfx.argumentTail;
  if (tail[0] != 0) {
    // A tail starting with '/' needs a blank to part it from the command.
    if (tail[0] != ' ') sfx::AppendCut(command, " ", kLineSize);
    sfx::AppendCut(command, tail, kLineSize);
  }
  ProgramCommand program;
  SplitProgramCommand(command, program);

  bool isInf = HasExtension(program.file, "inf");
  bool isExe = HasExtension(program.file, "exe");
  char file[kLineSize];
  bool exists = FileExistsByName(program.file);
  if (exists) {
    char full[kNameSize];
    gShell.getFullName(program.file, full);
    CopyCut(file, full, StrLen(full));
  } else {
    StrCopy(file, program.file);
  }
  if (isPresetup && !exists) {
    char withExe[kLineSize];
    StrCopy(withExe, program.file);
    sfx::AppendCut(withExe, ".exe", kLineSize);
    // The name with ".exe" serves only this test; the shell still gets the name as written.
    if (!FileExistsByName(withExe)) return;
  }

  ProgramStart request;
  MemFill(&request, 0, sizeof request);
  request.mask = kSeeMaskNoCloseProcess | kSeeMaskConnectNetDrv | kSeeMaskFlagDdeWait | kSeeMaskFlagNoUi;
  request.verb = isInf ? "Install" : nullptr;
  request.file = file;
  request.parameters = program.parameters;
  request.show = kShowNormal;
  if (!gShell.startProgram(request)) {
    // Once more with the shell's own error and choice dialogs allowed.
    request.mask &= ~kSeeMaskFlagNoUi;
    request.file = program.retryFile;
    // Cleared so that no handle from the failed attempt is waited for or closed.
    request.process = nullptr;
    if (!gShell.startProgram(request)) return;
  }

  // A successful start can yield no process, for example when a running program takes over the
  // document.
  if (request.process != nullptr) {
    if (gSfx.tempMode || isPresetup) {
      WindowHandle window = gSfx.mainWindow;
      bool hidden = false;
      // Only a visible dialog is hidden and shown again; one not yet shown in a silent run stays
      // that way.
      if (window != nullptr && DlgIsWindowVisible(window)) {
        DlgShowWindow(window, false);
        hidden = true;
      }
      gShell.waitForInputIdle(request.process, 2000);
      while (gShell.waitForProcess(request.process, 100) == kWaitTimeout) gShell.discardOneMessage();
      if (hidden) DlgShowWindow(window, true);
    }
    gShell.closeProcess(request.process);
  }
  // Goes by the name as written, so "setup" without an extension also pauses. The 7 seconds matter
  // because FinishRun deletes the temporary folder afterwards.
  if (isExe) return;
  // A document or setup information file is often handed to a process that
  // starts later: give it time before the run goes on.
  if (isPresetup)
    gShell.sleep(200);
  else
    gShell.sleep(gSfx.tempMode ? 7000 : 1000);
}
