/*
 * Splits, tests and repairs path strings in the caller's buffers. The extension, folder and
 * cutting functions all build on the position NameStart returns, and NameStart steps with
 * NextChar, so gLeadBytes must be filled beforehand: the second byte of a double-byte character
 * can equal '\'. Prefix stripping is one template for both character types; it finds the start of
 * the remainder first, and only then is anything copied.
 */
#include "platform/path.h"

#include "platform/text.h"

namespace {

bool IsMultiByteLead(char c) { return gLeadBytes.isMultiByte && IsLeadByte(u8(c)); }

// StrChr also finds the terminator of the set, so 0 has to be ruled out first.
bool IsInvalidNameChar(char c) { return c != 0 && StrChr("?*<>|\"", c) != nullptr; }

template <typename C>
bool IsSlashT(C c) {
  return c == '\\' || c == '/';
}

// Past the last component of path made of dots and blanks only with at
// least two dots ("\..\" itself and the forms Windows may read as
// '..': '...', '.. '), or path itself when it has none.
template <typename C>
const C* PastLastDotsComponent(const C* path) {
  const C* start = path;
  const C* component = path;
  for (const C* p = path;; p++) {
    if (*p == 0 || IsSlashT(*p)) {
      int dots = 0;
      bool onlyDots = true;
      for (const C* q = component; q < p; q++) {
        if (*q == '.')
          dots++;
        else if (*q != ' ')
          onlyDots = false;
      }
      // An empty component passes onlyDots but has no dots, so doubled slashes do not count.
      // 'a\..\b' gives 'b'; 'a\..' ends at the terminator and gives ''.
      if (onlyDots && dots >= 2) start = *p == 0 ? p : p + 1;
      if (*p == 0) break;
      component = p + 1;
    }
  }
  return start;
}

// StripUnsafePrefix on either character type. Step 1 (the last
// '..' component) is applied again whenever step 2 has moved the start, since
// a drive prefix taken away can leave a new first component ('C:.. \x').
template <typename C>
const C* StripUnsafeStart(const C* path) {
  const C* start = path;
  for (;;) {
    const C* s = PastLastDotsComponent(start);
    if (s[0] != 0 && s[1] == ':') s += 2;
    if (s[0] == '\\' && s[1] == '\\') {
      const C* p = s + 2;
      while (*p != 0 && *p != '\\') p++;
      // Only a server and share both closed by a backslash go as a whole; '\\srv\x' merely loses
      // its leading slashes below and becomes 'srv\x'.
      if (*p == '\\') {
        const C* q = p + 1;
        while (*q != 0 && *q != '\\') q++;
        if (*q == '\\') s = q + 1;
      }
    }
    // candidate moves only past a slash, so './.profile' keeps the dot of '.profile'.
    const C* candidate = s;
    for (const C* p = s; IsSlashT(*p) || *p == '.'; p++)
      if (IsSlashT(*p)) candidate = p + 1;
    // start only moves forward, so the loop ends; leaving it takes one full pass that changed
    // nothing.
    if (candidate == start) break;
    start = candidate;
  }
  // Step 3 (already covered by the dots rule, kept as its own step).
  if (start[0] == '.' && start[1] == '.' && start[2] == 0) start += 2;
  return start;
}

template <typename C>
void CopyRemainder(const C* from, C* dest) {
  // temp lets dest overlap from; text beyond kNameSize - 1 characters is cut.
  C temp[kNameSize];
  int i = 0;
  for (; i < kNameSize - 1 && from[i] != 0; i++) temp[i] = from[i];
  temp[i] = 0;
  for (int k = 0; k <= i; k++) dest[k] = temp[k];
}

}  // namespace

const char* NameStart(const char* path) {
  const char* lastSlash = nullptr;
  for (const char* p = path; *p != 0; p = NextChar(p))
    if (IsSlash(*p)) lastSlash = p;
  if (lastSlash != nullptr) return lastSlash + 1;
  // Reached only without a slash: 'C:name' gives 'name'. A double-byte lead byte is not taken for
  // a drive letter.
  if (path[0] != 0 && !IsMultiByteLead(path[0]) && path[1] == ':') return path + 2;
  return path;
}

const WChar* NameStartW(const WChar* path) {
  size_t len = StrLenW(path);
  // Scanning from the end works here because no UTF-16 unit of another character equals a slash.
  for (size_t i = len; i > 0; i--)
    if (IsSlashW(path[i - 1])) return path + i;
  if (path[0] != 0 && path[1] == ':') return path + 2;
  return path;
}

const char* LastCharPos(const char* s) {
  const char* last = s;
  for (const char* p = s; *p != 0; p = NextChar(p)) last = p;
  return last;
}

