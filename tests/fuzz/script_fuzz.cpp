// Fuzz target: the SFX script interpreter. The input is an archive comment;
// RunScript runs over it in every phase, in the order of a run, against the
// recording fakes of the dialog and shell interfaces and a small virtual
// destination folder.
//
// The last two bytes of the input are parameters (when there are two):
//   p0 bits 0-1  command line: none, "/s", "-x" with a quoted value, a
//                1000-character tail
//      bits 2-3  Windows 9x, NT 4, NT 5, NT 6
//      bits 4-5  destination: C:\Dest, C:\ (a drive root), \\srv\share (a
//                share root), a folder name of about 1000 characters
//      bit 6     the registry holds the program files folder
//      bit 7     message boxes are answered No (else Yes)
//   p1 bits 0-3  groups of files present in the destination (AddFiles)
//      bit 4     the temporary folder VazSFX0 exists already
//      bit 5     no special folders
//      bit 6     the first program start fails, and each wait times out twice
//      bit 7     every destination has a remembered choice (SavePath)
//
// Checked beyond the sanitizers:
//   - every request belongs to a phase in which a command that makes it acts;
//   - every name handed to the shell and every text handed to the dialogs fits
//     the buffers the system uses for it;
//   - Delete changes only entries its search found (or the "name.N.tmp" it
//     moved one to) and removes no folder through a wildcard in a drive or
//     share root;
//   - a second run over the same input makes the same requests and leaves the
//     same state (the interpreter keeps nothing between runs); checked on one
//     input in four.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <set>
#include <string>
#include <vector>

#include "driver/module_host.h"
#include "driver/destination.h"
#include "driver/run_flow.h"
#include "driver/sfx_script.h"
#include "driver/sfx_state.h"
#include "driver/shell_ops.h"
#include "platform/disk_file.h"
#include "platform/folders.h"
#include "platform/wildcard.h"
#include "support/driver_fakes.h"

