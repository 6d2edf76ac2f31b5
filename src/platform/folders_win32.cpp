// Operations by name of the Windows build: the Win32 calls for files and folders.
#include <windows.h>

#include "platform/folders.h"
#include "platform/win32_names.h"

// The Win32 failure value is 0xFFFFFFFF, the same as kInvalidAttributes, so it passes through
// unchanged.
u32 GetFileAttr(const char* name, const WChar* nameW) {
  if (UseWideName(nameW)) return GetFileAttributesW(WinWide(nameW));
  char scratch[kNameSize];
  return GetFileAttributesA(WinAnsi(name, nameW, scratch));
}

bool SetFileAttr(const char* name, const WChar* nameW, u32 attributes) {
  // Most files already have what they are given (a new file has the archive
  // attribute only): a look costs less than a change, which opens the file.
  if (GetFileAttr(name, nameW) == attributes) return true;
  if (UseWideName(nameW)) return SetFileAttributesW(WinWide(nameW), attributes) != FALSE;
  char scratch[kNameSize];
  return SetFileAttributesA(WinAnsi(name, nameW, scratch), attributes) != FALSE;
}

// Win32 refuses to delete a read-only file; ClearFileAttr has to come first.
bool DeleteFileByName(const char* name, const WChar* nameW) {
  if (UseWideName(nameW)) return DeleteFileW(WinWide(nameW)) != FALSE;
  char scratch[kNameSize];
  return DeleteFileA(WinAnsi(name, nameW, scratch)) != FALSE;
}

void GetFullName(const char* name, char* dest) {
  char full[kNameSize];
  char* filePart;
  DWORD n = GetFullPathNameA(name, kNameSize, full, &filePart);
  // On success n leaves out the NUL; when full is too small it is the size needed, NUL included.
  // So n below kNameSize means a complete name. Going through full lets name and dest be the same
  // buffer.
  if (n != 0 && n < DWORD(kNameSize)) {
    StrCopy(dest, full);
  } else if (name != dest) {
    StrCopyN(dest, name, kNameSize - 1);
    dest[kNameSize - 1] = 0;
  }
}

// CreateFolder reads the last-error value after a failure, so no other system call may come in
// between.
bool OsCreateDirectory(const char* name, const WChar* nameW) {
  if (UseWideName(nameW)) return CreateDirectoryW(WinWide(nameW), nullptr) != FALSE;
  char scratch[kNameSize];
  return CreateDirectoryA(WinAnsi(name, nameW, scratch), nullptr) != FALSE;
}
