// The portable parts of the operations by name: the attribute tests,
// the result codes of CreateFolder and the walk of CreatePath.
#include "platform/folders.h"

#include "platform/last_error.h"
#include "platform/links.h"
#include "platform/path.h"
#include "platform/text.h"

bool FileExists(const char* name, const WChar* nameW) { return GetFileAttr(name, nameW) != kInvalidAttributes; }

// A link is left as it is: clearing its attributes could reach the file it
// names.
bool ClearFileAttr(const char* name, const WChar* nameW) {
  return IsLinkName(name, nameW) || SetFileAttr(name, nameW, 0);
}

// The invalid word has every bit set, kAttrDirectory included, so it must be ruled out as well.
bool IsDirAttr(u32 attributes) { return attributes != kInvalidAttributes && (attributes & kAttrDirectory) != 0; }

int CreateFolder(const char* name, const WChar* nameW, u32 attributes) {
  if (OsCreateDirectory(name, nameW)) {
    // A failure here is ignored: the folder exists, so the result stays kFolderCreated.
    SetFileAttr(name, nameW, attributes);
    return kFolderCreated;
  }
  u32 error = GetLastErrorValue();
  return error == kErrorFileNotFound || error == kErrorPathNotFound ? kFolderParentMissing : kFolderFailed;
}

// "a\b\c" creates "a", "a\b" and, without skipLastName, "a\b\c". Prefixes that already exist fail
// in CreateFolder and the walk goes on.
void CreatePath(const char* path, const WChar* pathW, bool skipLastName) {
  char prefix[kNameSize];
  WChar prefixW[kNameSize];
  if (pathW != nullptr && pathW[0] != 0) {
    // Wide mode: the ANSI position moves one character per code unit until
    // the ANSI string ends.
    const char* a = path;
    // i stays below kNameSize, so the wide prefix and its terminator fit in prefixW.
    for (int i = 0; i < kNameSize && pathW[i] != 0; i++) {
      if (pathW[i] == '\\') {
        MemCopy(prefixW, pathW, size_t(i) * sizeof(WChar));
        prefixW[i] = 0;
        if (a != nullptr && *a != 0) {
          size_t n = size_t(a - path);
          MemCopy(prefix, path, n);
          prefix[n] = 0;
        } else {
          // The ANSI path is missing or used up, so the prefix comes from the wide one.
          WideToAnsi(prefixW, prefix, kNameSize);
        }
        CreateFolder(prefix, prefixW, 0);
      }
      if (a != nullptr && *a != 0) a = NextChar(a);
    }
    if (!skipLastName) {
      // pathW is not empty here, so len - 1 is a valid index.
      size_t len = StrLenW(pathW);
      if (!IsSlash(pathW[len - 1])) CreateFolder(path, pathW, 0);
    }
    return;
  }
  if (path == nullptr) return;
  for (const char* p = path; *p != 0 && p - path < kNameSize; p = NextChar(p)) {
    if (*p == '\\') {
      size_t n = size_t(p - path);
      MemCopy(prefix, path, n);
      prefix[n] = 0;
      CreateFolder(prefix, nullptr, 0);
    }
  }
  // For "a\b\" the loop has already created "a\b". The test of path[0] keeps LastCharPos from an
  // empty string.
  if (!skipLastName && path[0] != 0 && !IsSlash(*LastCharPos(path))) CreateFolder(path, nullptr, 0);
}
