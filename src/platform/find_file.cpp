// The search step shared by FindFile and DirScanner.
#include "platform/find_file.h"

#include "platform/disk_file.h"
#include "platform/folders.h"
#include "platform/path.h"
#include "platform/text.h"

namespace {

// Joins the folder part of mask (everything before name) and a found name
// into dest, cut to kNameSize - 1 characters.
template <typename C>
void JoinFolderAndName(const C* mask, const C* namePart, const C* found, C* dest) {
  // One count runs through both loops, so folder and name share the limit: mask "dir\*.txt" with
  // the found name "a.txt" gives "dir\a.txt". An overlong result is cut but still terminated.
  int n = 0;
  for (const C* p = mask; p < namePart && n < kNameSize - 1; p++) dest[n++] = *p;
  for (const C* p = found; *p != 0 && n < kNameSize - 1; p++) dest[n++] = *p;
  dest[n] = 0;
}

FindHandle SearchStep(FindHandle h, const char* mask, const WChar* maskW, FindData& found) {
  // The system decides the form searched with, not the caller's arguments: a mask given only in
  // the other form is converted. This is repeated for every entry, because the folder part is
  // needed again to build the full name.
  bool wide = NtMajorVersion() != 0;
  WChar wideMask[kNameSize];
  char ansiMask[kNameSize];
  if (wide) {
    if (maskW != nullptr && maskW[0] != 0) {
      StrCopyNW(wideMask, maskW, kNameSize - 1);
      wideMask[kNameSize - 1] = 0;
    } else {
      AnsiToWide(mask != nullptr ? mask : "", wideMask, kNameSize);
    }
  } else {
    if (mask != nullptr && mask[0] != 0) {
      StrCopyN(ansiMask, mask, kNameSize - 1);
      ansiMask[kNameSize - 1] = 0;
    } else {
      WideToAnsi(EmptyIfNullW(maskW), ansiMask, kNameSize);
    }
  }
  RawFindEntry entryData;
  RawFindEntry* entry = &entryData;
  // An invalid handle starts a search, a valid one continues it. At the end only the local h
  // becomes invalid; the search itself stays open, and closing it is up to the caller, who still
  // holds the handle. The found record is then left untouched.
  if (h == kInvalidFindHandle)
    h = OsFindFirst(wide ? nullptr : ansiMask, wide ? wideMask : nullptr, *entry);
  else if (!OsFindNext(h, wide, *entry))
    h = kInvalidFindHandle;
  if (h != kInvalidFindHandle) {
    if (wide) {
      JoinFolderAndName<WChar>(wideMask, NameStartW(wideMask), entry->nameW, found.nameW);
      WideToAnsi(found.nameW, found.name, kNameSize);
      WideToAnsi(entry->shortNameW, found.shortName, kNameSize);
    } else {
      JoinFolderAndName<char>(ansiMask, NameStart(ansiMask), entry->name, found.name);
      AnsiToWide(found.name, found.nameW, kNameSize);
      StrCopy(found.shortName, entry->shortName);
    }
    found.size = entry->size;
    found.attributes = entry->attributes;
    for (int i = 0; i < 3; i++) found.rawTimes[i] = entry->times[i];
    FromFileTime(found.modified, entry->times[2]);
    // An empty nameW makes later calls use the ANSI name, which loses nothing for plain ASCII.
    // This must come last, as the ANSI name was converted from the wide one above.
    if (wide ? IsPlainAsciiW(found.nameW) : IsPlainAscii(found.name)) found.nameW[0] = 0;
  }
  return h;
}

}  // namespace

DirScanner::DirScanner() : firstCall(true), findHandle(kInvalidFindHandle) {
  mask[0] = 0;
  maskW[0] = 0;
}

DirScanner::~DirScanner() {
  if (findHandle != kInvalidFindHandle) OsFindClose(findHandle);
}

void DirScanner::SetMask(const char* newMask) {
  StrCopyN(mask, newMask, kNameSize - 1);
  mask[kNameSize - 1] = 0;
  // Both forms belong to this mask: a wide form left from an earlier mask
  // would be searched instead of it.
  AnsiToWide(mask, maskW, kNameSize);
  firstCall = true;
  // A search still open for an earlier mask ends here.
  if (findHandle != kInvalidFindHandle) {
    OsFindClose(findHandle);
    findHandle = kInvalidFindHandle;
  }
}

bool DirScanner::Next(FindData& found) {
  for (;;) {
    if (mask[0] == 0) return false;
    if (firstCall) {
      // Only the first step stores its result. Later steps are merely compared, so findHandle
      // stays valid after the last entry and the destructor can close it. If the first step fails,
      // firstCall stays true and another Next searches afresh.
      findHandle = SearchStep(kInvalidFindHandle, mask, maskW, found);
      if (findHandle == kInvalidFindHandle) return false;
    } else if (SearchStep(findHandle, mask, maskW, found) == kInvalidFindHandle) {
      return false;
    }
    // SearchStep does not fill isDir, so both of its callers derive it from the attributes.
    found.isDir = IsDirAttr(found.attributes);
    firstCall = false;
    const char* namePart = NameStart(found.name);
    if (!StrEqual(namePart, ".") && !StrEqual(namePart, "..")) return true;
  }
}

bool FindFile(const char* name, const WChar* nameW, FindData& found) {
  // A mask could match several entries and return an arbitrary one, so it is refused before any
  // search.
  if (HasWildcards(name, nameW)) return false;
  FindHandle h = SearchStep(kInvalidFindHandle, name, nameW, found);
  if (h == kInvalidFindHandle) return false;
  // One entry is enough, and its data has already been copied into found, so the search can end
  // before the result is used.
  OsFindClose(h);
  found.isDir = IsDirAttr(found.attributes);
  return true;
}