namespace {

// Bounds of the inputs worth running. A pass costs about lines times block
// length (every bare Text or License line reads the rest of the comment as a
// block, and the intro text grows by each), so inputs with more lines than a
// script has only add time.
constexpr size_t kMaxScript = 1 << 16;
constexpr size_t kMaxLines = 256;

void Check(bool ok, const char* what, const char* detail = "") {
  if (ok) return;
  fprintf(stderr, "script fuzz: %s: %.300s\n", what, detail);
  abort();
}

bool Fits(const char* text, size_t size) { return text == nullptr || strnlen(text, size) < size; }

struct Params {
  int commandLine;
  int ntVersion;
  int destination;
  bool programFiles;
  bool answerNo;
  int fileGroups;
  bool tempExists;
  bool noSpecialFolders;
  bool startFails;
  bool savedChoices;
};

Params ReadParams(u8 p0, u8 p1) {
  static const int kNt[4] = {0, 4, 5, 6};
  Params p;
  p.commandLine = p0 & 3;
  p.ntVersion = kNt[(p0 >> 2) & 3];
  p.destination = (p0 >> 4) & 3;
  p.programFiles = (p0 & 0x40) != 0;
  p.answerNo = (p0 & 0x80) != 0;
  p.fileGroups = p1 & 15;
  p.tempExists = (p1 & 0x10) != 0;
  p.noSpecialFolders = (p1 & 0x20) != 0;
  p.startFails = (p1 & 0x40) != 0;
  p.savedChoices = (p1 & 0x80) != 0;
  return p;
}

// ---- Checking wrappers over the fakes ----------------------------------------

ShellOps gFake;               // the recording fakes, which the wrappers call
Params gParams;
int gPhase;
bool gRootDestination;        // the destination is a drive or share root
std::string gScanMask;        // the mask of the last search
std::set<std::string> gFound;   // entries the searches of this pass returned
std::set<std::string> gAsides;  // names found entries were moved to

std::string Destination() { return gFakes->currentFolder; }

u32 GetAttributes(const char* name) {
  // Relative names are resolved against the current folder, as the system does.
  bool relative = !(name[0] == '\\' || (name[0] != 0 && name[1] == ':'));
  if (!relative) return gFake.getFileAttributes(name);
  std::string full = Destination();
  if (full.back() != '\\') full += '\\';
  return gFake.getFileAttributes((full + name).c_str());
}

void CheckFound(const char* op, const char* name) {
  Check(gPhase == kPhaseDelete, op, "outside the Delete phase");
  Check(Fits(name, kNameSize), op, name);
  Check(gFound.count(name) != 0, "Delete changed an entry its search did not find", name);
}

bool SetAttributes(const char* name, u32 attributes) {
  CheckFound("setFileAttributes", name);
  return gFake.setFileAttributes(name, attributes);
}

bool DeleteFileChecked(const char* name) {
  CheckFound("deleteFile", name);
  return gFake.deleteFile(name);
}

bool MoveFileChecked(const char* from, const char* to) {
  CheckFound("moveFile", from);
  Check(Fits(to, kNameSize), "moveFile target", to);
  // The new name is the old one followed by ".N.tmp".
  size_t n = strlen(from);
  const char* tail = to + n;
  bool aside = strncmp(to, from, n) == 0 && tail[0] == '.' && tail[1] >= '0' && tail[1] <= '9';
  if (aside) {
    tail += 1 + strspn(tail + 1, "0123456789");
    aside = strcmp(tail, ".tmp") == 0;
  }
  if (!aside) {
    fprintf(stderr, "script fuzz: moving %zu characters \"%.60s...%s\" to %zu \"...%s\"\n", n, from,
            from + (n > 40 ? n - 40 : 0), strlen(to), to + (strlen(to) > 40 ? strlen(to) - 40 : 0));
  }
  Check(aside, "moveFile to a name other than name.N.tmp", to);
  gAsides.insert(to);
  return gFake.moveFile(from, to);
}

bool DeleteAtRestart(const char* name) {
  Check(gAsides.count(name) != 0, "deleteAtRestart of a name not moved aside", name);
  return gFake.deleteAtRestart(name);
}

bool HasWildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

void DeleteTree(const char* name) {
  CheckFound("deleteTree", name);
  u32 attributes = gFake.getFileAttributes(name);
  Check(attributes != kInvalidAttributes && (attributes & kAttrDirectory) != 0, "deleteTree of a file", name);
  // What follows the destination in the mask is the script's value.
  Check(!(gRootDestination && HasWildcard(gScanMask.substr(Destination().size()))),
        "a folder removed through a wildcard in a root", name);
  gFake.deleteTree(name);
}

// A search over the virtual files: the entries directly inside the mask's
// folder whose name matches the mask's name part.
struct Scan {
  std::vector<std::string> names;
  size_t next = 0;
};

bool ScanNext(FolderScan& scan, FindData& entry) {
  if (scan.first) {
    scan.first = false;
    gFakes->calls.push_back(std::string("scan ") + scan.scanner.mask);
    gScanMask = scan.scanner.mask;
    Check(gPhase == kPhaseDelete, "search outside the Delete phase", scan.scanner.mask);
    auto* state = new Scan;
    std::string mask = scan.scanner.mask;
    size_t slash = mask.rfind('\\');
    std::string folder = slash == std::string::npos ? "" : mask.substr(0, slash + 1);
    std::string pattern = mask.substr(folder.size());
    if (!folder.empty() && !HasWildcard(folder)) {
      for (const auto& file : gFakes->files) {
        const std::string& name = file.first;
        if (name.size() <= folder.size() || name.compare(0, folder.size(), folder) != 0) continue;
        std::string rest = name.substr(folder.size());
        if (rest.find('\\') == std::string::npos && WildcardMatch(pattern.c_str(), rest.c_str(), false))
          state->names.push_back(name);
      }
    }
    scan.state = state;
  }
  auto* state = static_cast<Scan*>(scan.state);
  // Entries removed meanwhile are not returned any more.
  while (state != nullptr && state->next < state->names.size()) {
    const std::string& name = state->names[state->next++];
    auto it = gFakes->files.find(name);
    if (it == gFakes->files.end()) continue;
    memset(&entry, 0, sizeof entry);
    snprintf(entry.name, kNameSize, "%s", name.c_str());
    entry.attributes = it->second;
    entry.isDir = (it->second & kAttrDirectory) != 0;
    gFound.insert(name);
    return true;
  }
  return false;
}

void ScanClose(FolderScan& scan) {
  gFakes->calls.push_back("scanClose");
  delete static_cast<Scan*>(scan.state);
  scan.state = nullptr;
}

bool ReadRegistry(RegistryRoot root, const char* key, const char* value, char* data, u32 size) {
  Check(Fits(value, kNameSize), "registry value name", value);
  if (gFake.readRegistryString(root, key, value, data, size)) return true;
  if (gParams.savedChoices && root == kRegistryCurrentUser && strcmp(key, kSavedPathsKey) == 0) {
    snprintf(data, size, "D:\\Saved\\%s", value);
    return true;
  }
  return false;
}

bool StartProgram(ProgramStart& r) {
  Check(r.file != nullptr && Fits(r.file, kLineSize), "program name", r.file);
  Check(Fits(r.parameters, kLineSize), "program parameters", r.parameters);
  return gFake.startProgram(r);
}

void CreatePath(const char* path, bool skipLastName) {
  Check(Fits(path, kNameSize), "createPath", path);
  gFake.createPath(path, skipLastName);
}

bool SaveLink(const ShellLink& link) {
  Check(link.linkFile != nullptr && Fits(link.linkFile, kNameSize), "link file", link.linkFile);
  Check(link.target != nullptr && Fits(link.target, kNameSize), "link target", link.target);
  Check(Fits(link.workingFolder, kNameSize), "link folder", link.workingFolder);
  Check(Fits(link.arguments, kLineSize) && Fits(link.description, kLineSize) && Fits(link.iconFile, kLineSize),
        "link fields");
  return gFake.saveShellLink(link);
}

void Notify(const char* folder) {
  Check(Fits(folder, kNameSize), "notify", folder);
  gFake.notifyFolderChanged(folder);
}

DialogOps gFakeDialog;

void SetItemText(WindowHandle w, int id, const char* text) {
  Check(Fits(text, id == kIdDestination ? kNameSize : kLineSize), "item text", text);
  gFakeDialog.setItemText(w, id, text);
}
void SetCaption(WindowHandle w, const char* text) {
  Check(Fits(text, kLineSize), "caption", text);
  gFakeDialog.setCaption(w, text);
}
void AddDestination(WindowHandle w, const char* path) {
  Check(Fits(path, kNameSize), "destination list", path);
  gFakeDialog.addDestination(w, path);
}
int MessageBox(WindowHandle owner, const char* text, const char* caption, u32 style) {
  Check(Fits(text, kLineSize) && Fits(caption, kLineSize), "message box");
  return gFakeDialog.messageBox(owner, text, caption, style);
}

void InstallWrappers() {
  gFake = gShell;
  gShell.getFileAttributes = GetAttributes;
  gShell.setFileAttributes = SetAttributes;
  gShell.deleteFile = DeleteFileChecked;
  gShell.moveFile = MoveFileChecked;
  gShell.deleteAtRestart = DeleteAtRestart;
  gShell.deleteTree = DeleteTree;
  gShell.scanNext = ScanNext;
  gShell.scanClose = ScanClose;
  gShell.readRegistryString = ReadRegistry;
  gShell.startProgram = StartProgram;
  gShell.createPath = CreatePath;
  gShell.saveShellLink = SaveLink;
  gShell.notifyFolderChanged = Notify;
  gFakeDialog = gDialog;
  gDialog.setItemText = SetItemText;
  gDialog.setCaption = SetCaption;
  gDialog.addDestination = AddDestination;
  gDialog.messageBox = MessageBox;
}

// ---- The virtual machine state -------------------------------------------------

void AddFiles(DriverFakes& fakes, const std::string& dest, int groups) {
  const std::string d = dest.back() == '\\' ? dest : dest + "\\";
  const u32 file = 0x20, folder = kAttrDirectory;
  struct Entry {
    int group;
    const char* name;
    u32 attributes;
  };
  static const Entry kEntries[] = {
      {1, "app.exe", file},      {1, "setup.exe", file},       {2, "prep.exe", file},
      {2, "readme.txt", file},   {2, "install.inf", file},     {4, "sub", folder},
      {4, "sub\\a.log", file},   {4, "sub\\b.log", 0x21},      {4, "sub\\deep", folder},
      {4, "sub\\deep\\c.log", file}, {8, "old.dll", file},     {8, "old.dll.0.tmp", file},
      {8, "cache", folder},      {8, "cache\\x.dat", file},
  };
  for (const Entry& e : kEntries)
    if (groups & e.group) fakes.files[d + e.name] = e.attributes;
  if (groups & 8) {
    fakes.undeletable.push_back(d + "old.dll");
    fakes.undeletable.push_back(d + "cache");
  }
}

std::string LongName(const std::string& start, size_t length) {
  std::string s = start;
  for (int i = 0; s.size() < length; i++) s += "\\folder" + std::to_string(i);
  return s.substr(0, length);
}

void SetUp(DriverFakes& fakes, const Params& p) {
  static const char* const kCommandLines[3] = {"setup.exe", "setup.exe /s", "setup.exe -x \"a b\" -y"};
  std::string commandLine =
      p.commandLine < 3 ? kCommandLines[p.commandLine] : "setup.exe " + std::string(1000, 'a');
  ParseCommandLine(commandLine.c_str());
  gNtVersionOverride = p.ntVersion;

  static const char* const kDestinations[3] = {"C:\\Dest", "C:\\", "\\\\srv\\share"};
  bool longNames = p.destination == 3;
  fakes.currentFolder = longNames ? LongName("C:\\Dest", 1000) : kDestinations[p.destination];
  gRootDestination = p.destination == 1 || p.destination == 2;
  AddFiles(fakes, fakes.currentFolder, p.fileGroups);
  if (p.tempExists) fakes.files["C:\\Temp\\VazSFX0"] = kAttrDirectory;

  if (p.programFiles)
    fakes.registry["HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\ProgramFilesDir"] = "C:\\Program Files";
  if (!p.noSpecialFolders) {
    std::string base = longNames ? LongName("C:\\Users\\u", 900) : "C:\\Users\\u";
    fakes.specialFolders[kFolderPrograms] = base + "\\Start Menu\\Programs";
    fakes.specialFolders[kFolderStartMenu] = base + "\\Start Menu";
    fakes.specialFolders[kFolderStartup] = base + "\\Start Menu\\Programs\\Startup";
    fakes.specialFolders[kFolderDesktop] = base + "\\Desktop";
  }
  fakes.environment["sfxname"] = gSfx.modulePath;
  fakes.environment["big"] = std::string(3000, 'x');
  fakes.boxAnswers.assign(64, p.answerNo ? 7 : kAnswerYes);
  if (p.startFails) {
    fakes.startResults = {false};
    fakes.waitTimeouts = 2;
  }
}

// The requests each phase may make, by the first word of the recorded line.
bool Allowed(const std::string& call, int phase) {
  std::string word = call.substr(0, call.find(' '));
  struct Rule {
    const char* word;
    int phases[2];
  };
  static const Rule kRules[] = {
      {"caption", {kPhaseDialog, kPhaseLicense}},
      {"setItemText", {kPhaseDialog, kPhaseTempFolder}},
      {"addDestination", {kPhaseDialog, -1}},
      {"regRead", {kPhaseDialog, -1}},
      {"messageBox", {kPhaseTempFolder, -1}},
      {"endDialog", {kPhaseTempFolder, -1}},
      {"start", {kPhasePresetup, kPhaseSetup}},
      {"waitIdle", {kPhasePresetup, kPhaseSetup}},
      {"waitProcess", {kPhasePresetup, kPhaseSetup}},
      {"discardMessage", {kPhasePresetup, kPhaseSetup}},
      {"closeProcess", {kPhasePresetup, kPhaseSetup}},
      {"sleep", {kPhasePresetup, kPhaseSetup}},
      {"showWindow", {kPhasePresetup, kPhaseSetup}},
      {"hideWindow", {kPhasePresetup, kPhaseSetup}},
      {"setAttributes", {kPhaseDelete, -1}},
      {"deleteFile", {kPhaseDelete, -1}},
      {"moveFile", {kPhaseDelete, -1}},
      {"deleteAtRestart", {kPhaseDelete, -1}},
      {"deleteTree", {kPhaseDelete, -1}},
      {"scan", {kPhaseDelete, -1}},
      {"scanClose", {kPhaseDelete, -1}},
      {"specialFolder", {kPhaseShortcuts, -1}},
      {"createPath", {kPhaseShortcuts, -1}},
      {"link", {kPhaseShortcuts, -1}},
      {"notify", {kPhaseShortcuts, -1}},
  };
  for (const Rule& r : kRules) {
    if (word != r.word) continue;
    if (r.phases[0] != phase && r.phases[1] != phase) return false;
    // The window of the phase: the license dialog in phase 3, else the start dialog.
    if (word == "caption" || word == "setItemText")
      return call.compare(word.size() + 1, 4, phase == kPhaseLicense ? "0x20" : "0x10") == 0;
    return true;
  }
  return false;
}

struct Outcome {
  std::vector<std::string> calls;
  std::string intro, license, defaultPath, tempFolder;
  int silentMode, breakState;
  bool overwriteAll, skipAll, tempMode, tempDeclined, savePath;
  std::vector<std::string> files;

