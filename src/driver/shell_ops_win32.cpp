// The Windows shell layer: thin wrappers of the registry, shell, process,
// file and environment calls the driver makes.
#include "driver/shell_ops.h"
#include "platform/memory.h"
#include "platform/text.h"

#include <windows.h>
#include <objbase.h>
#include <ole2.h>
#include <shellapi.h>
#include <shlobj.h>

namespace {

HKEY RootKey(RegistryRoot root) { return root == kRegistryLocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

bool ReadRegistryString(RegistryRoot root, const char* key, const char* valueName, char* data, u32 size) {
  if (size == 0) return false;
  data[0] = 0;
  HKEY handle;
  if (RegOpenKeyExA(RootKey(root), key, 0, KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS) return false;
  DWORD type = 0;
  DWORD length = size;
  LONG result = RegQueryValueExA(handle, valueName, nullptr, &type, reinterpret_cast<BYTE*>(data), &length);
  RegCloseKey(handle);
  // The stored text need not end with a NUL.
  if (result != ERROR_SUCCESS) {
    data[0] = 0;
    return false;
  }
  data[length < size ? length : size - 1] = 0;
  return true;
}

bool WriteRegistryString(RegistryRoot root, const char* key, const char* valueName, const char* data) {
  HKEY handle;
  if (RegCreateKeyExA(RootKey(root), key, 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr) != ERROR_SUCCESS)
    return false;
  LONG result = RegSetValueExA(handle, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(data),
                               DWORD(StrLen(data) + 1));
  RegCloseKey(handle);
  return result == ERROR_SUCCESS;
}

bool StartProgram(ProgramStart& request) {
  SHELLEXECUTEINFOA info;
  MemFill(&info, 0, sizeof info);
  info.cbSize = sizeof info;
  info.fMask = request.mask;
  info.lpVerb = request.verb;
  info.lpFile = request.file;
  info.lpParameters = request.parameters;
  info.nShow = request.show;
  BOOL ok = ShellExecuteExA(&info);
  request.process = ok ? info.hProcess : nullptr;
  return ok != FALSE;
}

void WaitForInputIdleFor(void* process, u32 milliseconds) { WaitForInputIdle(HANDLE(process), milliseconds); }

int WaitForProcess(void* process, u32 milliseconds) {
  DWORD result = WaitForSingleObject(HANDLE(process), milliseconds);
  if (result == WAIT_TIMEOUT) return kWaitTimeout;
  return result == WAIT_OBJECT_0 ? kWaitSignaled : kWaitFailed;
}

void DiscardOneMessage() {
  MSG message;
  PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE);
}

void CloseProcess(void* process) { CloseHandle(HANDLE(process)); }
void SleepFor(u32 milliseconds) { Sleep(milliseconds); }

u32 GetFileAttributesOf(const char* name) { return GetFileAttributesA(name); }
bool SetFileAttributesOf(const char* name, u32 attributes) { return SetFileAttributesA(name, attributes) != FALSE; }
bool DeleteFileByName(const char* name) { return DeleteFileA(name) != FALSE; }
bool MoveFileByName(const char* from, const char* to) { return MoveFileA(from, to) != FALSE; }

bool DeleteAtRestart(const char* name) {
  return MoveFileExA(name, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE;
}

void DeleteTree(const char* name) {
  // The shell wants a list of names ended by an empty one.
  char list[kNameSize + 2];
  StrCopyN(list, name, kNameSize - 1);
  list[kNameSize - 1] = 0;
  list[StrLen(list) + 1] = 0;
  SHFILEOPSTRUCTA operation;
  MemFill(&operation, 0, sizeof operation);
  operation.hwnd = nullptr;
  operation.wFunc = FO_DELETE;
  operation.pFrom = list;
  operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION;
  SHFileOperationA(&operation);
}

struct Win32Scan {
  HANDLE find;
  char folderPart[kNameSize];
};

bool ScanNext(FolderScan& scan, FoundEntry& entry) {
  Win32Scan* state = static_cast<Win32Scan*>(scan.handle);
  WIN32_FIND_DATAA data;
  bool found;
  if (scan.first) {
    scan.first = false;
    if (scan.mask[0] == 0) return false;
    state = static_cast<Win32Scan*>(MemAlloc(sizeof(Win32Scan)));
    if (state == nullptr) return false;
    scan.handle = state;
    // The folder part of the mask: up to and including the last slash, or
    // the drive prefix.
    size_t folderLength = 0;
    for (const char* p = scan.mask; *p != 0; p = NextChar(p))
      if (*p == '\\' || *p == '/') folderLength = size_t(p - scan.mask) + 1;
    if (folderLength == 0 && scan.mask[0] != 0 && scan.mask[1] == ':') folderLength = 2;
    MemCopy(state->folderPart, scan.mask, folderLength);
    state->folderPart[folderLength] = 0;
    state->find = FindFirstFileA(scan.mask, &data);
    found = state->find != INVALID_HANDLE_VALUE;
  } else {
    if (state == nullptr || state->find == INVALID_HANDLE_VALUE) return false;
    found = FindNextFileA(state->find, &data) != FALSE;
  }
  while (found) {
    const char* name = data.cFileName;
    bool dots = StrEqual(name, ".") || StrEqual(name, "..");
    if (!dots && StrLen(state->folderPart) + StrLen(name) < size_t(kNameSize)) {
      StrCopy(entry.name, state->folderPart);
      StrCat(entry.name, name);
      entry.attributes = data.dwFileAttributes;
      entry.isDir = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      return true;
    }
    found = FindNextFileA(state->find, &data) != FALSE;
  }
  return false;
}

void ScanClose(FolderScan& scan) {
  Win32Scan* state = static_cast<Win32Scan*>(scan.handle);
  if (state != nullptr) {
    if (state->find != INVALID_HANDLE_VALUE) FindClose(state->find);
    MemFree(state);
  }
  scan.handle = nullptr;
}

void GetFullName(const char* name, char* dest) {
  char full[kNameSize];
  DWORD n = GetFullPathNameA(name, kNameSize, full, nullptr);
  if (n != 0 && n < DWORD(kNameSize)) {
    StrCopy(dest, full);
  } else if (dest != name) {
    StrCopyN(dest, name, kNameSize - 1);
    dest[kNameSize - 1] = 0;
  }
}

// Creates every folder along the path at each '\'; failures (existing folders,
// roots, server names) are ignored.
void CreatePath(const char* path, bool skipLastName) {
  char prefix[kNameSize];
  StrCopyN(prefix, path, kNameSize - 1);
  prefix[kNameSize - 1] = 0;
  for (char* p = prefix; *p != 0; p = NextChar(p)) {
    if (*p != '\\') continue;
    *p = 0;
    CreateDirectoryA(prefix, nullptr);
    *p = '\\';
  }
  size_t n = StrLen(prefix);
  if (!skipLastName && n > 0 && prefix[n - 1] != '\\' && prefix[n - 1] != '/') CreateDirectoryA(prefix, nullptr);
}

bool GetCurrentFolder(char* dest, u32 size) {
  DWORD n = GetCurrentDirectoryA(size, dest);
  return n != 0 && n < size;
}

bool SetCurrentFolder(const char* path) { return SetCurrentDirectoryA(path) != FALSE; }

void GetTempFolder(char* dest, u32 size) {
  DWORD n = GetTempPathA(size, dest);
  if (n == 0 || n >= size) dest[0] = 0;
}

bool ExpandEnvironment(const char* src, char* dest, u32 size) {
  DWORD n = ExpandEnvironmentStringsA(src, dest, size);
  return n != 0 && n <= size;
}

void SetEnvironment(const char* name, const char* value) { SetEnvironmentVariableA(name, value); }

void SpecialFolderPath(int folderId, char* path) {
  IMalloc* allocator = nullptr;
  if (FAILED(SHGetMalloc(&allocator))) allocator = nullptr;
  LPITEMIDLIST items = nullptr;
  if (SUCCEEDED(SHGetSpecialFolderLocation(nullptr, folderId, &items)) && items != nullptr) {
    if (!SHGetPathFromIDListA(items, path)) path[0] = 0;
    if (allocator != nullptr) allocator->Free(items);
  }
  if (allocator != nullptr) allocator->Release();
}

bool SaveShellLink(const ShellLink& link) {
  OleInitialize(nullptr);
  IShellLinkA* shellLink = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                              reinterpret_cast<void**>(&shellLink)))) {
    OleUninitialize();
    return false;
  }
  shellLink->SetPath(link.target);
  shellLink->SetDescription(link.description);
  if (link.iconFile != nullptr) shellLink->SetIconLocation(link.iconFile, 0);
  if (link.arguments != nullptr) shellLink->SetArguments(link.arguments);
  if (link.workingFolder != nullptr) shellLink->SetWorkingDirectory(link.workingFolder);
  bool saved = false;
  IPersistFile* file = nullptr;
  if (SUCCEEDED(shellLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
    WCHAR name[MAX_PATH];
    // A name that does not fit is not saved under a cut name.
    if (MultiByteToWideChar(CP_ACP, 0, link.linkFile, -1, name, MAX_PATH) != 0)
      saved = SUCCEEDED(file->Save(name, TRUE));
    file->Release();
  }
  shellLink->Release();
  OleUninitialize();
  return saved;
}

void NotifyFolderChanged(const char* folder) { SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATH, folder, nullptr); }

u32 NtMajorVersionOf() {
  static bool known = false;
  static u32 major = 0;
  if (!known) {
    OSVERSIONINFOA info;
    MemFill(&info, 0, sizeof info);
    info.dwOSVersionInfoSize = sizeof info;
    if (GetVersionExA(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_NT) major = info.dwMajorVersion;
    known = true;
  }
  return major;
}

}  // namespace

ShellOps gShell = {
    ReadRegistryString, WriteRegistryString, StartProgram,    WaitForInputIdleFor,  WaitForProcess,
    DiscardOneMessage,  CloseProcess,        SleepFor,        GetFileAttributesOf,  SetFileAttributesOf,
    DeleteFileByName,   MoveFileByName,      DeleteAtRestart, DeleteTree,           ScanNext,
    ScanClose,          GetFullName,         CreatePath,      GetCurrentFolder,     SetCurrentFolder,
    GetTempFolder,      ExpandEnvironment,   SetEnvironment,  SpecialFolderPath,    SaveShellLink,
    NotifyFolderChanged, NtMajorVersionOf,
};
