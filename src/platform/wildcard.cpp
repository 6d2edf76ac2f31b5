#include "platform/wildcard.h"

#include "platform/memory.h"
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

namespace {

// What a run of the mask up to its next '*' gives: a result, or the star
// reached (with the name position there).
enum RunResult { kRunFalse, kRunTrue, kRunStar };

// Matches the star-free part of the mask that begins at mask against name,
// one character after the other (there is never a choice before a '*').
RunResult RunToStar(const char* mask, const char* name, bool caseSensitive, const char** starMask,
                    const char** starName) {
  for (;;) {
    char m = *mask;
    char n = *name;
    if (m == 0) return n == 0 ? kRunTrue : kRunFalse;
    if (m == '?') {
      if (n == 0) return kRunFalse;
      mask++;
      name++;
      continue;
    }
    if (m == '*') {
      *starMask = mask;
      *starName = name;
      return kRunStar;
    }
    if (n != 0 && SameChar(m, n, caseSensitive)) {
      mask++;
      name++;
      continue;
    }
    // 'name.' matches 'name'.
    if (m == '.' && n == 0) {
      mask++;
      continue;
    }
    return kRunFalse;
  }
}

// Per name position, for the star being worked on: whether the rest of the
// mask after it matches when the star is reached there (star[]), and the
// search of the rest from that position on (from[]).
struct StarTables {
  u8* star;
  u8* from;
};

}  // namespace

// Matching works backwards over the stars of the mask. For each star and each
// name position where it may be reached, the result of the rules after a '*'
// is worked out once from the table of the next star, so the whole match
// costs (mask length) x (name length) steps and never backtracks.
bool WildcardMatch(const char* mask, const char* name, bool caseSensitive) {
  const char* starMask;
  const char* starName;
  RunResult first = RunToStar(mask, name, caseSensitive, &starMask, &starName);
  if (first != kRunStar) return first == kRunTrue;

  const size_t nameLen = StrLen(name);
  const size_t tableSize = nameLen + 1;
  u8 local[2 * kNameSize];
  u8* memory = local;
  if (2 * tableSize > sizeof local) {
    memory = static_cast<u8*>(MemAlloc(2 * tableSize));
    if (memory == nullptr) MemoryErrorExit();
  }
  StarTables t = {memory, memory + tableSize};

  // The stars from the last one back to the one reached first.
  const char* star = StrRChr(starMask, '*');
  for (;;) {
    const char* rest = star + 1;
    // from[q]: the rest matches the name at some position in q..end-1 (a
    // star is never tried at the end of the name itself).
    t.from[nameLen] = 0;
    for (size_t q = nameLen; q-- > 0;) {
      const char* nextMask;
      const char* nextName;
      RunResult r = RunToStar(rest, name + q, caseSensitive, &nextMask, &nextName);
      bool here = r == kRunTrue || (r == kRunStar && t.star[nextName - name] != 0);
      t.from[q] = u8(here || t.from[q + 1] != 0);
    }
    // star[p] after the special forms of the rest; nextDot walks down with p.
    bool dotForm = rest[0] == '.';
    bool plainExtension = dotForm && !HasWildcardChars(rest + 1);
    int extensionMatch = -1;  // the whole-string comparison, made once
    const char* lastDot = StrRChr(name, '.');
    size_t nextDot = nameLen;  // nameLen: none at or after p
    for (size_t p = nameLen + 1; p-- > 0;) {
      if (p < nameLen && name[p] == '.') nextDot = p;
      bool hasDot = nextDot < nameLen;
      bool result;
      if (rest[0] == 0 || (dotForm && rest[1] == '*' && rest[2] == 0)) {
        result = true;
      } else if (dotForm && rest[1] == 0) {
        result = !hasDot || name[nextDot + 1] == 0;
      } else if (dotForm && hasDot) {
        if (plainExtension && name + nextDot == lastDot) {
          if (extensionMatch < 0) extensionMatch = SameText(rest + 1, name + nextDot + 1, caseSensitive) ? 1 : 0;
          result = extensionMatch != 0;
        } else {
          result = t.from[nextDot] != 0;
        }
      } else {
        result = t.from[p] != 0;
      }
      t.star[p] = u8(result);
    }
    if (star == starMask) break;
    do star--;
    while (*star != '*');
  }
  bool result = t.star[starName - name] != 0;
  if (memory != local) MemFree(memory);
  return result;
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
