/*
 * Stands in for the windows, shell, archive and questions of the installer driver, so that a whole
 * run can be tested without a user. A DriverFakes object saves the global function tables, puts
 * the fakes into them and restores them at its end. Most fakes append a line of text to the
 * object's calls and take their answers from its scripts and maps, reached through gFakes. With
 * realFiles set, most file operations are recorded and then handed to the real shell table.
 * RunModule drives the driver from command line to exit code, with posted commands run from a
 * queue.
 */
#include "support/driver_fakes.h"

#include "crypto/wipe.h"
#include "driver/module_host.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "driver/error_state.h"
#include "driver/sfx_state.h"
#include "platform/disk_file.h"
#include "platform/memory.h"
#include "ui/user_interface.h"

// Made-up handles that are only compared and printed here. They differ so that a recorded line
// shows which window was meant: "0x10" for the start window, "0x20" for the license window.
WindowHandle const kStartWindow = reinterpret_cast<WindowHandle>(0x10);
WindowHandle const kLicenseWindow = reinterpret_cast<WindowHandle>(0x20);
// Set by the constructor and cleared by the destructor. The fakes use it without a check, so they
// may run only while a DriverFakes lives.
DriverFakes* gFakes = nullptr;

namespace {

ShellOps gRealShell;  // the backend, for realFiles

// A non-null token for a started program. The wait and close fakes ignore their handle, so it is
// never followed.
void* const kProcess = reinterpret_cast<void*>(0x1234);

std::string Win(WindowHandle w) {
  char text[32];
  snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(w)));
  return w == nullptr ? "null" : text;
}

// Makes null printable, as building a std::string from a null pointer is undefined.
std::string Str(const char* s) { return s == nullptr ? "(null)" : s; }

void Record(const std::string& line) { gFakes->calls.push_back(line); }

// ---- Dialog ----------------------------------------------------------------

void SetItemText(WindowHandle w, int id, const char* text) {
  Record("setItemText " + Win(w) + " " + std::to_string(id) + " " + text);
  // Texts are kept by item id alone, so two windows with the same id would share one text.
  gFakes->itemText[id] = text;
}

void GetItemText(WindowHandle, int id, char* text, int size) {
  // An id without a text reads as empty, and operator[] adds that empty entry to the map. A long
  // text is cut to size - 1 characters.
  snprintf(text, size_t(size), "%s", gFakes->itemText[id].c_str());
}

void SetCaption(WindowHandle w, const char* text) { Record("caption " + Win(w) + " " + text); }

void EnableItem(WindowHandle w, int id, bool enable) {
  Record(std::string(enable ? "enable " : "disable ") + Win(w) + " " + std::to_string(id));
}

void FocusItem(WindowHandle, int id) { Record("focus " + std::to_string(id)); }
void ShowItem(WindowHandle, int id, bool show) { Record((show ? "showItem " : "hideItem ") + std::to_string(id)); }
void ClearTextWindow(WindowHandle) { Record("clearText"); }
void AppendLogText(WindowHandle, bool isError, const char* text) {
  Record(std::string(isError ? "logError " : "logInfo ") + text);
}
void AddDestination(WindowHandle, const char* path) { Record(std::string("addDestination ") + path); }

void ShowWindow(WindowHandle w, bool show) {
  Record((show ? "showWindow " : "hideWindow ") + Win(w));
  // One flag serves for all windows: hiding any of them makes IsWindowVisible false for each.
  gFakes->windowVisible = show;
}

bool IsWindowVisible(WindowHandle) { return gFakes->windowVisible; }

// Nothing is closed here. The flag makes RunPosted stop, and the result is kept for the test to
// look at.
void EndDialog(WindowHandle w, int result) {
  Record("endDialog " + Win(w) + " " + std::to_string(result));
  gFakes->dialogEnded = true;
  gFakes->dialogResult = result;
}

// Stands in for the dialog procedure and knows just the two buttons; other ids do nothing.
void Dispatch(WindowHandle w, int id) {
  if (id == kIdOk) RunInstall(w);
  if (id == kIdCancel) RequestCancel(w);
}

// Runs the command before returning, nested in the caller, whereas PostCommand only queues it for
// RunPosted.
void SendCommand(WindowHandle w, int id) {
  Record("send " + std::to_string(id));
  Dispatch(w, id);
}

void PostCommand(WindowHandle, int id) {
  Record("post " + std::to_string(id));
  gFakes->posted.push_back(id);
}