  bool operator==(const Outcome& o) const {
    return calls == o.calls && intro == o.intro && license == o.license && defaultPath == o.defaultPath &&
           tempFolder == o.tempFolder && silentMode == o.silentMode && breakState == o.breakState &&
           overwriteAll == o.overwriteAll && skipAll == o.skipAll && tempMode == o.tempMode &&
           tempDeclined == o.tempDeclined && savePath == o.savePath && files == o.files;
  }
};

Outcome Run(const char* text, const Params& p) {
  DriverFakes fakes;
  SetUp(fakes, p);
  InstallWrappers();
  gParams = p;
  static const int kPhases[] = {kPhasePrepare,  kPhaseDialog, kPhaseLicense,  kPhaseTempFolder,
                                kPhasePresetup, kPhaseDelete, kPhaseShortcuts, kPhaseSetup};
  for (int phase : kPhases) {
    gPhase = phase;
    gFound.clear();
    gAsides.clear();
    gScanMask.clear();
    WindowHandle window = phase == kPhaseLicense ? kLicenseWindow : phase == kPhaseSetup ? nullptr : kStartWindow;
    gSfx.mainWindow = phase == kPhaseSetup ? nullptr : kStartWindow;
    size_t first = fakes.calls.size();
    RunScript(window, text, phase);
    for (size_t i = first; i < fakes.calls.size(); i++)
      Check(Allowed(fakes.calls[i], phase), "a request outside the phases of its command", fakes.calls[i].c_str());
  }
  Outcome o;
  o.calls = fakes.calls;
  o.intro = gSfx.introText != nullptr ? gSfx.introText : "(none)";
  o.license = gSfx.licenseText != nullptr ? gSfx.licenseText : "(none)";
  o.defaultPath = gSfx.defaultPath;
  o.tempFolder = gSfx.tempFolder;
  o.silentMode = gSfx.silentMode;
  o.breakState = gSfx.breakState;
  o.overwriteAll = ModuleSession().overwriteAll;
  o.skipAll = ModuleSession().skipAll;
  o.tempMode = gSfx.tempMode;
  o.tempDeclined = gSfx.tempDeclined;
  o.savePath = gSfx.savePath;
  for (const auto& f : fakes.files) o.files.push_back(f.first);
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  u8 p0 = 0, p1 = 0;
  if (size >= 2) {
    p0 = data[size - 2];
    p1 = data[size - 1];
    size -= 2;
  }
  if (size > kMaxScript) size = kMaxScript;
  std::string text(size > 0 ? reinterpret_cast<const char*>(data) : "", size);
  size_t lines = 0;
  for (size_t i = 0; i < text.size(); i++)
    lines += text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'));
  if (lines > kMaxLines) return 0;
  Params params = ReadParams(p0, p1);
  Outcome first = Run(text.c_str(), params);
  // The second run doubles the cost of an input; state kept between runs shows
  // on whole families of inputs, so one input in four (always the same ones)
  // is run twice.
  u32 h = 2166136261u;
  for (size_t i = 0; i < size; i++) h = (h ^ data[i]) * 16777619u;
  if ((h & 3) == 0) {
    Outcome second = Run(text.c_str(), params);
    Check(first == second, "a second run differs from the first");
  }
  return 0;
}
