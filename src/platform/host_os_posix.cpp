/*
 * Turns Windows-style names into UTF-8 host paths, and errno values of failed calls into Win32
 * codes. Wide and ANSI names alike pass through UTF-16, and one routine then makes the UTF-8 form
 * and flips the separators. A failed conversion leaves an empty path and a last-error value, so
 * callers can simply return. Error mapping must follow the failing call directly, with the same
 * host path, because ENOENT is settled by looking at the parent folder.
 */
#include "platform/host_os.h"

#include <errno.h>
#include <sys/stat.h>

#include "platform/disk_file.h"
#include "platform/last_error.h"
#include "platform/text.h"

bool HostNameFromWide(const WChar* nameW, char* out) {
  if (!WideToUtf8(nameW, out, kHostNameSize)) {
    out[0] = 0;
    SetLastErrorValue(kErrorFilenameExcedRange);
    return false;
  }
  // Works bytewise after the conversion because UTF-8 never uses the byte of '\' inside a longer
  // character.
  for (char* p = out; *p != 0; p++)
    if (*p == '\\') *p = '/';
  return true;
}

bool HostName(const char* name, const WChar* nameW, char* out) {
  if (UseWideName(nameW)) return HostNameFromWide(nameW, out);
  WChar wide[kNameSize];
  if (name != nullptr) {
    if (!AnsiToWide(name, wide, kNameSize)) {
      out[0] = 0;
      SetLastErrorValue(kErrorFilenameExcedRange);
      return false;
    }
  } else if (nameW != nullptr) {
    // Without the NT platform only the ANSI form reaches the system.
    char ansi[kNameSize];
    WideToAnsi(nameW, ansi, kNameSize);
    AnsiToWide(ansi, wide, kNameSize);
  } else {
    // With neither name the result is true and an empty path, which callers have to test for.
    wide[0] = 0;
  }
  return HostNameFromWide(wide, out);
}

void HostNameToWide(const char* hostName, WChar* dest, int capacity) { Utf8ToWide(hostName, dest, capacity); }

void SetLastErrorFromErrno(int err, const char* hostPath) {
  u32 code;
  switch (err) {
    case 0: code = kErrorSuccess; break;
    case ENOENT: {
      code = kErrorPathNotFound;
      if (hostPath != nullptr) {
        // The parent folder: everything before the last '/'.
        char parent[kHostNameSize];
        int last = -1;
        int i = 0;
        for (; hostPath[i] != 0 && i < kHostNameSize - 1; i++) {
          parent[i] = hostPath[i];
          if (hostPath[i] == '/') last = i;
        }
        struct stat st;
        if (last < 0) {
          code = kErrorFileNotFound;
        } else {
          // Cuts at the last '/': "a/b.txt" leaves "a". For "/x" last is 0, and one character is
          // kept so that the root itself is tested.
          parent[last == 0 ? 1 : last] = 0;
          if (stat(parent, &st) == 0 && S_ISDIR(st.st_mode)) code = kErrorFileNotFound;
        }
      }
      break;
    }
    case ENOTDIR: code = kErrorPathNotFound; break;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY: code = kErrorAccessDenied; break;
    case EEXIST: code = kErrorAlreadyExists; break;
    case ENOTEMPTY: code = kErrorDirNotEmpty; break;
    case ENOSPC:
    case EDQUOT: code = kErrorDiskFull; break;
    case EBADF: code = kErrorInvalidHandle; break;
    case ENAMETOOLONG: code = kErrorFilenameExcedRange; break;
    case ENOMEM: code = kErrorNotEnoughMemory; break;
    case EINVAL: code = kErrorInvalidParameter; break;
    case EBUSY: code = kErrorSharingViolation; break;
    case EIO: code = kErrorGenFailure; break;
    default: code = kErrorGenFailure; break;
  }
  SetLastErrorValue(code);
}

// Mode 0444 is read-only and 0644 is not; a single write bit of owner, group or others is enough.
// Folders never count.
bool HostIsReadOnlyMode(u32 mode) { return S_ISREG(mode) && (mode & 0222) == 0; }