int MessageBox(WindowHandle owner, const char* text, const char* caption, u32 style) {
  char flags[16];
  snprintf(flags, sizeof flags, "0x%X", style);
  Record("messageBox " + Win(owner) + " [" + text + "] [" + caption + "] " + flags);
  // Answers are used up from the front. Without a script each box returns 1, so a test need only
  // list answers that matter.
  if (gFakes->boxAnswers.empty()) return 1;
  int answer = gFakes->boxAnswers.front();
  gFakes->boxAnswers.erase(gFakes->boxAnswers.begin());
  return answer;
}

int RunLicenseDialog(WindowHandle owner) {
  Record("licenseDialog " + Win(owner));
  // The system could not create the dialog: its procedure never runs.
  if (gFakes->licenseAnswer == -1) return -1;
  // When the setup declines to show a license, the result is 1 and licenseAnswer is not used.
  if (!InitLicenseDialog(kLicenseWindow)) {
    Record("licenseAccepted none");
    return 1;
  }
  // Recorded before FreeLicenseText, while the text can still be read.
  Record(std::string("licenseText ") + gSfx.licenseText);
  FreeLicenseText();
  return gFakes->licenseAnswer;
}

void ShowIntroText(WindowHandle, const char* html) { Record(std::string("intro ") + html); }
void CloseIntroText() { Record("closeIntro"); }
void DetachViews() { Record("detachViews"); }
void ReleaseResources() { Record("releaseResources"); }

// The fakes by member names, so that no entry can land in another's place.
DialogOps FakeDialog() {
  // Starts from all null, so an operation without a fake would fail at the call instead of
  // reaching a real window.
  DialogOps ops = {};
  ops.setItemText = SetItemText;
  ops.getItemText = GetItemText;
  ops.setCaption = SetCaption;
  ops.enableItem = EnableItem;
  ops.focusItem = FocusItem;
  ops.showItem = ShowItem;
  ops.clearTextWindow = ClearTextWindow;
  ops.appendLogText = AppendLogText;
  ops.addDestination = AddDestination;
  ops.showWindow = ShowWindow;
  ops.isWindowVisible = IsWindowVisible;
  ops.endDialog = EndDialog;
  ops.sendCommand = SendCommand;
  ops.postCommand = PostCommand;
  ops.messageBox = MessageBox;
  ops.runLicenseDialog = RunLicenseDialog;
  ops.showIntroText = ShowIntroText;
  ops.closeIntroText = CloseIntroText;
  ops.detachViews = DetachViews;
  ops.releaseResources = ReleaseResources;
  return ops;
}

// ---- Shell -------------------------------------------------------------------

std::string RootName(RegistryRoot root) { return root == kRegistryLocalMachine ? "HKLM\\" : "HKCU\\"; }

// The map key is root, key and value name joined, such as "HKCU\Software\Demo\Path". A missing
// value gives false and an empty string in data, so size must be at least 1.
bool ReadRegistry(RegistryRoot root, const char* key, const char* value, char* data, u32 size) {
  std::string name = RootName(root) + key + "\\" + value;
  Record("regRead " + name);
  auto it = gFakes->registry.find(name);
  if (it == gFakes->registry.end()) {
    data[0] = 0;
    return false;
  }
  snprintf(data, size, "%s", it->second.c_str());
  return true;
}

bool WriteRegistry(RegistryRoot root, const char* key, const char* value, const char* data) {
  std::string name = RootName(root) + key + "\\" + value;
  Record("regWrite " + name + " = " + data);
  // Stored under the same joined name that ReadRegistry looks up, so the driver reads back what it
  // wrote.
  gFakes->registry[name] = data;
  return true;
}

bool StartProgram(ProgramStart& r) {
  char mask[16];
  snprintf(mask, sizeof mask, "0x%X", r.mask);
  Record("start verb=" + Str(r.verb) + " file=" + Str(r.file) + " params=" + Str(r.parameters) + " mask=" + mask);
  bool ok = true;
  // Each start takes one scripted result; when the script is empty, the start succeeds.
  if (!gFakes->startResults.empty()) {
    ok = gFakes->startResults.front();
    gFakes->startResults.erase(gFakes->startResults.begin());
  }
  r.process = ok ? kProcess : nullptr;
  return ok;
}

void WaitIdle(void*, u32 ms) { Record("waitIdle " + std::to_string(ms)); }

