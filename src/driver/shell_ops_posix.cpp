// The host's shell layer: the current folder, the temporary folder, files,
// folder scans, removal of trees and the environment work for real; the
// registry, starting programs, delayed deletion, special folders and links do
// not exist here and fail quietly. Names are ANSI with backslashes, as the
// platform layer writes them on the host ("\tmp\x"); they become UTF-8 with
// '/' only at the system boundary.
#include <dirent.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "driver/shell_ops.h"
#include "platform/host_os.h"
#include "platform/memory.h"
#include "platform/text.h"

namespace {

// The buffer is emptied before the failure is returned, so a caller that ignores the result reads
// an empty text.
bool ReadRegistryString(RegistryRoot, const char*, const char*, char* data, u32 size) {
  if (size > 0) data[0] = 0;
  return false;
}

bool WriteRegistryString(RegistryRoot, const char*, const char*, const char*) { return false; }

bool StartProgram(ProgramStart& request) {
  request.process = nullptr;
  return false;
}

void WaitForInputIdle(void*, u32) {}
// StartProgram never yields a process here, so a wait fails at once instead of timing out.
int WaitForProcess(void*, u32) { return kWaitFailed; }
void DiscardOneMessage() {}
void CloseProcess(void*) {}

void Sleep(u32 milliseconds) {
  struct timespec ts;
  // nanosleep wants the nanoseconds below one second, hence the split: 1500 ms become 1 s and
  // 500000000 ns. A signal can end the sleep early, as the rest is not waited for.
  ts.tv_sec = milliseconds / 1000;
  ts.tv_nsec = long(milliseconds % 1000) * 1000000L;
  nanosleep(&ts, nullptr);
}

u32 GetAttributes(const char* name) { return GetFileAttr(name, nullptr); }
bool SetAttributes(const char* name, u32 attributes) { return SetFileAttr(name, nullptr, attributes); }
bool DeleteFile(const char* name) { return DeleteFileByName(name, nullptr); }

bool MoveFile(const char* from, const char* to) {
  char hostFrom[kHostNameSize];
  char hostTo[kHostNameSize];
  struct stat st;
  // Both names must convert before anything is touched. The lstat below is needed because rename
  // would replace an existing file; it also finds a link whose target is gone.
  if (!HostName(from, nullptr, hostFrom) || !HostName(to, nullptr, hostTo)) return false;
  // A move never replaces an existing entry.
  if (hostFrom[0] == 0 || hostTo[0] == 0 || lstat(hostTo, &st) == 0) return false;
  return rename(hostFrom, hostTo) == 0;
}

bool DeleteAtRestart(const char*) { return false; }

// Removes a host path with everything below it; symbolic links are removed,
// never followed.
void RemoveHostTree(const char* host) {
  struct stat st;
  // lstat describes a link itself, so a link to a folder is not taken for a folder and goes to
  // unlink.
  if (lstat(host, &st) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    unlink(host);
    return;
  }
  // Listing a folder and deleting its entries needs read, write and search rights for the owner:
  // mode 0555 becomes 0755 first.
  chmod(host, (st.st_mode & 07777) | S_IRWXU);
  DIR* dir = opendir(host);
  if (dir != nullptr) {
    size_t length = StrLen(host);
    // Room for the folder, a '/', the longest entry name and the NUL. Each level of the recursion
    // keeps its own buffer and open folder until its entries are done.
    char* child = static_cast<char*>(MemAlloc(length + 2 + NAME_MAX + 1));
    if (child != nullptr) {
      while (struct dirent* e = readdir(dir)) {
        // Following these two entries would recurse into the folder itself and its parent.
        if (StrEqual(e->d_name, ".") || StrEqual(e->d_name, "..")) continue;
        StrCopy(child, host);
        if (length == 0 || child[length - 1] != '/') StrCat(child, "/");
        StrCat(child, e->d_name);
        RemoveHostTree(child);
      }
      MemFree(child);
    }
    closedir(dir);
  }
  // rmdir removes only an empty folder, so an entry that could not be deleted keeps its parents in
  // place too.
  rmdir(host);
}

void DeleteTree(const char* name) {
  char host[kHostNameSize];
  if (HostName(name, nullptr, host) && host[0] != 0) RemoveHostTree(host);
}

bool ScanNext(FolderScan& scan, FindData& entry) { return scan.scanner.Next(entry); }
void ScanClose(FolderScan&) {}

void CreatePathOf(const char* path, bool skipLastName) { CreatePath(path, nullptr, skipLastName); }
int CreateOneFolder(const char* path) { return CreateFolder(path, nullptr, 0); }

// Host names as the core writes them: ANSI with backslashes.
bool FromHostName(const char* host, char* name, u32 size) {
  WChar wide[kNameSize];
  HostNameToWide(host, wide, kNameSize);
  if (!WideToAnsi(wide, name, int(size))) return false;
  for (char* p = name; *p != 0; p++)
    if (*p == '/') *p = '\\';
  return true;
}

bool GetCurrentFolder(char* dest, u32 size) {
  char host[kHostNameSize];
  if (getcwd(host, sizeof host) == nullptr) return false;
  return FromHostName(host, dest, size);
}

bool SetCurrentFolder(const char* path) {
  char host[kHostNameSize];
  return HostName(path, nullptr, host) && host[0] != 0 && chdir(host) == 0;
}

void GetTempFolder(char* dest, u32 size) {
  const char* tmp = getenv("TMPDIR");
  if (tmp == nullptr || tmp[0] == 0) tmp = "/tmp";
  // One byte is held back for the backslash that may be added below: "/tmp" becomes "\tmp\". The
  // size test comes first so that size - 1 cannot wrap at zero.
  if (size < 2 || !FromHostName(tmp, dest, size - 1)) {
    if (size > 0) dest[0] = 0;
    return;
  }
  size_t n = StrLen(dest);
  if (n == 0 || dest[n - 1] != '\\') StrCat(dest, "\\");
}

// References to unknown variables stay as written.
bool ExpandEnvironment(const char* src, char* dest, u32 size) {
  // n counts the characters written so far. append refuses a piece that would leave no room for
  // the NUL, so a size of 8 takes at most seven characters.
  u32 n = 0;
  auto append = [&](const char* text, size_t length) {
    if (n + length >= size) return false;
    MemCopy(dest + n, text, length);
    n += u32(length);
    return true;
  };
  const char* p = src;
  while (*p != 0) {
    if (*p == '%') {
      const char* close = StrChr(p + 1, '%');
      // A '%' without a partner, or two in a row, gives length 0 and is copied as it stands.
      size_t length = close != nullptr ? size_t(close - p - 1) : 0;
      char name[kLineSize];
      if (length > 0 && length < sizeof name) {
        MemCopy(name, p + 1, length);
        name[length] = 0;
        const char* value = getenv(name);
        // For an unknown name only the '%' is copied and the scan goes on right behind it, so its
        // closing '%' can open the next reference. In "100% %A%" the first pair encloses a blank
        // and fails, but %A% is still replaced.
        if (value != nullptr) {
          if (!append(value, StrLen(value))) return false;
          p = close + 1;
          continue;
        }
      }
    }
    if (!append(p, 1)) return false;
    p++;
  }
  dest[n] = 0;
  return true;
}

// The 1 makes setenv replace a value that already exists.
void SetEnvironment(const char* name, const char* value) { setenv(name, value, 1); }

// ShortcutCommand takes the empty path as a sign to make no link.
void SpecialFolderPath(int, char* path) { path[0] = 0; }
bool SaveShellLink(const ShellLink&) { return false; }
void NotifyFolderChanged(const char*) {}

// The table by member names, so that no entry can land in another's place;
// constexpr, so that gShell is set before any other initialisation runs.
constexpr ShellOps MakeShellOps() {
  ShellOps ops = {};
  ops.readRegistryString = ReadRegistryString;
  ops.writeRegistryString = WriteRegistryString;
  ops.startProgram = StartProgram;
  ops.waitForInputIdle = WaitForInputIdle;
  ops.waitForProcess = WaitForProcess;
  ops.discardOneMessage = DiscardOneMessage;
  ops.closeProcess = CloseProcess;
  ops.sleep = Sleep;
  ops.getFileAttributes = GetAttributes;
  ops.setFileAttributes = SetAttributes;
  ops.deleteFile = DeleteFile;
  ops.moveFile = MoveFile;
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
