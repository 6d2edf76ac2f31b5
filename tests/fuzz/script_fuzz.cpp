// The script interpreter over arbitrary comments, every phase in the order of
// a run, against an inert shell (nothing exists, nothing is changed) and no
// dialog: no crash, no overrun, bounded work.
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "driver/dialog_ops.h"
#include "driver/sfx_script.h"
#include "driver/sfx_state.h"
#include "driver/shell_ops.h"
#include "platform/memory.h"

namespace {

bool NoRegistry(RegistryRoot, const char*, const char*, char* data, u32 size) {
  if (size > 0) data[0] = 0;
  return false;
}
bool NoWrite(RegistryRoot, const char*, const char*, const char*) { return false; }
bool NoStart(ProgramStart& r) {
  r.process = nullptr;
  return false;
}
void NoWaitIdle(void*, u32) {}
int NoWait(void*, u32) { return kWaitFailed; }
void Nothing() {}
void NoHandle(void*) {}
void NoSleep(u32) {}
u32 NoAttributes(const char*) { return kInvalidAttributes; }
bool NoSetAttributes(const char*, u32) { return false; }
bool NoName(const char*) { return false; }
bool NoMove(const char*, const char*) { return false; }
void NoTree(const char*) {}
bool NoScan(FolderScan&, FindData&) { return false; }
void NoScanClose(FolderScan&) {}
void SameName(const char* name, char* dest) {
  if (dest != name) {
    strncpy(dest, name, kNameSize - 1);
    dest[kNameSize - 1] = 0;
  }
}
void NoCreate(const char*, bool) {}
bool Current(char* dest, u32 size) {
  strncpy(dest, "C:\\Dest", size);
  return true;
}
bool NoEnter(const char*) { return false; }
void Temp(char* dest, u32 size) { strncpy(dest, "C:\\Temp\\", size); }
bool Copy(const char* src, char* dest, u32 size) {
  if (strlen(src) >= size) return false;
  strcpy(dest, src);
  return true;
}
void NoEnv(const char*, const char*) {}
void Folder(int, char* path) { strcpy(path, "C:\\Desk"); }
bool NoLink(const ShellLink& link) { return strlen(link.linkFile) < size_t(kNameSize); }
void NoNotify(const char*) {}

const ShellOps kInert = {
    NoRegistry, NoWrite,  NoStart, NoWaitIdle, NoWait,  Nothing, NoHandle, NoSleep, NoAttributes, NoSetAttributes,
    NoName,     NoMove,   NoName,  NoTree,     NoScan,  NoScanClose, SameName, NoCreate, Current, NoEnter,
    Temp,       Copy,     NoEnv,   Folder,     NoLink,  NoNotify,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  if (size > 200000) return 0;
  gShell = kInert;
  gDialog = DialogOps();
  char* text = static_cast<char*>(malloc(size + 1));
  if (size > 0) memcpy(text, data, size);
  text[size] = 0;
  // The first byte chooses the command-line state.
  gSfx.silentMode = size > 0 ? data[0] % 3 : 0;
  gSfx.silentSwitch = gSfx.silentMode == 1;
  strcpy(gSfx.argumentTail, size > 0 && (data[0] & 4) ? " /s" : "");
  for (int phase : {kPhasePrepare, kPhaseDialog, kPhaseLicense, kPhaseTempFolder, kPhasePresetup, kPhaseDelete,
                    kPhaseShortcuts, kPhaseSetup})
    RunScript(nullptr, text, phase);
  MemFree(gSfx.introText);
  MemFree(gSfx.licenseText);
  gSfx = SfxState();
  free(text);
  return 0;
}