int WaitProcess(void*, u32 ms) {
  Record("waitProcess " + std::to_string(ms));
  // Counts down: with waitTimeouts at 2, the first two waits time out and the third reports that
  // the process ended.
  if (gFakes->waitTimeouts > 0) {
    gFakes->waitTimeouts--;
    return kWaitTimeout;
  }
  return kWaitSignaled;
}

void DiscardMessage() { Record("discardMessage"); }
void CloseProcess(void*) { Record("closeProcess"); }
void Sleep(u32 ms) { Record("sleep " + std::to_string(ms)); }

// Not recorded, so a test can't find these queries in calls.
u32 GetAttributes(const char* name) {
  if (gFakes->realFiles) return gRealShell.getFileAttributes(name);
  auto it = gFakes->files.find(name);
  return it == gFakes->files.end() ? kInvalidAttributes : it->second;
}

bool SetAttributes(const char* name, u32 attributes) {
  Record("setAttributes " + std::string(name) + " " + std::to_string(attributes));
  if (gFakes->realFiles) return gRealShell.setFileAttributes(name, attributes);
  // The virtual files keep their old attributes; the result only tells whether the name exists.
  return gFakes->files.count(name) != 0;
}

// Compares the whole name exactly, including case. Both delete fakes ask this before looking at
// realFiles, so a real file can be made to seem in use as well.
bool InUse(const char* name) {
  const auto& u = gFakes->undeletable;
  return std::find(u.begin(), u.end(), name) != u.end();
}

bool DeleteFileFake(const char* name) {
  Record(std::string("deleteFile ") + name);
  if (InUse(name)) return false;
  if (gFakes->realFiles) return gRealShell.deleteFile(name);
  auto it = gFakes->files.find(name);
  // A folder is refused here and stays in the map; DeleteTree is the way to remove one.
  if (it == gFakes->files.end() || (it->second & kAttrDirectory) != 0) return false;
  gFakes->files.erase(it);
  return true;
}

bool MoveFileFake(const char* from, const char* to) {
  Record("moveFile " + std::string(from) + " -> " + to);
  if (gFakes->realFiles) return gRealShell.moveFile(from, to);
  auto it = gFakes->files.find(from);
  // An existing target makes the move fail rather than be replaced. Only the one entry is renamed:
  // for a folder, the entries below it keep their old paths.
  if (it == gFakes->files.end() || gFakes->files.count(to) != 0) return false;
  gFakes->files[to] = it->second;
  gFakes->files.erase(it);
  return true;
}

bool DeleteAtRestart(const char* name) {
  Record(std::string("deleteAtRestart ") + name);
  return true;
}

void DeleteTree(const char* name) {
  Record(std::string("deleteTree ") + name);
  // Only the top name is checked. An undeletable file inside the tree is still removed from the
  // virtual files.
  if (InUse(name)) return;
  if (gFakes->realFiles) {
    gRealShell.deleteTree(name);
    return;
  }
  // The backslash keeps neighbours out: deleting "C:\App" takes "C:\App\a.txt" but leaves
  // "C:\Apple".
  std::string prefix = std::string(name) + "\\";
  for (auto it = gFakes->files.begin(); it != gFakes->files.end();)
    if (it->first == name || it->first.compare(0, prefix.size(), prefix) == 0)
      it = gFakes->files.erase(it);
    else
      ++it;
}

// The position of one virtual scan. ScanNext allocates it and keeps it in scan.state; ScanClose
// deletes it, so each started scan needs a close.
struct VirtualScan {
  std::vector<FindData> entries;
  size_t next = 0;
};

// Only the first call for a scan records a line, however many entries follow.
bool ScanNext(FolderScan& scan, FindData& entry) {
  if (gFakes->realFiles) {
    if (scan.first) Record(std::string("scan ") + scan.scanner.mask);
    scan.first = false;
    return gRealShell.scanNext(scan, entry);
  }
  if (scan.first) {
    scan.first = false;
    Record(std::string("scan ") + scan.scanner.mask);
    auto* state = new VirtualScan;
    // Results are looked up by the exact mask, not matched against the virtual files. The list is
    // copied, so deleting files during a scan does not change what it returns. An unknown mask
    // gives an empty scan.
    auto it = gFakes->scans.find(scan.scanner.mask);
    if (it != gFakes->scans.end()) state->entries = it->second;
    scan.state = state;
  }
  auto* state = static_cast<VirtualScan*>(scan.state);
  if (state == nullptr || state->next >= state->entries.size()) return false;
  entry = state->entries[state->next++];
  return true;
}

