// The Windows shell layer: thin wrappers of the registry, shell, process,
// file and environment calls the driver makes; scans, full names and folder
// creation go through the platform layer.
#include <windows.h>
#include <objbase.h>
#include <ole2.h>
#include <shellapi.h>
#include <shlobj.h>

#include "driver/shell_ops.h"
#include "platform/memory.h"
#include "platform/text.h"

namespace {

HKEY RootKey(RegistryRoot root) { return root == kRegistryLocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

bool ReadRegistryString(RegistryRoot root, const char* key, const char* valueName, char* data, u32 size) {
  if (size == 0) return false;
  data[0] = 0;
  HKEY handle;
  if (RegOpenKeyExA(RootKey(root), key, 0, KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS) return false;
  DWORD type = 0;
  // length goes in as the capacity of data and comes back as the number of bytes stored.
  DWORD length = size;
  LONG result = RegQueryValueExA(handle, valueName, nullptr, &type, reinterpret_cast<BYTE*>(data), &length);
  RegCloseKey(handle);
  // The stored text need not end with a NUL.
  if (result != ERROR_SUCCESS) {
    data[0] = 0;
    return false;
  }
  // "abc" stored with its NUL has length 4 and gets a second NUL at index 4; when the value fills
  // the buffer, the last byte is overwritten instead.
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
  // Members not set below must be zero, as the shell reads the whole record.
  MemFill(&info, 0, sizeof info);
  info.cbSize = sizeof info;
  info.fMask = request.mask;
  info.lpVerb = request.verb;
  info.lpFile = request.file;
  info.lpParameters = request.parameters;
  info.nShow = request.show;
  BOOL ok = ShellExecuteExA(&info);
  // The shell hands out a process handle only when the mask holds kSeeMaskNoCloseProcess, and even
  // a successful start may have none. A handle given here belongs to the caller, who ends it with
  // closeProcess.
  request.process = ok ? info.hProcess : nullptr;
  return ok != FALSE;
}

// The name differs from the Win32 call on purpose: an equal name in this namespace would hide that
// call, and the body would call itself. The same holds for SleepFor.
void WaitForInputIdleFor(void* process, u32 milliseconds) { WaitForInputIdle(HANDLE(process), milliseconds); }

int WaitForProcess(void* process, u32 milliseconds) {
  DWORD result = WaitForSingleObject(HANDLE(process), milliseconds);
  if (result == WAIT_TIMEOUT) return kWaitTimeout;
  // Results other than signaled and timeout all count as failed.
  return result == WAIT_OBJECT_0 ? kWaitSignaled : kWaitFailed;
}

void DiscardOneMessage() {
  MSG message;
  // PeekMessageA returns at once when the queue is empty, so this never blocks.
  PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE);
}

void CloseProcess(void* process) { CloseHandle(HANDLE(process)); }
void SleepFor(u32 milliseconds) { Sleep(milliseconds); }

u32 GetFileAttributesOf(const char* name) { return GetFileAttributesA(name); }
bool SetFileAttributesOf(const char* name, u32 attributes) { return SetFileAttributesA(name, attributes) != FALSE; }
bool DeleteFileByName(const char* name) { return DeleteFileA(name) != FALSE; }
bool MoveFileByName(const char* from, const char* to) { return MoveFileA(from, to) != FALSE; }

bool DeleteAtRestart(const char* name) {
  // With the delay flag, a null destination means deletion instead of a move.
  return MoveFileExA(name, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE;
}

void DeleteTree(const char* name) {
  // The shell wants a list of names ended by an empty one.
  char list[kNameSize + 2];
  StrCopyN(list, name, kNameSize - 1);
  list[kNameSize - 1] = 0;
  // StrLen finds the first NUL and the second goes right behind it: a name of 4 characters has
  // them at 4 and 5. The longest name puts the second at kNameSize, which the two extra bytes of
  // list allow for.
  list[StrLen(list) + 1] = 0;
  SHFILEOPSTRUCTA operation;
  MemFill(&operation, 0, sizeof operation);
  operation.hwnd = nullptr;
  operation.wFunc = FO_DELETE;
  operation.pFrom = list;
  // Undo is not asked for, so the files do not go to the recycle bin.
  operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION;
  SHFileOperationA(&operation);
}

bool ScanNext(FolderScan& scan, FindData& entry) { return scan.scanner.Next(entry); }
void ScanClose(FolderScan&) {}

void CreatePathOf(const char* path, bool skipLastName) { CreatePath(path, nullptr, skipLastName); }
int CreateOneFolder(const char* path) { return CreateFolder(path, nullptr, 0); }

bool GetCurrentFolder(char* dest, u32 size) {
  DWORD n = GetCurrentDirectoryA(size, dest);
  // The call returns the length without the NUL on success but the needed size with it when the
  // buffer is too small, so only n < size means that dest was filled.
  return n != 0 && n < size;
}

bool SetCurrentFolder(const char* path) { return SetCurrentDirectoryA(path) != FALSE; }

void GetTempFolder(char* dest, u32 size) {
  DWORD n = GetTempPathA(size, dest);
  if (n == 0 || n >= size) dest[0] = 0;
}

bool ExpandEnvironment(const char* src, char* dest, u32 size) {
  DWORD n = ExpandEnvironmentStringsA(src, dest, size);
  // Here the count includes the NUL, so n equal to size still fits: "abc" returns 4 and needs 4
  // bytes.
  return n != 0 && n <= size;
}

void SetEnvironment(const char* name, const char* value) { SetEnvironmentVariableA(name, value); }

void SpecialFolderPath(int folderId, char* path) {
  IMalloc* allocator = nullptr;
  // The item list obtained below belongs to this function and has to be given back through the
  // shell's own allocator.
  if (FAILED(SHGetMalloc(&allocator))) allocator = nullptr;
  LPITEMIDLIST items = nullptr;
  // When the folder cannot be located, path is left untouched; the caller must have emptied it
  // before, as the wrapper in shortcut.cpp does.
  if (SUCCEEDED(SHGetSpecialFolderLocation(nullptr, folderId, &items)) && items != nullptr) {
    if (!SHGetPathFromIDListA(items, path)) path[0] = 0;
    if (allocator != nullptr) allocator->Free(items);
  }
  if (allocator != nullptr) allocator->Release();
}

bool SaveShellLink(const ShellLink& link) {
  // COM must be initialised before the link object is created, and each way out below pairs this
  // with OleUninitialize.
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
  // The setters change only the object in memory; the file is written through its IPersistFile
  // interface, whose Save takes a wide name.
  if (SUCCEEDED(shellLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
    WCHAR name[MAX_PATH];
    // A name that does not fit is not saved under a cut name.
    if (MultiByteToWideChar(CP_ACP, 0, link.linkFile, -1, name, MAX_PATH) != 0)
      saved = SUCCEEDED(file->Save(name, TRUE));
    file->Release();
  }
  // The interfaces are released before COM is shut down, since they may not be used after it.
  shellLink->Release();
  OleUninitialize();
  return saved;
}

// SHCNF_PATH makes the shell read folder as a path text and not as an item list.
void NotifyFolderChanged(const char* folder) { SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATH, folder, nullptr); }

// The table by member names, so that no entry can land in another's place;
// constexpr, so that gShell is set before any other initialisation runs.
constexpr ShellOps MakeShellOps() {
  ShellOps ops = {};
  ops.readRegistryString = ReadRegistryString;
  ops.writeRegistryString = WriteRegistryString;
  ops.startProgram = StartProgram;
  ops.waitForInputIdle = WaitForInputIdleFor;
  ops.waitForProcess = WaitForProcess;
  ops.discardOneMessage = DiscardOneMessage;
  ops.closeProcess = CloseProcess;
  ops.sleep = SleepFor;
  ops.getFileAttributes = GetFileAttributesOf;
  ops.setFileAttributes = SetFileAttributesOf;
  ops.deleteFile = DeleteFileByName;
  ops.moveFile = MoveFileByName;
  ops.deleteAtRestart = DeleteAtRestart;
  ops.deleteTree = DeleteTree;
  ops.scanNext = ScanNext;
  ops.scanClose = ScanClose;
  ops.getFullName = GetFullName;
  ops.createPath = CreatePathOf;
  ops.getCurrentFolder = GetCurrentFolder;
  ops.setCurrentFolder = SetCurrentFolder;
  ops.getTempFolder = GetTempFolder;
  ops.expandEnvironment = ExpandEnvironment;
  ops.setEnvironment = SetEnvironment;
  ops.specialFolderPath = SpecialFolderPath;
  ops.saveShellLink = SaveShellLink;
  ops.notifyFolderChanged = NotifyFolderChanged;
  ops.createFolder = CreateOneFolder;
  return ops;
}

}  // namespace

ShellOps gShell = MakeShellOps();
