// Links of the Windows build: a component is a link when its attributes
// carry FILE_ATTRIBUTE_REPARSE_POINT (symbolic links, junctions, mount
// points), which GetFileAttributes reports for the link itself; the
// replacement is MoveFileEx with MOVEFILE_REPLACE_EXISTING, which replaces
// the directory entry and never writes into the file it named.
#include <windows.h>

#include "platform/links.h"
#include "platform/win32_names.h"

namespace {

// A failed query returns all bits set, which would pass the reparse-point test, so it is ruled out
// first and a name that can't be read counts as no link.
bool IsLinkAttr(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool IsSeparator(unsigned c) { return c == '\\' || c == '/'; }

}  // namespace

bool IsLinkName(const char* name, const WChar* nameW) {
  if (UseWideName(nameW)) return IsLinkAttr(GetFileAttributesW(WinWide(nameW)));
  char scratch[kNameSize];
  return IsLinkAttr(GetFileAttributesA(WinAnsi(name, nameW, scratch)));
}

bool NameInUse(const char* name, const WChar* nameW) {
  if (UseWideName(nameW)) return GetFileAttributesW(WinWide(nameW)) != INVALID_FILE_ATTRIBUTES;
  char scratch[kNameSize];
  return GetFileAttributesA(WinAnsi(name, nameW, scratch)) != INVALID_FILE_ATTRIBUTES;
}

bool IsDeviceName(const char*, const WChar*) { return false; }

// Works on a copy of the name, cutting it at one separator after another past the part shared with
// folder and asking for the attributes of each shortened path. With folder "out" and name
// "out\a\b.txt" the scan starts at 3, skips the separator there and tests "out\a"; no separator
// follows "b.txt", so it isn't tested.
bool LinkBelowFolder(const char* folder, const WChar* folderW, const char* name, const WChar* nameW) {
  if (UseWideName(nameW)) {
    WChar path[kNameSize];
    StrCopyNW(path, nameW, kNameSize - 1);
    path[kNameSize - 1] = 0;
    // Trailing separators end the last component, they make no folder of it.
    size_t length = StrLenW(path);
    while (length > 1 && IsSeparator(path[length - 1])) path[--length] = 0;
    WChar base[kNameSize];
    // The comparison goes unit by unit, so folder is needed in wide form too. If the conversion
    // fails, the base is empty and the scan covers the name from its start.
    if (folderW != nullptr && folderW[0] != 0) {
      StrCopyNW(base, folderW, kNameSize - 1);
      base[kNameSize - 1] = 0;
    } else if (!AnsiToWide(folder != nullptr ? folder : "", base, kNameSize)) {
      base[0] = 0;
    }
    size_t n = 0;
    while (base[n] != 0 && base[n] == path[n]) n++;
    // The match may stop inside a component. For folder "out\abc" and name "out\abd\f" it stops at
    // 6 and goes back to 4, so that "out\abd" is tested.
    if (base[n] != 0)
      while (n > 0 && !IsSeparator(path[n - 1])) n--;
    const size_t start = n;
    for (size_t i = start; path[i] != 0; i++) {
      // Skips the separator that ends folder itself, and the later ones of a run, which would only
      // repeat the same query.
      if (!IsSeparator(path[i]) || i <= start || IsSeparator(path[i - 1])) continue;
      WChar saved = path[i];
      path[i] = 0;
      bool link = IsLinkAttr(GetFileAttributesW(WinWide(path)));
      path[i] = saved;
      if (link) return true;
    }
    return false;
  }
  char scratch[kNameSize];
  char path[kNameSize];
  StrCopyN(path, WinAnsi(name, nameW, scratch), kNameSize - 1);
  path[kNameSize - 1] = 0;
  size_t length = StrLen(path);
  // In a double-byte code page the last byte may be a trail byte equal to '\'. CharPrevA gives the
  // start of the last character, which is length - 1 only for a single-byte one.
  while (length > 1 && IsSeparator(u8(path[length - 1])) && CharPrevA(path, path + length) == path + length - 1)
    path[--length] = 0;
  const char* base = folder != nullptr ? folder : "";
  size_t n = 0;
  while (base[n] != 0 && base[n] == path[n]) n++;
  if (base[n] != 0)
    while (n > 0 && !IsSeparator(u8(path[n - 1]))) n--;
  // Double-byte aware: a trail byte 0x5C is no separator.
  for (char* p = path + n; *p != 0; p = CharNextA(p)) {
    size_t i = size_t(p - path);
    if (!IsSeparator(u8(*p)) || i <= n || IsSeparator(u8(path[i - 1]))) continue;
    char saved = *p;
    *p = 0;
    bool link = IsLinkAttr(GetFileAttributesA(path));
    *p = saved;
    if (link) return true;
  }
  return false;
}

bool ReplaceByName(const char* from, const WChar* fromW, const char* to, const WChar* toW) {
  if (NtMajorVersion() == 0) {
    // Without MoveFileEx: the old entry goes first.
    char scratchFrom[kNameSize], scratchTo[kNameSize];
    const char* a = WinAnsi(from, fromW, scratchFrom);
    const char* b = WinAnsi(to, toW, scratchTo);
    DWORD attributes = GetFileAttributesA(b);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
    // MoveFileA fails when the target name exists, so the entry must be gone before the move; if
    // it can't be deleted, from stays where it is.
    if (attributes != INVALID_FILE_ATTRIBUTES && !DeleteFileA(b)) return false;
    return MoveFileA(a, b) != FALSE;
  }
  WChar wideFrom[kNameSize], wideTo[kNameSize];
  const WChar* a = fromW;
  const WChar* b = toW;
  // MoveFileExW takes only wide names, so each missing wide form is made from the ANSI one. A
  // failed conversion returns before either file is touched.
  if (a == nullptr || a[0] == 0) {
    if (!AnsiToWide(from != nullptr ? from : "", wideFrom, kNameSize)) return false;
    a = wideFrom;
  }
  if (b == nullptr || b[0] == 0) {
    if (!AnsiToWide(to != nullptr ? to : "", wideTo, kNameSize)) return false;
    b = wideTo;
  }
  return MoveFileExW(WinWide(a), WinWide(b), MOVEFILE_REPLACE_EXISTING) != FALSE;
}
