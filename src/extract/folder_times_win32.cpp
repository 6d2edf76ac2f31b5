/*
 * Sets a folder's times through a handle opened on the folder itself. A read-only attribute is
 * lifted before the open and put back after the handle is closed, and a folder that cannot be
 * opened is passed over silently.
 */
#include <windows.h>

#include "extract/extractor.h"
#include "platform/disk_file.h"
#include "platform/folders.h"
#include "platform/time.h"

namespace {

// False for an absent or unconvertible time; the caller then passes null, which makes SetFileTime
// leave that time as it is.
bool ToFiletime(const CalendarTime* t, FILETIME& out) {
  FileTime ft;
  if (t == nullptr || t->year == 0 || !ToFileTime(*t, ft)) return false;
  out.dwLowDateTime = DWORD(ft);
  out.dwHighDateTime = DWORD(ft >> 32);
  return true;
}

}  // namespace

void SetFolderTimes(const char* name, const WChar* nameW, const CalendarTime* modified,
                    const CalendarTime* created, const CalendarTime* accessed) {
  if (NtMajorVersion() == 0) return;
  u32 attributes = GetFileAttr(name, nameW);
  bool readOnly = attributes != kInvalidAttributes && (attributes & kAttrReadOnly) != 0;
  if (readOnly) SetFileAttr(name, nameW, 0);
  HANDLE h;
  // CreateFile opens a folder only with FILE_FLAG_BACKUP_SEMANTICS.
  if (nameW != nullptr && nameW[0] != 0)
    h = CreateFileW(reinterpret_cast<const wchar_t*>(nameW), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  else
    h = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    FILETIME m, c, a;
    bool hasM = ToFiletime(modified, m), hasC = ToFiletime(created, c), hasA = ToFiletime(accessed, a);
    SetFileTime(h, hasC ? &c : nullptr, hasA ? &a : nullptr, hasM ? &m : nullptr);
    CloseHandle(h);
  }
  if (readOnly) SetFileAttr(name, nameW, attributes);
}
