// Directory search of the host build: FindFirstFile's effect over opendir and
// stat. A name part without wildcards is looked up directly; one with
// wildcards is matched against each entry with WildcardMatch (without case),
// on the ANSI forms of both (characters outside code page 1252 count as '?').
// There are no short names.
#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>

#include "platform/find_file.h"
#include "platform/folders.h"
#include "platform/host_os.h"
#include "platform/last_error.h"
#include "platform/memory.h"
#include "platform/path.h"
#include "platform/text.h"
#include "platform/wildcard.h"

namespace {

// The state behind a FindHandle, which is this struct's address. OsFindFirst allocates it and
// OsFindClose frees it, so a successful search needs exactly one close.
struct HostSearch {
  DIR* dir;  // null for a single-entry lookup
  char folder[kHostNameSize];  // host folder with its '/', or empty
  char pattern[kNameSize];     // ANSI form of the name part
};

// Counts in 100 ns units: 350 ns add 3, on top of the seconds and the offset of 1970. A time
// before the FILETIME epoch comes out negative and becomes 0, as the unsigned cast would turn it
// into a huge value.
FileTime ToFileTimeFromHost(i64 sec, long nsec) {
  i64 units = sec * i64(kFileTimeUnitsPerSecond) + nsec / 100 + i64(kUnixEpochFileTime);
  return units < 0 ? 0 : FileTime(units);
}

void FillEntry(const struct stat& st, const WChar* nameW, RawFindEntry& entry) {
  StrCopyNW(entry.nameW, nameW, kNameSize - 1);
  entry.nameW[kNameSize - 1] = 0;
  WideToAnsi(entry.nameW, entry.name, kNameSize);
  entry.shortName[0] = 0;
  entry.shortNameW[0] = 0;
  bool dir = S_ISDIR(st.st_mode);
  entry.size = dir ? 0 : u64(st.st_size);
  entry.attributes = dir ? kAttrDirectory : kAttrArchive | (HostIsReadOnlyMode(st.st_mode) ? kAttrReadOnly : 0);
  // POSIX stat has no creation time, so the inode change time fills slot 0.
  entry.times[0] = ToFileTimeFromHost(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
  entry.times[1] = ToFileTimeFromHost(st.st_atim.tv_sec, st.st_atim.tv_nsec);
  entry.times[2] = ToFileTimeFromHost(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

// Adds no separator: folder must be empty or end in '/'. The 1 is the NUL, so "a/" and "b.txt"
// need 2 + 5 + 1 = 8 bytes.
bool JoinHost(const char* folder, const char* name, char* out) {
  size_t a = StrLen(folder), b = StrLen(name);
  if (a + b + 1 > size_t(kHostNameSize)) return false;
  MemCopy(out, folder, a);
  MemCopy(out + a, name, b + 1);
  return true;
}

// The next directory entry that matches; false at the end.
bool NextMatch(HostSearch& s, RawFindEntry& entry) {
  for (;;) {
    errno = 0;
    struct dirent* d = readdir(s.dir);
    if (d == nullptr) {
      SetLastErrorValue(kErrorNoMoreFiles);
      return false;
    }
    WChar wide[kNameSize];
    HostNameToWide(d->d_name, wide, kNameSize);
    char ansi[kNameSize];
    WideToAnsi(wide, ansi, kNameSize);
    if (!WildcardMatch(s.pattern, ansi, false)) continue;
    char path[kHostNameSize];
    if (!JoinHost(s.folder[0] != 0 ? s.folder : "", d->d_name, path)) continue;
    struct stat st;
    // stat fails on a link whose target is gone; lstat then lists the link itself. An entry
    // deleted since readdir fails both and is skipped.
    if (stat(path, &st) != 0 && lstat(path, &st) != 0) continue;
    FillEntry(st, wide, entry);
    return true;
  }
}

}  // namespace

FindHandle OsFindFirst(const char* mask, const WChar* maskW, RawFindEntry& entry) {
  WChar wideMask[kNameSize];
  if (maskW != nullptr) {
    StrCopyNW(wideMask, maskW, kNameSize - 1);
    wideMask[kNameSize - 1] = 0;
  } else {
    AnsiToWide(mask != nullptr ? mask : "", wideMask, kNameSize);
  }
  const WChar* namePart = NameStartW(wideMask);
  if (namePart[0] == 0) {
    SetLastErrorValue(kErrorFileNotFound);
    return kInvalidFindHandle;
  }
  HostSearch* s = static_cast<HostSearch*>(MemAlloc(sizeof(HostSearch)));
  if (s == nullptr) {
    SetLastErrorValue(kErrorNotEnoughMemory);
    return kInvalidFindHandle;
  }
  s->dir = nullptr;
  WChar folderW[kNameSize];
  // The length keeps the separator: in "maps\*.txt" the name starts at index 5, so the folder is
  // "maps\" and the pattern "*.txt".
  size_t folderLen = size_t(namePart - wideMask);
  MemCopy(folderW, wideMask, folderLen * sizeof(WChar));
  folderW[folderLen] = 0;
  HostNameFromWide(folderW, s->folder);
  WideToAnsi(namePart, s->pattern, kNameSize);

  bool wildcards = false;
  for (const WChar* p = namePart; *p != 0; p++)
    if (*p == '*' || *p == '?') wildcards = true;
  // A plain name leaves dir null, which tells OsFindNext that nothing follows and OsFindClose that
  // no directory is open. The entry gets the name as the mask spells it.
  if (!wildcards) {
    char path[kHostNameSize];
    struct stat st;
    if (HostNameFromWide(wideMask, path) && stat(path, &st) == 0) {
      FillEntry(st, namePart, entry);
      return FindHandle(s);
    }
    SetLastErrorFromErrno(errno, path);
    MemFree(s);
    return kInvalidFindHandle;
  }
  s->dir = opendir(s->folder[0] != 0 ? s->folder : ".");
  if (s->dir == nullptr) {
    // ENOTDIR maps to "path not found" without a look at the parent, so a missing folder gets that
    // code.
    SetLastErrorFromErrno(errno == ENOENT ? ENOTDIR : errno, s->folder);
    MemFree(s);
    return kInvalidFindHandle;
  }
  if (!NextMatch(*s, entry)) {
    closedir(s->dir);
    MemFree(s);
    // Replaces the "no more files" that NextMatch set, since a first search without a match
    // reports "file not found".
    SetLastErrorValue(kErrorFileNotFound);
    return kInvalidFindHandle;
  }
  return FindHandle(s);
}

// Ignores the wide flag because FillEntry writes both name forms.
bool OsFindNext(FindHandle h, bool, RawFindEntry& entry) {
  HostSearch* s = reinterpret_cast<HostSearch*>(h);
  if (s->dir == nullptr) {
    SetLastErrorValue(kErrorNoMoreFiles);
    return false;
  }
  return NextMatch(*s, entry);
}

// h must come from a successful OsFindFirst and is dead afterwards, since its struct is freed.
void OsFindClose(FindHandle h) {
  HostSearch* s = reinterpret_cast<HostSearch*>(h);
  if (s->dir != nullptr) closedir(s->dir);
  MemFree(s);
}