const char* FindExtension(const char* path) { return FindLastCharDbcs(NameStart(path), '.'); }

bool HasExtension(const char* path, const char* ext) {
  const char* dot = FindExtension(path);
  return dot != nullptr && CompareNoCase(dot + 1, ext) == 0;
}

bool HasWildcards(const char* name, const WChar* nameW) {
  if (nameW != nullptr && nameW[0] != 0) {
    for (const WChar* p = nameW; *p != 0; p++)
      if (*p == '*' || *p == '?') return true;
    return false;
  }
  return name != nullptr && StrPBrk(name, "*?") != nullptr;
}

void CopyFolderPart(const char* path, char* dest) {
  size_t n = size_t(NameStart(path) - path);
  MemMove(dest, path, n);
  dest[n] = 0;
}

void CutNamePart(char* path) {
  char* name = NameStart(path);
  size_t len = size_t(name - path);
  *name = 0;
  if (len > 0 && IsSlash(path[len - 1])) {
    // A slash at length 1 ('\') or at length 3 after a drive ('C:\') is the root and stays.
    bool root = len == 1 || (len == 3 && path[1] == ':');
    if (!root) path[len - 1] = 0;
  }
}

const char* StripUnsafePrefix(const char* path, char* dest) {
  const char* start = StripUnsafeStart(path);
  // With dest equal to path the remainder now starts at dest, and the returned pointer tells only
  // how far it was moved.
  if (dest != nullptr) CopyRemainder(start, dest);
  return start;
}

const WChar* StripUnsafePrefixW(const WChar* path, WChar* dest) {
  const WChar* start = StripUnsafeStart(path);
  if (dest != nullptr) CopyRemainder(start, dest);
  return start;
}

bool IsValidOutputName(const char* name) {
  if (name[0] == 0) return false;
  int index = 0;
  for (const char* p = name; *p != 0; p = NextChar(p), index++) {
    if (*p == ':' && index >= 2) return false;
    // Without the cast, bytes from 128 up would be negative where char is signed and would fail
    // here.
    if (u8(*p) < 32) return false;
    if (IsInvalidNameChar(*p)) return false;
  }
  return true;
}

void FixOutputName(char* name, bool allChecks) {
  int index = 0;
  for (char* p = name; *p != 0; p = NextChar(p), index++) {
    if (allChecks ? (IsInvalidNameChar(*p) || u8(*p) < 32) : (*p == '?' || *p == '*')) *p = '_';
    if (index >= 2 && *p == ':') *p = '_';
  }
}

char* ToBackslashes(const char* src, char* dest, size_t destSize) {
  char* target = const_cast<char*>(src);
  if (dest != nullptr && dest != src) {
    // Equal sizes fail too, since the terminator needs a byte: destSize 4 takes 3 characters.
    if (StrLen(src) >= destSize) {
      if (destSize > 0) dest[0] = 0;
      return dest;
    }
    StrCopy(dest, src);
    target = dest;
  }
  for (char* p = target; *p != 0; p = NextChar(p))
    if (*p == '/') *p = '\\';
  return target;
}

bool HasDriveLetter(const char* path) {
  char c = UpperAnsiChar(path[0]);
  return c >= 'A' && c <= 'Z' && path[1] == ':';
}

void GetRootPart(const char* path, char* dest) {
  // Emptied before path is read, so dest must not be path itself.
  dest[0] = 0;
  if (HasDriveLetter(path)) {
    FormatText(dest, "%c:\\", path[0]);
    return;
  }
  if (path[0] == '\\' && path[1] == '\\') {
    const char* server = StrChr(path + 2, '\\');
    if (server == nullptr) return;
    const char* share = StrChr(server + 1, '\\');
    // '\\srv\sh\x' gives n = 9, the closing slash included.
    size_t n = share != nullptr ? size_t(share - path) + 1 : StrLen(path);
    if (n > size_t(kNameSize - 1)) n = kNameSize - 1;
    MemMove(dest, path, n);
    dest[n] = 0;
  }
}

u32 SplitVersionSuffix(char* name, WChar* nameW, bool cutSuffix) {
  u32 version = 0;
  char* semi = const_cast<char*>(FindLastCharDbcs(name, ';'));
  if (semi != nullptr) {
    version = ReadDecimal(semi + 1);
    if (cutSuffix) *semi = 0;
  }
  if (nameW != nullptr) {
    WChar* semiW = const_cast<WChar*>(StrRChrW(nameW, ';'));
    if (semiW != nullptr) {
      // The wide name's number is read only when the ANSI name gave 0; the cut below does not
      // depend on that.
      if (version == 0) version = ReadDecimalW(semiW + 1);
      if (cutSuffix) *semiW = 0;
    }
  }
  return version;
}
