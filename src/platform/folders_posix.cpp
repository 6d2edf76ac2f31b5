// Operations by name of the host build. Attributes: kAttrDirectory for folders,
// kAttrArchive for other files, kAttrReadOnly for a file without write bits;
// setting kAttrReadOnly clears a file's write bits and clearing it gives the
// owner write permission back; folders ignore it (as Wine does). Deleting a
// read-only file or a folder fails with "access denied", as on Windows.
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/folders.h"
#include "platform/host_os.h"
#include "platform/last_error.h"
#include "platform/path.h"
#include "platform/text.h"

u32 GetFileAttr(const char* name, const WChar* nameW) {
  char path[kHostNameSize];
  if (!HostName(name, nameW, path)) return kInvalidAttributes;
  struct stat st;
  if (path[0] == 0 || stat(path, &st) != 0) {
    SetLastErrorFromErrno(path[0] == 0 ? ENOENT : errno, path);
    return kInvalidAttributes;
  }
  if (S_ISDIR(st.st_mode)) return kAttrDirectory;
  return kAttrArchive | (HostIsReadOnlyMode(st.st_mode) ? kAttrReadOnly : 0);
}

bool SetFileAttr(const char* name, const WChar* nameW, u32 attributes) {
  char path[kHostNameSize];
  if (!HostName(name, nameW, path)) return false;
  struct stat st;
  if (path[0] == 0 || lstat(path, &st) != 0) {
    SetLastErrorFromErrno(path[0] == 0 ? ENOENT : errno, path);
    return false;
  }
  // A link has no attributes of its own, and the file it points to is not
  // this name's to change; nor is a file that has other names too (its mode
  // is theirs as well).
  if (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode) || (S_ISREG(st.st_mode) && st.st_nlink > 1)) return true;
  mode_t mode = st.st_mode & 07777;
  if (attributes & kAttrReadOnly)
    mode &= mode_t(~0222);
  else if ((mode & 0222) == 0)
    mode |= S_IWUSR;
  if (mode == (st.st_mode & 07777)) return true;
  if (chmod(path, mode) == 0) return true;
  SetLastErrorFromErrno(errno, path);
  return false;
}

bool DeleteFileByName(const char* name, const WChar* nameW) {
  char path[kHostNameSize];
  if (!HostName(name, nameW, path)) return false;
  struct stat st;
  if (path[0] == 0 || lstat(path, &st) != 0) {
    SetLastErrorFromErrno(path[0] == 0 ? ENOENT : errno, path);
    return false;
  }
  if (S_ISDIR(st.st_mode) || HostIsReadOnlyMode(st.st_mode)) {
    SetLastErrorValue(kErrorAccessDenied);
    return false;
  }
  if (unlink(path) == 0) return true;
  SetLastErrorFromErrno(errno, path);
  return false;
}

bool OsCreateDirectory(const char* name, const WChar* nameW) {
  char path[kHostNameSize];
  if (!HostName(name, nameW, path)) return false;
  if (path[0] == 0) {
    SetLastErrorValue(kErrorPathNotFound);
    return false;
  }
  if (mkdir(path, 0777) == 0) return true;
  // mkdir says "exists" for a trailing-slash path of an existing folder and
  // "not found" for a missing parent, as CreateDirectory does.
  SetLastErrorFromErrno(errno == ENOENT ? ENOTDIR : errno, path);
  return false;
}

namespace {

// Appends the components of src to the folder in out (ending without a
// slash except for a root of length rootLen), resolving "." and "..", never
// above the root. False when the result does not fit.
bool AppendComponents(char* out, size_t rootLen, const char* src) {
  size_t len = StrLen(out);
  const char* p = src;
  while (*p != 0) {
    while (IsSlash(*p)) p++;
    if (*p == 0) break;
    const char* end = p;
    while (*end != 0 && !IsSlash(*end)) end++;
    size_t n = size_t(end - p);
    if (n == 1 && p[0] == '.') {
    } else if (n == 2 && p[0] == '.' && p[1] == '.') {
      while (len > rootLen && out[len - 1] != '\\') len--;
      if (len > rootLen) len--;
      out[len] = 0;
    } else {
      if (len > rootLen || (len > 0 && out[len - 1] != '\\')) {
        if (len + 1 >= size_t(kNameSize)) return false;
        out[len++] = '\\';
      }
      if (len + n >= size_t(kNameSize)) return false;
      MemCopy(out + len, p, n);
      len += n;
      out[len] = 0;
    }
    p = end;
  }
  return true;
}

// GetFullPathNameA's effect on the host: the result uses backslashes.
bool FullPathName(const char* name, char* out) {
  if (name[0] == 0) return false;
  size_t rootLen;
  const char* rest;
  out[0] = 0;
  if (IsSlash(name[0]) && IsSlash(name[1])) {
    // \\server\share stays the root.
    const char* p = name + 2;
    while (*p != 0 && !IsSlash(*p)) p++;
    if (*p != 0) p++;
    while (*p != 0 && !IsSlash(*p)) p++;
    size_t n = size_t(p - name);
    if (n + 2 >= size_t(kNameSize)) return false;
    MemCopy(out, name, n);
    out[n] = 0;
    ToBackslashes(out);
    rootLen = n;
    rest = p;
  } else if (HasDriveLetter(name)) {
    out[0] = name[0];
    out[1] = ':';
    out[2] = '\\';
    out[3] = 0;
    rootLen = 3;
    rest = name + 2;
  } else if (IsSlash(name[0])) {
    StrCopy(out, "\\");
    rootLen = 1;
    rest = name;
  } else {
    char cwd[kHostNameSize];
    if (getcwd(cwd, sizeof cwd) == nullptr) return false;
    WChar wide[kNameSize];
    HostNameToWide(cwd, wide, kNameSize);
    char ansi[kNameSize];
    if (!WideToAnsi(wide, ansi, kNameSize)) return false;
    StrCopy(out, "\\");
    rootLen = 1;
    if (!AppendComponents(out, rootLen, ansi)) return false;
    rest = name;
  }
  if (!AppendComponents(out, rootLen, rest)) return false;
  size_t len = StrLen(out);
  size_t nameLen = StrLen(name);
  if (nameLen > 0 && IsSlash(name[nameLen - 1]) && len > 0 && out[len - 1] != '\\') {
    if (len + 1 >= size_t(kNameSize)) return false;
    out[len] = '\\';
    out[len + 1] = 0;
  }
  return true;
}

}  // namespace

void GetFullName(const char* name, char* dest) {
  char full[kNameSize];
  if (FullPathName(name, full)) {
    StrCopy(dest, full);
  } else if (name != dest) {
    StrCopyN(dest, name, kNameSize - 1);
    dest[kNameSize - 1] = 0;
  }
}
