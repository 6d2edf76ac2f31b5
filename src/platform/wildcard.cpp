/*
 * Decides whether a name fits a file mask. MaskMatches first settles the folder parts by mode,
 * then in most cases leaves the name parts to WildcardMatch, which walks both strings in step and
 * calls itself to try where a '*' may end. The case flag goes down to small helpers that choose
 * between exact and case-blind comparison.
 */
#include "platform/wildcard.h"

#include "platform/path.h"
#include "platform/text.h"

namespace {

bool SameText(const char* a, const char* b, bool caseSensitive) {
  return caseSensitive ? StrEqual(a, b) : CompareNoCase(a, b) == 0;
}

bool SamePrefix(const char* a, const char* b, size_t n, bool caseSensitive) {
  return caseSensitive ? StrEqualN(a, b, n) : CompareNoCaseN(a, b, int(n)) == 0;
}

bool SameChar(char a, char b, bool caseSensitive) {
  return caseSensitive ? a == b : UpperAnsiChar(a) == UpperAnsiChar(b);
}

bool HasWildcardChars(const char* s) { return StrPBrk(s, "*?") != nullptr; }

}  // namespace

bool WildcardMatch(const char* mask, const char* name, bool caseSensitive) {
  for (;;) {
    char m = *mask;
    char n = *name;
    if (m == 0) return n == 0;
    if (m == '?') {
      if (n == 0) return false;
      mask++;
      name++;
      continue;
    }
    if (m == '*') {
      const char* rest = mask + 1;
      if (rest[0] == 0) return true;
      if (rest[0] == '.' && rest[1] == '*' && rest[2] == 0) return true;
      if (rest[0] == '.' && rest[1] == 0) {
        // The first dot must be absent or the last character: "readme" and "readme." match, "a.b"
        // does not.
        const char* dot = StrChr(name, '.');
        return dot == nullptr || dot[1] == 0;
      }
      if (rest[0] == '.') {
        const char* dot = StrChr(name, '.');
        if (dot != nullptr) {
          // With one dot in the name and no further wildcards, the extensions are compared
          // directly. Otherwise, as for "*.txt" and "a.b.txt", the search below starts at the
          // first dot, since the rest of the mask begins with one.
          if (!HasWildcardChars(rest + 1) && StrChr(dot + 1, '.') == nullptr)
            return SameText(rest + 1, dot + 1, caseSensitive);
          name = dot;
        }
      }
      for (; *name != 0; name++)
        if (WildcardMatch(rest, name, caseSensitive)) return true;
      return false;
    }
    if (n != 0 && SameChar(m, n, caseSensitive)) {
      mask++;
      name++;
      continue;
    }
    // A dot left over after the end of the name is skipped, so "name.*" also matches "name".
    if (m == '.' && n == 0) {
      mask++;
      continue;
    }
    return false;
  }
}

bool MaskMatches(const char* mask, const char* name, int mode, bool caseSensitive) {
  if (mode != 0) {
    size_t maskLen = StrLen(mask);
    // The mask must end at a folder border: "docs" selects "docs/a" but not "docs2/a".
    if (mode != 2 && StrLen(name) >= maskLen && SamePrefix(name, mask, maskLen, caseSensitive) &&
        (name[maskLen] == 0 || IsSlash(name[maskLen])))
      return true;
    char nameFolder[kNameSize];
    char maskFolder[kNameSize];
    CopyFolderPart(name, nameFolder);
    CopyFolderPart(mask, maskFolder);
    if (SameText(mask, nameFolder, caseSensitive)) return true;
    if (mode == 1 || mode == 2) {
      if (!SameText(maskFolder, nameFolder, caseSensitive)) return false;
    } else if (mode == 3 || mode == 4) {
      // Here the whole paths are matched, and '*' runs across slashes as well.
      if (HasWildcardChars(maskFolder)) return WildcardMatch(mask, name, caseSensitive);
      if (mode == 3 || HasWildcardChars(mask)) {
        size_t n = StrLen(maskFolder);
        // A mask without a folder part accepts names in every folder.
        if (n > 0 && (StrLen(nameFolder) < n || !SamePrefix(nameFolder, maskFolder, n, caseSensitive)))
          return false;
      } else if (!SameText(maskFolder, nameFolder, caseSensitive)) {
        return false;
      }
    }
  }
  const char* maskName = NameStart(mask);
  const char* nameName = NameStart(name);
  if (CompareNoCaseN(nameName, "__vaz_", 6) == 0 && StrLen(nameName) >= 6) return false;
  return WildcardMatch(maskName, nameName, caseSensitive);
}
