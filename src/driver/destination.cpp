#include "driver/destination.h"

#include "driver/sfx_paths.h"
#include "driver/sfx_state.h"
#include "driver/shell_ops.h"
#include "platform/path.h"
#include "platform/text.h"

const char kProgramFilesKey[] = "Software\\Microsoft\\Windows\\CurrentVersion";
const char kProgramFilesValue[] = "ProgramFilesDir";
const char kSavedPathsKey[] = "Software\\Ombrix SFX";
const char kTempFolderPrefix[] = "VazSFX";

void PathCommand(WindowHandle window, const char* value) {
  const char* p = value;
  if (*p == '"') p++;
  char destination[kNameSize];
  destination[0] = 0;
  if (p[0] == '.' && p[1] == '\\') {
    sfx::AppendCut(destination, p + 2, kNameSize);
  } else if (p[0] == '\\' || (p[0] != 0 && p[1] == ':')) {
    sfx::AppendCut(destination, p, kNameSize);
  } else {
    // A plain name goes below the registry's program folder: with C:\Program Files stored there,
    // Tools becomes C:\Program Files\Tools. If the lookup fails, the name stays relative.
    if (gShell.readRegistryString(kRegistryLocalMachine, kProgramFilesKey, kProgramFilesValue, destination,
                                  kNameSize)) {
      size_t n = StrLen(destination);
      if (n > 0 && destination[n - 1] != '\\') sfx::AppendCut(destination, "\\", kNameSize);
    } else {
      destination[0] = 0;
    }
    sfx::AppendCut(destination, p, kNameSize);
  }
  // The closing quote of a quoted value.
  const char* quote = StrRChr(destination, '"');
  if (quote != nullptr && quote[1] == 0) destination[quote - destination] = 0;

  // Stored before a saved choice can replace it, because SaveDestination builds its value name
  // from this default and a later run looks the choice up under the same name.
  StrCopy(gSfx.defaultPath, destination);
  LoadSavedDestination(destination);
  DlgSetItemText(window, kIdDestination, destination);
  DlgAddDestination(window, gSfx.defaultPath);
  if (!StrEqual(destination, gSfx.defaultPath)) DlgAddDestination(window, destination);
}

// Replaces characters one for one, so C:\Games\Chess gives C%%Games%Chess.
void SavedPathValueName(const char* path, char* name) {
  size_t i = 0;
  for (; path[i] != 0 && i < size_t(kNameSize) - 1; i++) {
    char c = path[i];
    name[i] = (c == ':' || c == '\\' || c == '/') ? '%' : c;
  }
  name[i] = 0;
}

void LoadSavedDestination(char* path) {
  if (!gSfx.savePath) return;
  char name[kNameSize];
  SavedPathValueName(path, name);
  // A separate buffer, so a failed lookup leaves path unchanged.
  char stored[kNameSize];
  if (gShell.readRegistryString(kRegistryCurrentUser, kSavedPathsKey, name, stored, kNameSize))
    StrCopy(path, stored);
}

void SaveDestination(const char* destination) {
  if (!gSfx.savePath || gSfx.defaultPath[0] == 0) return;
  char name[kNameSize];
  SavedPathValueName(gSfx.defaultPath, name);
  gShell.writeRegistryString(kRegistryCurrentUser, kSavedPathsKey, name, destination);
}

