// Links of the host build: lstat for the components, rename for the
// replacement (which replaces a link or one name of a multiply linked file,
// and never writes into what it points to).
#include <errno.h>
#include <stdio.h>
#include <sys/stat.h>

#include "platform/folders.h"
#include "platform/host_os.h"
#include "platform/last_error.h"
#include "platform/links.h"
#include "platform/text.h"

bool IsLinkName(const char* name, const WChar* nameW) {
  char path[kHostNameSize];
  if (!HostName(name, nameW, path) || path[0] == 0) return false;
  // "dir/link/" would name the folder the link points to.
  size_t n = StrLen(path);
  while (n > 1 && path[n - 1] == '/') path[--n] = 0;
  struct stat st;
  return lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
}

// stat follows a link: a link whose target is missing is found by lstat.
bool NameInUse(const char* name, const WChar* nameW) { return FileExists(name, nameW) || IsLinkName(name, nameW); }

bool IsDeviceName(const char* name, const WChar* nameW) {
  char path[kHostNameSize];
  if (!HostName(name, nameW, path) || path[0] == 0) return false;
  struct stat st;
  if (lstat(path, &st) != 0) return false;
  return S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISSOCK(st.st_mode);
}

bool LinkBelowFolder(const char* folder, const WChar* folderW, const char* name, const WChar* nameW) {
  char base[kHostNameSize];
  char path[kHostNameSize];
  if (!HostName(name, nameW, path)) return false;
  // Trailing slashes end the last component, they make no folder of it.
  size_t length = StrLen(path);
  while (length > 1 && path[length - 1] == '/') path[--length] = 0;
  // The components that name shares with folder; when folder is not all of
  // them (another spelling), back to the last whole one.
  size_t start = 0;
  if (HostName(folder, folderW, base)) {
    size_t n = 0;
    while (base[n] != 0 && base[n] == path[n]) n++;
    if (base[n] != 0)
      while (n > 0 && path[n - 1] != '/') n--;
    start = n;
  }
  for (size_t i = start; path[i] != 0; i++) {
    if (path[i] != '/' || i <= start || path[i - 1] == '/') continue;
    path[i] = 0;
    struct stat st;
    bool link = lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
    path[i] = '/';
    if (link) return true;
  }
  return false;
}

bool ReplaceByName(const char* from, const WChar* fromW, const char* to, const WChar* toW) {
  char hostFrom[kHostNameSize], hostTo[kHostNameSize];
  if (!HostName(from, fromW, hostFrom) || !HostName(to, toW, hostTo)) return false;
  struct stat st;
  if (lstat(hostTo, &st) == 0 && S_ISDIR(st.st_mode)) {
    SetLastErrorValue(kErrorAccessDenied);
    return false;
  }
  if (rename(hostFrom, hostTo) == 0) return true;
  SetLastErrorFromErrno(errno, hostFrom);
  return false;
}
