// DiskFile primitives of the Windows build: the Win32 calls of the file object.
#include <windows.h>

#include "platform/disk_file_os.h"
#include "platform/text.h"
#include "platform/win32_names.h"

// Implements the file primitives as thin layers over Win32 calls, which leave the last-error value
// themselves. Open and create choose between the W and A calls by UseWideName, which in turn asks
// NtMajorVersion; the rest take only the handle. Counts and positions are handed back through
// pointers, and BOOL results become bool.
static_assert(sizeof(OSVERSIONINFOA) == 148, "the version record has 148 bytes");

u32 NtMajorVersion() {
#if !VAZ_SMALL_CODE
  if (gNtVersionOverride >= 0) return u32(gNtVersionOverride);
#endif
  static bool asked = false;
  static DWORD platformId = 0;
  static DWORD major = 0;
  if (!asked) {
    asked = true;
    OSVERSIONINFOA info;
    MemFill(&info, 0, sizeof info);
    info.dwOSVersionInfoSize = sizeof info;
    if (GetVersionExA(&info)) {
      platformId = info.dwPlatformId;
      major = info.dwMajorVersion;
    }
  }
  return platformId == VER_PLATFORM_WIN32_NT ? u32(major) : 0;
}

FileHandle OsOpenFile(const char* name, const WChar* nameW, bool forUpdate, bool shareWrite) {
  DWORD access = GENERIC_READ | (forUpdate ? GENERIC_WRITE : 0);
  // Other programs may read the file while it is open, but may open it for writing only when
  // shareWrite is set.
  DWORD share = FILE_SHARE_READ | (shareWrite ? FILE_SHARE_WRITE : 0);
  HANDLE h;
  if (UseWideName(nameW)) {
    h = CreateFileW(WinWide(nameW), access, share, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  } else {
    char scratch[kNameSize];
    h = CreateFileA(WinAnsi(name, nameW, scratch), access, share, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                    nullptr);
  }
  // INVALID_HANDLE_VALUE is -1, so a failed open turns into kInvalidHandle without a test.
  return FileHandle(h);
}

FileHandle OsCreateFile(const char* name, const WChar* nameW) {
  HANDLE h;
  if (UseWideName(nameW)) {
    h = CreateFileW(WinWide(nameW), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0,
                    nullptr);
  } else {
    char scratch[kNameSize];
    h = CreateFileA(WinAnsi(name, nameW, scratch), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                    CREATE_ALWAYS, 0, nullptr);
  }
  return FileHandle(h);
}

bool OsCloseFile(FileHandle h) { return CloseHandle(HANDLE(h)) != FALSE; }

bool OsReadFile(FileHandle h, void* buffer, u32 size, u32* done) {
  DWORD n = 0;
  BOOL ok = ReadFile(HANDLE(h), buffer, size, &n, nullptr);
  *done = n;
  return ok != FALSE;
}

bool OsWriteFile(FileHandle h, const void* buffer, u32 size, u32* done) {
  DWORD n = 0;
  BOOL ok = WriteFile(HANDLE(h), buffer, size, &n, nullptr);
  *done = n;
  return ok != FALSE;
}

bool OsSeekFile(FileHandle h, i64 distance, int origin, i64* newPos) {
  LONG high = LONG(distance >> 32);
  // The distance travels in two halves, and high returns the upper half of the new position. The
  // origin values 0, 1 and 2 equal FILE_BEGIN, FILE_CURRENT and FILE_END.
  DWORD low = SetFilePointer(HANDLE(h), LONG(u32(distance)), &high, DWORD(origin));
  // 0xFFFFFFFF is also a valid lower half, for example at position 0x1FFFFFFFF, so only the last
  // error tells a failure from a success.
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return false;
  if (newPos != nullptr) *newPos = i64((u64(u32(high)) << 32) | low);
  return true;
}

bool OsSetEndOfFile(FileHandle h) { return SetEndOfFile(HANDLE(h)) != FALSE; }

void OsSetFileTime(FileHandle h, const FileTime* created, const FileTime* accessed, const FileTime* modified) {
  // A structure is filled only when its time is given; otherwise null is passed and the system
  // keeps that time.
  FILETIME c, a, m;
  if (created != nullptr) c.dwLowDateTime = DWORD(*created), c.dwHighDateTime = DWORD(*created >> 32);
  if (accessed != nullptr) a.dwLowDateTime = DWORD(*accessed), a.dwHighDateTime = DWORD(*accessed >> 32);
  if (modified != nullptr) m.dwLowDateTime = DWORD(*modified), m.dwHighDateTime = DWORD(*modified >> 32);
  SetFileTime(HANDLE(h), created != nullptr ? &c : nullptr, accessed != nullptr ? &a : nullptr,
              modified != nullptr ? &m : nullptr);
}

bool OsIsCharOrPipe(FileHandle h) {
  DWORD type = GetFileType(HANDLE(h));
  return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
}

FileHandle OsCreateNewFile(const char* name, const WChar* nameW) {
  // CREATE_NEW fails on any existing name; with FILE_FLAG_OPEN_REPARSE_POINT
  // a link at the name counts as that name, never as the file it names.
  HANDLE h;
  if (UseWideName(nameW)) {
    h = CreateFileW(WinWide(nameW), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                    FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  } else {
    char scratch[kNameSize];
    h = CreateFileA(WinAnsi(name, nameW, scratch), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                    CREATE_NEW, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  }
  return FileHandle(h);
}
