// Directory search of the Windows build: FindFirstFileW/A, FindNextFileW/A
// and FindClose.
#include <windows.h>

#include "platform/find_file.h"
#include "platform/text.h"
#include "platform/win32_names.h"

namespace {

// The high half is widened before the shift, which would otherwise lose it: high 1 and low 5 give
// 0x100000005.
FileTime FromWin(const FILETIME& t) { return u64(t.dwHighDateTime) << 32 | t.dwLowDateTime; }

// Empties the ANSI names, so a reused entry keeps none from an earlier search. The limit of 15
// cuts nothing, as a Win32 alternate name has at most 13 characters and a NUL.
void FillWide(const WIN32_FIND_DATAW& d, RawFindEntry& e) {
  StrCopyNW(e.nameW, reinterpret_cast<const WChar*>(d.cFileName), kNameSize - 1);
  e.nameW[kNameSize - 1] = 0;
  StrCopyNW(e.shortNameW, reinterpret_cast<const WChar*>(d.cAlternateFileName), 15);
  e.shortNameW[15] = 0;
  e.name[0] = 0;
  e.shortName[0] = 0;
  e.size = u64(d.nFileSizeHigh) << 32 | d.nFileSizeLow;
  e.attributes = d.dwFileAttributes;
  e.times[0] = FromWin(d.ftCreationTime);
  e.times[1] = FromWin(d.ftLastAccessTime);
  e.times[2] = FromWin(d.ftLastWriteTime);
}

// The mirror of FillWide: here the wide names are emptied.
void FillAnsi(const WIN32_FIND_DATAA& d, RawFindEntry& e) {
  StrCopyN(e.name, d.cFileName, kNameSize - 1);
  e.name[kNameSize - 1] = 0;
  StrCopyN(e.shortName, d.cAlternateFileName, 15);
  e.shortName[15] = 0;
  e.nameW[0] = 0;
  e.shortNameW[0] = 0;
  e.size = u64(d.nFileSizeHigh) << 32 | d.nFileSizeLow;
  e.attributes = d.dwFileAttributes;
  e.times[0] = FromWin(d.ftCreationTime);
  e.times[1] = FromWin(d.ftLastAccessTime);
  e.times[2] = FromWin(d.ftLastWriteTime);
}

}  // namespace

// A non-null maskW picks the wide call, even when it is empty. On failure entry stays untouched
// and the last-error value is the one Win32 set.
FindHandle OsFindFirst(const char* mask, const WChar* maskW, RawFindEntry& entry) {
  HANDLE h;
  if (maskW != nullptr) {
    WIN32_FIND_DATAW d;
    h = FindFirstFileW(WinWide(maskW), &d);
    if (h != INVALID_HANDLE_VALUE) FillWide(d, entry);
  } else {
    WIN32_FIND_DATAA d;
    h = FindFirstFileA(mask, &d);
    if (h != INVALID_HANDLE_VALUE) FillAnsi(d, entry);
  }
  return FindHandle(h);
}

// wide decides which names get filled, so it should match the form OsFindFirst used. At the end or
// on an error, entry keeps its previous contents.
bool OsFindNext(FindHandle h, bool wide, RawFindEntry& entry) {
  if (wide) {
    WIN32_FIND_DATAW d;
    if (!FindNextFileW(HANDLE(h), &d)) return false;
    FillWide(d, entry);
  } else {
    WIN32_FIND_DATAA d;
    if (!FindNextFileA(HANDLE(h), &d)) return false;
    FillAnsi(d, entry);
  }
  return true;
}

void OsFindClose(FindHandle h) { FindClose(HANDLE(h)); }
