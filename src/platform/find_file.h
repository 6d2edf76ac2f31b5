// Directory search: DirScanner walks the entries that match a mask,
// FindFile looks up one file by its exact name. Names follow the wide-name
// rule; the search step fills both name forms.
#pragma once

#include "platform/base.h"
#include "platform/time.h"

struct FindData {
  // Folder part of the search mask followed by the found name.
  char name[kNameSize];
  // The same in wide form; empty when every character is in 32..127.
  WChar nameW[kNameSize];
  u64 size;
  u32 attributes;
  bool isDir;
  // Last-write time, local.
  CalendarTime modified;
  // The system's alternate short name (ANSI); empty on the host.
  char shortName[kNameSize];
  // Creation, last-access and last-write time as the system gave them (UTC).
  FileTime rawTimes[3];
};

// A search handle of the backend (a Win32 find handle, or a host object).
typedef intptr_t FindHandle;
constexpr FindHandle kInvalidFindHandle = -1;

class DirScanner {
 public:
  DirScanner();
  ~DirScanner();
  DirScanner(const DirScanner&) = delete;
  DirScanner& operator=(const DirScanner&) = delete;

  // Copies the mask (a path with wildcards) and its wide form into mask and
  // maskW (replacing an earlier mask's); the next Next starts a new search.
  void SetMask(const char* newMask);
  // The next entry other than "." and ".."; false at the end or with an empty
  // mask.
  bool Next(FindData& found);

  char mask[kNameSize];
  WChar maskW[kNameSize];
  bool firstCall;
  FindHandle findHandle;
};

// One file by exact name (false at once for a name with wildcards).
bool FindFile(const char* name, const WChar* nameW, FindData& found);

// ---- Backend primitives (internal to the platform layer) ---------------------

// One entry as the system reports it: the name in the form searched with.
struct RawFindEntry {
  WChar nameW[kNameSize];
  char name[kNameSize];
  char shortName[16];
  WChar shortNameW[16];
  u64 size;
  u32 attributes;
  FileTime times[3];
};

// FindFirstFileW (wide, maskW given) or FindFirstFileA (mask given).
FindHandle OsFindFirst(const char* mask, const WChar* maskW, RawFindEntry& entry);
// FindNextFileW/A.
bool OsFindNext(FindHandle h, bool wide, RawFindEntry& entry);
void OsFindClose(FindHandle h);
