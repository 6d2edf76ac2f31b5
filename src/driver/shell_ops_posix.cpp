// The host's shell layer: the current folder, the temporary folder, files,
// folder scans, removal of trees and the environment work for real; the
// registry, starting programs, delayed deletion, special folders and links do
// not exist here and fail quietly. Names are ANSI with either slash; they are
// converted to UTF-8 with '/' only at the system boundary.
#include <dirent.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "driver/sfx_paths.h"
#include "driver/shell_ops.h"
#include "platform/memory.h"
#include "platform/text.h"

namespace {

constexpr int kHostNameSize = kNameSize * 3;

// ANSI name to the host's UTF-8 form with '/' separators.
bool ToHostName(const char* name, char* host) {
  WChar wide[kNameSize];
  if (!AnsiToWide(name, wide, kNameSize)) return false;
  if (!WideToUtf8(wide, host, kHostNameSize)) return false;
  for (char* p = host; *p != 0; p++)
    if (*p == '\\') *p = '/';
  return true;
}

bool FromHostName(const char* host, char* name, u32 size) {
  WChar wide[kNameSize];
  Utf8ToWide(host, wide, kNameSize);
  return WideToAnsi(wide, name, int(size));
}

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
int WaitForProcess(void*, u32) { return kWaitFailed; }
void DiscardOneMessage() {}
void CloseProcess(void*) {}

void Sleep(u32 milliseconds) {
  struct timespec ts;
  ts.tv_sec = milliseconds / 1000;
  ts.tv_nsec = long(milliseconds % 1000) * 1000000L;
  nanosleep(&ts, nullptr);
}

u32 AttributesOf(const struct stat& st) {
  u32 attributes = S_ISDIR(st.st_mode) ? kAttributeDirectory : 0;
  if ((st.st_mode & S_IWUSR) == 0) attributes |= 0x01;  // read-only
  if (attributes == 0) attributes = 0x80;              // normal
  return attributes;
}

u32 GetFileAttributes(const char* name) {
  char host[kHostNameSize];
  struct stat st;
  if (name[0] == 0 || !ToHostName(name, host) || lstat(host, &st) != 0) return kInvalidAttributes;
  return AttributesOf(st);
}

bool SetFileAttributes(const char* name, u32 attributes) {
  char host[kHostNameSize];
  struct stat st;
  if (!ToHostName(name, host) || lstat(host, &st) != 0 || S_ISLNK(st.st_mode)) return false;
  mode_t mode = st.st_mode & 07777;
  mode = (attributes & 0x01) != 0 ? mode_t(mode & ~0222) : mode_t(mode | S_IWUSR);
  return chmod(host, mode) == 0;
}

bool DeleteFile(const char* name) {
  char host[kHostNameSize];
  struct stat st;
  if (!ToHostName(name, host) || lstat(host, &st) != 0 || S_ISDIR(st.st_mode)) return false;
  return unlink(host) == 0;
}

bool MoveFile(const char* from, const char* to) {
  char hostFrom[kHostNameSize];
  char hostTo[kHostNameSize];
  struct stat st;
  if (!ToHostName(from, hostFrom) || !ToHostName(to, hostTo)) return false;
  // A move never replaces an existing entry.
  if (lstat(hostTo, &st) == 0) return false;
  return rename(hostFrom, hostTo) == 0;
}

bool DeleteAtRestart(const char*) { return false; }

// Removes a host path with everything below it; symbolic links are removed,
// never followed.
void RemoveHostTree(const char* host) {
  struct stat st;
  if (lstat(host, &st) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    unlink(host);
    return;
  }
  chmod(host, (st.st_mode & 07777) | S_IRWXU);
  DIR* dir = opendir(host);
  if (dir != nullptr) {
    size_t length = StrLen(host);
    char* child = static_cast<char*>(MemAlloc(length + 2 + NAME_MAX + 1));
    if (child != nullptr) {
      while (struct dirent* e = readdir(dir)) {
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
  rmdir(host);
}

void DeleteTree(const char* name) {
  char host[kHostNameSize];
  if (name[0] != 0 && ToHostName(name, host)) RemoveHostTree(host);
}

// '*' and '?' without regard to ASCII case; "*.*" matches every name.
bool MatchName(const char* mask, const char* name) {
  if (StrEqual(mask, "*.*")) return true;
  for (;;) {
    char m = *mask;
    if (m == 0) return *name == 0;
    if (m == '*') {
      for (const char* n = name;; n++) {
        if (MatchName(mask + 1, n)) return true;
        if (*n == 0) return false;
      }
    }
    if (*name == 0) return false;
    char a = m >= 'a' && m <= 'z' ? char(m - 32) : m;
    char b = *name >= 'a' && *name <= 'z' ? char(*name - 32) : *name;
    if (m != '?' && a != b) return false;
    mask++;
    name++;
  }
}

struct HostScan {
  DIR* dir;
  char folderPart[kNameSize];
  char pattern[kNameSize];
};

bool ScanNext(FolderScan& scan, FoundEntry& entry) {
  HostScan* state = static_cast<HostScan*>(scan.handle);
  if (scan.first) {
    scan.first = false;
    if (scan.mask[0] == 0) return false;
    state = static_cast<HostScan*>(MemAlloc(sizeof(HostScan)));
    if (state == nullptr) return false;
    const char* name = sfx::NameStart(scan.mask);
    size_t folderLength = size_t(name - scan.mask);
    MemCopy(state->folderPart, scan.mask, folderLength);
    state->folderPart[folderLength] = 0;
    StrCopy(state->pattern, name);
    char host[kHostNameSize];
    state->dir = nullptr;
    if (state->pattern[0] != 0 && ToHostName(folderLength > 0 ? state->folderPart : ".", host))
      state->dir = opendir(host);
    scan.handle = state;
  }
  if (state == nullptr || state->dir == nullptr) return false;
  while (struct dirent* e = readdir(state->dir)) {
    if (StrEqual(e->d_name, ".") || StrEqual(e->d_name, "..")) continue;
    char found[kNameSize];
    if (!FromHostName(e->d_name, found, kNameSize) || !MatchName(state->pattern, found)) continue;
    if (StrLen(state->folderPart) + StrLen(found) >= size_t(kNameSize)) continue;
    StrCopy(entry.name, state->folderPart);
    StrCat(entry.name, found);
    entry.attributes = GetFileAttributes(entry.name);
    if (entry.attributes == kInvalidAttributes) continue;
    entry.isDir = (entry.attributes & kAttributeDirectory) != 0;
    return true;
  }
  return false;
}

void ScanClose(FolderScan& scan) {
  HostScan* state = static_cast<HostScan*>(scan.handle);
  if (state != nullptr) {
    if (state->dir != nullptr) closedir(state->dir);
    MemFree(state);
  }
  scan.handle = nullptr;
}

bool GetCurrentFolder(char* dest, u32 size) {
  char host[PATH_MAX];
  if (getcwd(host, sizeof host) == nullptr) return false;
  return FromHostName(host, dest, size);
}

void GetFullName(const char* name, char* dest) {
  char full[kNameSize];
  if (sfx::IsSlashChar(name[0])) {
    StrCopyN(full, name, kNameSize - 1);
    full[kNameSize - 1] = 0;
  } else {
    if (!GetCurrentFolder(full, kNameSize)) {
      if (dest != name) StrCopy(dest, name);
      return;
    }
    sfx::AddSlash(full);
    sfx::AppendCut(full, name, kNameSize);
  }
  for (char* p = full; *p != 0; p++)
    if (*p == '\\') *p = '/';
  StrCopy(dest, full);
}

void CreatePath(const char* path, bool skipLastName) {
  char host[kHostNameSize];
  if (!ToHostName(path, host)) return;
  for (char* p = host + 1; *p != 0; p++) {
    if (*p != '/') continue;
    *p = 0;
    mkdir(host, 0777);
    *p = '/';
  }
  size_t n = StrLen(host);
  if (!skipLastName && n > 0 && host[n - 1] != '/') mkdir(host, 0777);
}

bool SetCurrentFolder(const char* path) {
  char host[kHostNameSize];
  return ToHostName(path, host) && chdir(host) == 0;
}

void GetTempFolder(char* dest, u32 size) {
  const char* tmp = getenv("TMPDIR");
  if (tmp == nullptr || tmp[0] == 0) tmp = "/tmp";
  if (!FromHostName(tmp, dest, size - 1)) {
    dest[0] = 0;
    return;
  }
  size_t n = StrLen(dest);
  if (n == 0 || dest[n - 1] != '/') StrCat(dest, "/");
}

// References to unknown variables stay as written.
bool ExpandEnvironment(const char* src, char* dest, u32 size) {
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
      size_t length = close != nullptr ? size_t(close - p - 1) : 0;
      char name[kLineSize];
      if (length > 0 && length < sizeof name) {
        MemCopy(name, p + 1, length);
        name[length] = 0;
        const char* value = getenv(name);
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

void SetEnvironment(const char* name, const char* value) { setenv(name, value, 1); }

void SpecialFolderPath(int, char* path) { path[0] = 0; }
bool SaveShellLink(const ShellLink&) { return false; }
void NotifyFolderChanged(const char*) {}
u32 NtMajorVersion() { return 6; }

}  // namespace

ShellOps gShell = {
    ReadRegistryString, WriteRegistryString, StartProgram,    WaitForInputIdle, WaitForProcess,
    DiscardOneMessage,  CloseProcess,        Sleep,           GetFileAttributes, SetFileAttributes,
    DeleteFile,         MoveFile,            DeleteAtRestart, DeleteTree,        ScanNext,
    ScanClose,          GetFullName,         CreatePath,      GetCurrentFolder,  SetCurrentFolder,
    GetTempFolder,      ExpandEnvironment,   SetEnvironment,  SpecialFolderPath, SaveShellLink,
    NotifyFolderChanged, NtMajorVersion,
};