namespace {

// Numbers tried for a temporary folder before giving up.
constexpr u32 kTempFolderNumbers = 100000;

void TempFolderBase(char* base) {
  base[0] = 0;
  gShell.getTempFolder(base, kNameSize);
  base[kNameSize - 1] = 0;
  sfx::AddSlash(base);
}

// base + "VazSFX" + n, cut to a name; false when the number no longer fits.
bool TempFolderName(const char* base, u32 n, char* name) {
  char full[kNameSize + 32];
  FormatText(full, "%s%s%d", base, kTempFolderPrefix, int(n));
  if (StrLen(full) >= size_t(kNameSize)) return false;
  StrCopy(name, full);
  return true;
}

// The name shown in the destination box: the first under which nothing
// exists now. The folder itself is made by the Install sequence, which takes
// the next free number if the name has been taken in the meantime.
void ProposeTempFolder(WindowHandle window) {
  char base[kNameSize];
  TempFolderBase(base);
  char name[kNameSize];
  name[0] = 0;
  for (u32 n = 0; n < kTempFolderNumbers; n++)
    if (TempFolderName(base, n, name) && !FileExistsByName(name)) break;
  StrCopy(gSfx.tempFolder, name);
  DlgSetItemText(window, kIdDestination, name);
}

void AskTempModeQuestion(WindowHandle window, const ScriptLine& line) {
  char question[kLineSize];
  char title[kLineSize];
  title[0] = 0;
  StrCopy(question, line.value);
  // Without a comma, "Continue?@Setup" splits at the first @ into question and title. With a
  // comma, or with no title after the @, the parsed fields are used instead.
  if (StrChr(question, ',') == nullptr) {
    char* at = const_cast<char*>(StrChr(question, '@'));
    if (at != nullptr) {
      StrCopy(title, at + 1);
      *at = 0;
    }
  }
  if (title[0] == 0) {
    StrCopy(question, line.fields[0]);
    StrCopy(title, line.fields[1]);
  }
  UnescapeText(question);
  if (DlgMessageBox(window, question, title, kBoxYesNo | kBoxIconQuestion) != kAnswerYes) {
    // This flag also keeps DeleteTempFolder from removing anything.
    gSfx.tempDeclined = true;
    gSfx.breakState = kStopRequested;
    DlgEndDialog(window, 1);
  }
}

}  // namespace

void TempModeCommand(WindowHandle window, const ScriptLine& line, int phase) {
  if (phase == kPhasePrepare) {
    gSfx.tempMode = true;
    if (gSfx.silentMode == kSilentOff) gSfx.silentMode = kSilentLocked;
    return;
  }
  ProposeTempFolder(window);
  if (line.value[0] != 0 && !gSfx.silentSwitch) AskTempModeQuestion(window, line);
}

bool IsProposedTempFolder(const char* destination) {
  return gSfx.tempMode && gSfx.tempFolder[0] != 0 && StrEqual(destination, gSfx.tempFolder);
}

// A folder that exists already, whoever made it and whatever it holds, is
// never used: only a successful creation makes a folder this run's own.
bool CreateTempFolder(char* destination) {
  char base[kNameSize];
  TempFolderBase(base);
  bool parentMade = false;
  for (u32 n = 0; n < kTempFolderNumbers; n++) {
    char name[kNameSize];
    if (!TempFolderName(base, n, name)) return false;
    int result = gShell.createFolder(name);
    if (result == kFolderParentMissing && !parentMade) {
      // The user's temporary folder itself is missing: make it once.
      parentMade = true;
      gShell.createPath(base, false);
      result = gShell.createFolder(name);
    }
    if (result == kFolderCreated) {
      StrCopy(gSfx.createdTempFolder, name);
      gSfx.tempFolderCreated = true;
      StrCopy(destination, name);
      return true;
    }
    // Any failure but a name already taken ends the search.
    if (!FileExistsByName(name)) return false;
  }
  return false;
}

void DeleteTempFolder() {
  if (!gSfx.tempFolderCreated || gSfx.tempDeclined) return;
  const char* folder = gSfx.createdTempFolder;
  if (CompareNoCaseN(NameStart(folder), kTempFolderPrefix, 6) != 0) return;
  // Leave the folder (it is normally the current one) before removing it.
  char parent[kNameSize];
  StrCopy(parent, folder);
  CutNamePart(parent);
  if (parent[0] != 0) gShell.setCurrentFolder(parent);
  gShell.deleteTree(folder);
  gSfx.tempFolderCreated = false;
}