void ScanClose(FolderScan& scan) {
  Record("scanClose");
  if (gFakes->realFiles) {
    gRealShell.scanClose(scan);
    return;
  }
  delete static_cast<VirtualScan*>(scan.state);
  // With the state null and first already false, a further ScanNext returns false instead of using
  // the deleted scan.
  scan.state = nullptr;
}

void FakeFullName(const char* name, char* dest) {
  if (gFakes->realFiles) {
    gRealShell.getFullName(name, dest);
    return;
  }
  std::string full = name;
  // A leading backslash or a colon in second place marks a full path. With current folder "C:\Dl",
  // "a.txt" becomes "C:\Dl\a.txt". The test of name[0] keeps an empty name from being read past
  // its end.
  if (!(name[0] == '\\' || (name[0] != 0 && name[1] == ':'))) full = gFakes->currentFolder + "\\" + name;
  snprintf(dest, kNameSize, "%s", full.c_str());
}

void FakeCreatePath(const char* path, bool skipLastName) {
  Record(std::string("createPath ") + path + (skipLastName ? " skipLast" : ""));
  // In virtual mode the call is only recorded; no folder entries appear in files.
  if (gFakes->realFiles) gRealShell.createPath(path, skipLastName);
}

int FakeCreateFolder(const char* path) {
  Record(std::string("createFolder ") + path);
  const auto& bad = gFakes->uncreatable;
  // Comes before the realFiles branch, so a failure can be forced in either mode.
  if (std::find(bad.begin(), bad.end(), path) != bad.end()) return kFolderFailed;
  if (gFakes->realFiles) return gRealShell.createFolder(path);
  // Anything already at the path, file or folder, counts as a failure in virtual mode.
  if (gFakes->files.count(path) != 0) return kFolderFailed;
  gFakes->files[path] = kAttrDirectory;
  return kFolderCreated;
}

bool GetCurrentFolder(char* dest, u32 size) {
  snprintf(dest, size, "%s", gFakes->currentFolder.c_str());
  return true;
}

bool SetCurrentFolder(const char* path) {
  Record(std::string("setCurrent ") + path);
  const auto& bad = gFakes->inaccessible;
  if (std::find(bad.begin(), bad.end(), path) != bad.end()) return false;
  if (gFakes->realFiles && !gRealShell.setCurrentFolder(path)) return false;
  // Reached only on success, so a refused change leaves the old folder. It is kept in real mode
  // too, because GetCurrentFolder answers from here.
  gFakes->currentFolder = path;
  return true;
}

void GetTempFolder(char* dest, u32 size) { snprintf(dest, size, "%s", gFakes->tempFolder.c_str()); }

// Replaces %NAME% from the environment map. For an unknown name only the first '%' is copied and
// the scan goes on behind it, so the closing '%' can open the next name: with only B set to "x",
// "%A%B%" gives "%Ax".
bool Expand(const char* src, char* dest, u32 size) {
  std::string out;
  for (const char* p = src; *p != 0;) {
    const char* close = *p == '%' ? strchr(p + 1, '%') : nullptr;
    if (close != nullptr) {
      auto it = gFakes->environment.find(std::string(p + 1, close));
      if (it != gFakes->environment.end()) {
        out += it->second;
        p = close + 1;
        continue;
      }
    }
    out += *p++;
  }
  // The terminator must fit as well. On failure dest is left untouched.
  if (out.size() + 1 > size) return false;
  memcpy(dest, out.c_str(), out.size() + 1);
  return true;
}

void SetEnvironment(const char* name, const char* value) {
  Record("setEnv " + std::string(name) + "=" + value);
  // Later Expand calls see the new value; the environment of the test process is not changed.
  gFakes->environment[name] = value;
}

void SpecialFolder(int id, char* path) {
  Record("specialFolder " + std::to_string(id));
  auto it = gFakes->specialFolders.find(id);
  // An id the test did not set gives an empty path.
  snprintf(path, kNameSize, "%s", it == gFakes->specialFolders.end() ? "" : it->second.c_str());
}

bool SaveLink(const ShellLink& l) {
  Record("link " + Str(l.linkFile) + " target=" + Str(l.target) + " args=" + Str(l.arguments) +
         " desc=" + Str(l.description) + " icon=" + Str(l.iconFile) + " dir=" + Str(l.workingFolder));
  return true;
}

void Notify(const char* folder) { Record(std::string("notify ") + folder); }

