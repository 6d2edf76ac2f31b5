// The self-extracting module's entry: process start, the modal start dialog,
// and the end of the process.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <shlobj.h>

#include "driver/run_flow.h"
#include "driver/error_state.h"
#include "driver/sfx_state.h"
#include "platform/text.h"
#include "resource.h"
#include "ui/text_catalog.h"
#include "ui/win32/prompt_dialogs.h"
#include "ui/win32/start_dialog.h"

namespace {

HMODULE gRichEdit32 = nullptr;
HMODULE gRichEdit20 = nullptr;
IMalloc* gShellAlloc = nullptr;

// Installers are started from download folders, where a planted DLL could
// otherwise be loaded: the current and the application folder leave the DLL
// search path, and the libraries loaded here come from the system folder only.
void RestrictDllSearch() {
  // Looked up at run time because older Windows lacks this function, and a static import would
  // keep the module from starting there.
  typedef BOOL(WINAPI * SetDefaultDllDirectoriesFn)(DWORD);
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  auto setDefault = reinterpret_cast<SetDefaultDllDirectoriesFn>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
  // The fallback runs when the function is missing or refuses the flag; an empty string takes the
  // current directory out of the DLL search order.
  if (setDefault == nullptr || !setDefault(0x800 /* LOAD_LIBRARY_SEARCH_SYSTEM32 */)) SetDllDirectoryA("");
}

// Loads by full path, so the DLL search order plays no part. Null means that the system folder
// could not be had or the library did not load. The 32 spare bytes hold the added '\', the name
// and its final zero.
HMODULE LoadSystemLibrary(const char* name) {
  char path[MAX_PATH + 32];
  UINT n = GetSystemDirectoryA(path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return nullptr;
  if (path[n - 1] != '\\') path[n++] = '\\';
  lstrcpyA(path + n, name);
  return LoadLibraryA(path);
}

void InitCommonControlLibrary() {
  InitCommonControls();
  HMODULE comctl = LoadSystemLibrary("COMCTL32.DLL");
  if (comctl == nullptr) return;
  typedef BOOL(WINAPI * InitExFn)(const INITCOMMONCONTROLSEX*);
  auto initEx = reinterpret_cast<InitExFn>(reinterpret_cast<void*>(GetProcAddress(comctl, "InitCommonControlsEx")));
  if (initEx != nullptr) {
    INITCOMMONCONTROLSEX icc = {8, 0x7FF};
    initEx(&icc);
  }
  FreeLibrary(comctl);
}

[[noreturn]] void EndProcess(int code) { ExitProcess(UINT(code)); }

// Clears each handle after release, so a second call does nothing.
void ReleaseProcessResources() {
  if (gRichEdit32 != nullptr) FreeLibrary(gRichEdit32);
  if (gRichEdit20 != nullptr) FreeLibrary(gRichEdit20);
  gRichEdit32 = gRichEdit20 = nullptr;
  if (gShellAlloc != nullptr) gShellAlloc->Release();
  gShellAlloc = nullptr;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  RestrictDllSearch();
  InitLeadByteTable();
  char modulePath[kNameSize];
  GetModuleFileNameA(nullptr, modulePath, sizeof modulePath);
  BeginProcess(GetCommandLineA(), modulePath);
  gSfx.icon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_MODULE));
  gSfx.sideBitmap = LoadBitmapA(instance, MAKEINTRESOURCEA(IDB_SIDE));
  // Loading these libraries registers the rich edit window classes, so it must come before a
  // dialog that uses them is created.
  gRichEdit32 = LoadSystemLibrary("riched32.dll");
  gRichEdit20 = LoadSystemLibrary("riched20.dll");
  InitCommonControlLibrary();
  SHGetMalloc(&gShellAlloc);
  LoadTextCatalog(gSfx.modulePath);
  // Only the presence of a dialog resource named RTL counts; it is not loaded here.
  DecideReadingDirection(FindResourceA(instance, "RTL", MAKEINTRESOURCEA(5) /* RT_DIALOG */) != nullptr);
  // The hooks are set before the dialog opens, because the work started from it may end the
  // process through them.
  gErrorHooks.exitProcess = EndProcess;
  InstallStartDialogOps();
  InstallDialogPrompts();
  gReleaseProcessResources = ReleaseProcessResources;
  // Modal: this call returns when the dialog has closed, and only then does FinishProcess run.
  DialogBoxParamA(instance, "STARTDLG", nullptr, StartDialogProc, 0);
  FinishProcess();
}
