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

// The common controls come by name, not by path: the manifest's activation
// context gives version 6 from the side-by-side store, and the restricted
// search the system folder for anything else.
HMODULE LoadModuleLibrary(const char* name) {
  return lstrcmpiA(name, "comctl32.dll") == 0 ? LoadLibraryA(name) : LoadSystemLibrary(name);
}

void InitCommonControlLibrary() {
  InitCommonControls();
  HMODULE comctl = LoadModuleLibrary("comctl32.dll");
  if (comctl == nullptr) return;
  typedef BOOL(WINAPI * InitExFn)(const INITCOMMONCONTROLSEX*);
  auto initEx = reinterpret_cast<InitExFn>(reinterpret_cast<void*>(GetProcAddress(comctl, "InitCommonControlsEx")));
  if (initEx != nullptr) {
    INITCOMMONCONTROLSEX icc = {8, 0x7FF};
    initEx(&icc);
  }
  FreeLibrary(comctl);
}

// Libraries that system code loads on its own by name (the themed controls,
// file version queries): loaded first, from the system folder, so that a later
// load by name finds them already there.
const char kPreloaded[] = "uxtheme.dll\0version.dll\0";

// The module's import table names kernel32 alone; the functions it calls from
// every other library are in the table of module_imports.cpp (generated from
// the objects), filled here once the search is restricted. False when a
// library or a function is missing.
extern "C" const char gImportNames[];
extern "C" void* gImportSlots[];

bool ResolveImports() {
  for (const char* name = kPreloaded; *name != 0; name += lstrlenA(name) + 1) LoadSystemLibrary(name);
  const char* name = gImportNames;
  void** slot = gImportSlots;
  while (*name != 0) {
    HMODULE library = LoadModuleLibrary(name);
    for (name += lstrlenA(name) + 1; *name != 0; name += lstrlenA(name) + 1) {
      void* function = library != nullptr ? reinterpret_cast<void*>(GetProcAddress(library, name)) : nullptr;
      if (function == nullptr) return false;
      *slot++ = function;
    }
    name++;
  }
  return true;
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

namespace {

[[noreturn]] void RunModule(HINSTANCE instance) {
  InitLeadByteTable();
  char modulePath[kNameSize];
  GetModuleFileNameA(nullptr, modulePath, sizeof modulePath);
  BeginProcess(GetCommandLineA(), modulePath);
  gSfx.icon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_MODULE));
  gSfx.sideBitmap = LoadBitmapA(instance, MAKEINTRESOURCEA(IDB_SIDE));
  gRichEdit32 = LoadSystemLibrary("riched32.dll");
  gRichEdit20 = LoadSystemLibrary("riched20.dll");
  InitCommonControlLibrary();
  SHGetMalloc(&gShellAlloc);
  LoadTextCatalog(gSfx.modulePath, gSfx.modulePath);
  DecideReadingDirection(FindResourceA(instance, "RTL", MAKEINTRESOURCEA(5) /* RT_DIALOG */) != nullptr);
  gErrorHooks.exitProcess = EndProcess;
  InstallStartDialogOps();
  InstallDialogPrompts();
  gReleaseProcessResources = ReleaseProcessResources;
  DialogBoxParamA(instance, "STARTDLG", nullptr, StartDialogProc, 0);
  FinishProcess();
}

// Constructors of static objects, in the order the linker lists them (the
// list starts with -1 and ends with 0). The module has none today; a static
// object added later still gets built.
extern "C" void (*__CTOR_LIST__[])();

void RunStaticConstructors() {
  void (**ctor)() = __CTOR_LIST__ + 1;
  while (*ctor != nullptr) (*ctor++)();
}

}  // namespace

// The process's entry point: there is no C runtime start-up. The stack is
// aligned here for the SSE code of the decryption and hashing paths.
extern "C" __attribute__((force_align_arg_pointer, noreturn, used)) void WINAPI ModuleEntry() {
  RestrictDllSearch();
  // A library or function missing from the system ends the process as the
  // loader ends one whose import cannot be resolved.
  if (!ResolveImports()) ExitProcess(0xC0000139 /* STATUS_ENTRYPOINT_NOT_FOUND */);
  RunStaticConstructors();
  RunModule(GetModuleHandleA(nullptr));
}
