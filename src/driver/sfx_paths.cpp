#include "driver/sfx_paths.h"

#include "platform/text.h"

namespace sfx {

const char* NameStart(const char* path) {
  const char* name = path;
  bool slash = false;
  for (const char* p = path; *p != 0; p = NextChar(p))
    if (IsSlashChar(*p)) {
      name = p + 1;
      slash = true;
    }
  if (!slash && path[0] != 0 && !IsLeadByte(u8(path[0])) && path[1] == ':') return path + 2;
  return name;
}

const char* FindExtension(const char* path) { return FindLastCharDbcs(NameStart(path), '.'); }

bool HasExtension(const char* path, const char* ext) {
  const char* dot = FindExtension(path);
  return dot != nullptr && CompareNoCase(dot + 1, ext) == 0;
}

void CutNamePart(char* path) {
  char* name = NameStart(path);
  *name = 0;
  size_t n = StrLen(path);
  if (n == 0 || !IsSlashChar(path[n - 1])) return;
  // Keep the slash of a root: "\", "C:\".
  bool root = n == 1 || (n == 3 && path[1] == ':');
  if (!root) path[n - 1] = 0;
}

void GetRootPart(const char* path, char* root) {
  root[0] = 0;
  if (((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) && path[1] == ':') {
    FormatText(root, "%c:\\", path[0]);
    return;
  }
  if (path[0] == '\\' && path[1] == '\\') {
    const char* server = StrChr(path + 2, '\\');
    if (server == nullptr) return;
    const char* share = StrChr(server + 1, '\\');
    size_t n = share != nullptr ? size_t(share - path) + 1 : StrLen(path);
    if (n >= kNameSize) n = kNameSize - 1;
    MemCopy(root, path, n);
    root[n] = 0;
  }
}

bool HasWildcards(const char* name) { return name != nullptr && StrPBrk(name, "*?") != nullptr; }

void AddSlash(char* path) {
  size_t n = StrLen(path);
  if (n == 0 || IsSlashChar(path[n - 1]) || n + 1 >= size_t(kNameSize)) return;
  path[n] = '\\';
  path[n + 1] = 0;
}

void AppendCut(char* dest, const char* src, size_t size) {
  size_t n = StrLen(dest);
  while (*src != 0 && n + 1 < size) dest[n++] = *src++;
  dest[n] = 0;
}

}  // namespace sfx