// The fakes by member names, so that no entry can land in another's place.
ShellOps FakeShell() {
  ShellOps ops = {};
  ops.readRegistryString = ReadRegistry;
  ops.writeRegistryString = WriteRegistry;
  ops.startProgram = StartProgram;
  ops.waitForInputIdle = WaitIdle;
  ops.waitForProcess = WaitProcess;
  ops.discardOneMessage = DiscardMessage;
  ops.closeProcess = CloseProcess;
  ops.sleep = Sleep;
  ops.getFileAttributes = GetAttributes;
  ops.setFileAttributes = SetAttributes;
  ops.deleteFile = DeleteFileFake;
  ops.moveFile = MoveFileFake;
  ops.deleteAtRestart = DeleteAtRestart;
  ops.deleteTree = DeleteTree;
  ops.scanNext = ScanNext;
  ops.scanClose = ScanClose;
  ops.getFullName = FakeFullName;
  ops.createPath = FakeCreatePath;
  ops.getCurrentFolder = GetCurrentFolder;
  ops.setCurrentFolder = SetCurrentFolder;
  ops.getTempFolder = GetTempFolder;
  ops.expandEnvironment = Expand;
  ops.setEnvironment = SetEnvironment;
  ops.specialFolderPath = SpecialFolder;
  ops.saveShellLink = SaveLink;
  ops.notifyFolderChanged = Notify;
  ops.createFolder = FakeCreateFolder;
  return ops;
}

// ---- Archive, log, pump -----------------------------------------------------

bool LoadComment(const char* path, ByteBuffer& buffer) {
  Record(std::string("loadComment ") + path);
  if (!gFakes->hasComment) return false;
  if (!buffer.Append(reinterpret_cast<const u8*>(gFakes->comment.data()), u32(gFakes->comment.size()))) return false;
  // An empty comment added to an empty buffer counts as no comment, as if hasComment were false.
  return buffer.size > 0;
}

void ExtractAll(ExtractOptions& options) {
  // Both lists are rewound first, so the line shows the first mask and the first archive wherever
  // earlier reading stopped. Further names are not recorded.
  options.fileMasks.Rewind();
  options.archiveNames.Rewind();
  const char* mask = options.fileMasks.NextString();
  const char* archive = options.archiveNames.NextString();
  Record(std::string("extract ") + options.command + " " + Str(mask) + " " + Str(archive) +
         (options.restoreSecurity ? " security" : ""));
  // Lets the test act in place of the extraction, for example by adding files or setting an error.
  if (gFakes->onExtract) gFakes->onExtract();
}

// Keeps a copy with its kind in front, "E:" or "I:", then passes the line on to the driver's own
// log function.
void CaptureLog(bool isError, const char* text) {
  gFakes->log.push_back(std::string(isError ? "E:" : "I:") + text);
  LogToStartDialog(isError, text);
}

void Pump() {
  // The hook lets a test act in the middle of a run, such as requesting a cancel while the driver
  // waits.
  if (gFakes->onPump) gFakes->onPump();
}

// ---- The extraction's dialogs -------------------------------------------------

// The next answer of a script, or none when it is empty.
template <typename T>
bool NextAnswer(std::vector<T>& script, T* answer) {
  // Leaves *answer alone when the script is empty, so the default set by the caller stands.
  if (script.empty()) return false;
  *answer = script.front();
  script.erase(script.begin());
  return true;
}

bool TakeText(std::vector<std::string>& script, char* out, size_t size) {
  std::string answer;
  // An empty string in a script stands for a dismissed dialog: it is used up, gives false and
  // leaves out unchanged, just as an empty script does.
  if (!NextAnswer(script, &answer) || answer.empty()) return false;
  snprintf(out, size, "%s", answer.c_str());
  return true;
}

void SetProgress(int percent) { Record("progress " + std::to_string(percent)); }

bool AskPasswordDialog(const char* name, char* password) {
  Record(std::string("askPassword ") + Str(name));
  // The password buffer must hold at least 128 bytes, terminator included; a longer answer is cut.
  return TakeText(gFakes->passwordAnswers, password, 128);
}

ReplaceChoice AskReplaceDialog(ReplaceQuestion& question) {
  Record(std::string("askReplace ") + Str(question.name));
  ReplaceChoice choice = kReplaceFailed;
  NextAnswer(gFakes->replaceAnswers, &choice);
  return choice;
}

