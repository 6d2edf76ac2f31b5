// Test helper: recording fakes of the driver's dialog and shell interfaces,
// of the archive access and of the log, installed while in scope. Every
// request is recorded as one line in `calls`, in the order in which the run
// flow made it, e.g. "caption 0x10 Setup" or "start verb= file=C:\d\a.exe".
//
// The file system is virtual (a table of names and attributes, with scripted
// scans) unless `realFiles` is set, in which case file requests go to the
// host backend and are still recorded. The driver state gSfx and the exit
// code are reset on construction and destruction.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "driver/dialog_ops.h"
#include "driver/error_state.h"
#include "driver/run_flow.h"
#include "driver/shell_ops.h"
#include "ui/user_interface.h"

// Window handles the fakes hand out.
extern WindowHandle const kStartWindow;
extern WindowHandle const kLicenseWindow;

class DriverFakes {
 public:
  DriverFakes();
  ~DriverFakes();
  DriverFakes(const DriverFakes&) = delete;
  DriverFakes& operator=(const DriverFakes&) = delete;

  // Calls whose line begins with prefix, in order.
  std::vector<std::string> Calls(const std::string& prefix) const;
  bool Called(const std::string& line) const;
  // Position of the first call beginning with prefix, or -1.
  int IndexOf(const std::string& prefix) const;
  // Handles the posted commands as the message loop would.
  void RunPosted();
  // The whole start dialog: InitStartDialog, the posted commands; then
  // FinishRun. Returns the exit code.
  int RunModule(const std::string& commandLine = "sfx.exe");

  std::vector<std::string> calls;
  std::vector<std::string> log;  // "E:text" / "I:text"

  // Dialog state and answers.
  std::map<int, std::string> itemText;  // controls of the start dialog
  std::vector<int> boxAnswers;          // message box answers, in order; then 1 (OK)
  int licenseAnswer = 1;  // -1: the dialog cannot be created
  bool windowVisible = true;
  bool dialogEnded = false;
  int dialogResult = -1;
  std::vector<int> posted;
  // Called for each PumpOneMessage while installed (null: nothing pending).
  std::function<void()> onPump;

  // The extraction's dialogs (gUi) and the write-retry question, recorded as
  // "askPassword NAME", "askNextVolume NAME", "askReplace NAME", "askRename
  // NAME", "progress PERCENT" and "askRetryWrite TEXT". Each takes the next
  // answer of its script; an empty script answers Cancel (kReplaceFailed for
  // the replace question, as without a dialog).
  std::vector<std::string> passwordAnswers;  // "" answers Cancel
  std::vector<std::string> volumeAnswers;    // "" answers Cancel
  std::vector<ReplaceChoice> replaceAnswers;
  std::vector<std::string> renameAnswers;    // "" answers Cancel
  std::vector<bool> retryAnswers;

  // Archive access.
  bool hasComment = false;
  std::string comment;
  std::function<void()> onExtract;  // what the extraction does

  // Shell state.
  bool realFiles = false;
  std::map<std::string, std::string> registry;  // "HKLM\key\value" -> data
  std::map<std::string, std::string> environment;
  std::map<std::string, u32> files;             // virtual files: name -> attributes
  std::map<std::string, std::vector<FindData>> scans;  // virtual scans by mask
  std::vector<std::string> inaccessible;        // folders that cannot be entered
  std::vector<std::string> uncreatable;         // folders whose creation fails (not as existing)
  std::vector<std::string> undeletable;         // files in use
  std::string currentFolder = "C:\\Start";
  std::string tempFolder = "C:\\Temp\\";
  std::map<int, std::string> specialFolders;
  std::vector<bool> startResults;  // startProgram answers, in order; then true
  int waitTimeouts = 0;            // time-outs before the process ends

 private:
  DialogOps savedDialog;
  ShellOps savedShell;
  ArchiveAccess savedArchive;
  ErrorHooks savedHooks;
  UserInterface savedUi;
};

// The fakes in scope (set by the constructor).
extern DriverFakes* gFakes;

// Frees the driver's heap texts and resets gSfx and the exit code.
void ResetDriverState();