bool AskRenameDialog(char* name) {
  Record(std::string("askRename ") + Str(name));
  return TakeText(gFakes->renameAnswers, name, kNameSize);
}

bool AskNextVolumeDialog(char* name) {
  Record(std::string("askNextVolume ") + Str(name));
  return TakeText(gFakes->volumeAnswers, name, kNameSize);
}

bool AskRetryWriteQuestion(const char* text) {
  Record(std::string("askRetryWrite ") + Str(text));
  bool retry = false;
  NextAnswer(gFakes->retryAnswers, &retry);
  return retry;
}

}  // namespace

// Called at both ends of a DriverFakes, so no state reset here passes from one test to the next.
// The three texts must be freed before gSfx is replaced, since the assignment drops the pointers
// to them.
void ResetDriverState() {
  MemFree(gSfx.commentText);
  MemFree(gSfx.introText);
  MemFree(gSfx.licenseText);
  gSfx = SfxState();
  gErrorState.code = 0;
  ExtractionSession& session = ModuleSession();
  session.code = 0;
  session.errorLines = 0;
  session.stopped = false;
  session.overwriteAll = false;
  session.skipAll = false;
  WipeMemory(session.password, sizeof session.password);
}

// The tables are saved in the initializer list, before the body overwrites them. Only one object
// may live at a time: a second would save the fakes as if they were the backend, and its end would
// clear gFakes for the first.
DriverFakes::DriverFakes()
    : savedDialog(gDialog), savedShell(gShell), savedArchive(gArchive), savedHooks(gErrorHooks), savedUi(gUi) {
  // Must be copied before gShell is replaced; otherwise the realFiles branches would call the
  // fakes again without end.
  gRealShell = gShell;
  gFakes = this;
  ResetDriverState();
  gDialog = FakeDialog();
  gShell = FakeShell();
  // From here on single entries are replaced; the other members of these three tables keep their
  // functions.
  gArchive.loadComment = LoadComment;
  gArchive.extractAll = ExtractAll;
  gErrorHooks.appendLogLine = CaptureLog;
  gErrorHooks.askRetryWrite = AskRetryWriteQuestion;
  gUi.pumpOneMessage = Pump;
  gUi.setProgress = SetProgress;
  gUi.askPassword = AskPasswordDialog;
  gUi.askReplace = AskReplaceDialog;
  gUi.askRename = AskRenameDialog;
  gUi.askNextVolume = AskNextVolumeDialog;
  // Has to follow ResetDriverState, which replaces the whole of gSfx.
  snprintf(gSfx.modulePath, kNameSize, "%s", "C:\\Dl\\setup.exe");
  gNtVersionOverride = -1;
}

DriverFakes::~DriverFakes() {
  ResetDriverState();
  gDialog = savedDialog;
  gShell = savedShell;
  gArchive = savedArchive;
  gErrorHooks = savedHooks;
  gUi = savedUi;
  gNtVersionOverride = -1;
  // Cleared last, when the tables no longer lead to functions that use it.
  gFakes = nullptr;
}

// Returns matching lines in call order. An empty prefix matches each line, and "deleteFile " with
// its space selects one kind of call.
std::vector<std::string> DriverFakes::Calls(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const auto& c : calls)
    if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
  return out;
}

// Needs the complete line, arguments included; Calls and IndexOf accept its beginning.
bool DriverFakes::Called(const std::string& line) const {
  return std::find(calls.begin(), calls.end(), line) != calls.end();
}

// Gives the first match, for checks that one call came before another. As a missing call gives -1,
// which is less than any index, such a check should also rule out -1.
int DriverFakes::IndexOf(const std::string& prefix) const {
  for (size_t i = 0; i < calls.size(); i++)
    if (calls[i].compare(0, prefix.size(), prefix) == 0) return int(i);
  return -1;
}

void DriverFakes::RunPosted() {
  while (!posted.empty() && !dialogEnded) {
    int id = posted.front();
    // Removed before it runs, because the command may post more. Those join the end of the queue
    // and run in this same loop. Commands left when the dialog ends stay in posted.
    posted.erase(posted.begin());
    Dispatch(kStartWindow, id);
  }
}

// A whole run in the order the driver needs: options first, then the start dialog, then the
// commands posted so far, then the exit code. Scripts and files must be set up before the call.
int DriverFakes::RunModule(const std::string& commandLine) {
  ParseCommandLine(commandLine.c_str());
  InitStartDialog(kStartWindow);
  RunPosted();
  return FinishRun();
}
