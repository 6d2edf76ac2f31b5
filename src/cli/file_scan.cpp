/*
 * Turns one command-line argument into a flat list of files and folders, each with its disk path,
 * archive name and metadata. ScanArgument splits the argument at its last separator: a wildcard in
 * the last part goes to AddMatches, which tests the names in a folder, while a plain path goes to
 * AddTree, which walks a folder recursively. Both take metadata from StatPath and names from
 * ListFolder. Results are appended to the caller's vector, and an entry that StatPath rejects
 * during the walk is skipped without a message.
 */
#include "cli/file_scan.h"

#include <stdio.h>

#include <algorithm>

#include "pack/name_encoding.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <sys/stat.h>
#endif

namespace {

// Seconds from 1601 to 1970: Unix time 0 becomes 116444736000000000 in 100 ns units.
constexpr u64 kUnixEpochIn1601 = 11644473600ULL;

bool IsSep(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

#ifdef _WIN32
std::wstring ToWide(const std::string& utf8) {
  // The unit-by-unit copy loses nothing, since wchar_t has 16 bits on Windows.
  std::u16string w = Utf8ToWideString(utf8);
  return std::wstring(w.begin(), w.end());
}
std::string FromWide(const wchar_t* w) {
  std::u16string s(reinterpret_cast<const char16_t*>(w));
  return WideToUtf8String(s);
}
FileTime ToFileTime(const FILETIME& t) { return (u64(t.dwHighDateTime) << 32) | t.dwLowDateTime; }
#endif

// Metadata of one path; false when it does not exist.
bool StatPath(const std::string& path, ScannedFile* f, bool* isLink) {
  *isLink = false;
#ifdef _WIN32
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(ToWide(path).c_str(), GetFileExInfoStandard, &data)) return false;
  f->folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // Keeps the read-only, hidden, system, directory and archive bits; others, such as the reparse
  // flag, are dropped here.
  f->attributes = data.dwFileAttributes & 0x37;
  f->size = f->folder ? 0 : (u64(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  f->modified = ToFileTime(data.ftLastWriteTime);
  f->accessed = ToFileTime(data.ftLastAccessTime);
  *isLink = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
#else
  struct stat st;
  // lstat sees the link itself. For a link, stat then replaces st with the target's data, so a
  // link whose target is gone counts as not existing.
  if (lstat(path.c_str(), &st) != 0) return false;
  *isLink = S_ISLNK(st.st_mode);
  if (*isLink && stat(path.c_str(), &st) != 0) return false;
  // Devices, sockets and pipes are refused; opening a pipe to read could block.
  if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) return false;
  f->folder = S_ISDIR(st.st_mode);
  // Builds the Windows word from the mode: 0x10 for a folder, 0x20 for a file, plus 0x01
  // (read-only) when the owner may not write.
  f->attributes = f->folder ? 0x10 : 0x20;
  if ((st.st_mode & S_IWUSR) == 0) f->attributes |= 0x01;
  f->size = f->folder ? 0 : u64(st.st_size);
  // A time before 1970 is negative, but the unsigned sum wraps back to the right value for dates
  // from 1601 on.
  f->modified = (u64(st.st_mtim.tv_sec) + kUnixEpochIn1601) * 10000000ULL + u64(st.st_mtim.tv_nsec) / 100;
  f->accessed = (u64(st.st_atim.tv_sec) + kUnixEpochIn1601) * 10000000ULL + u64(st.st_atim.tv_nsec) / 100;
#endif
  return true;
}

// The names in a folder (without "." and ".."), sorted for a stable order.
std::vector<std::string> ListFolder(const std::string& path) {
  std::vector<std::string> names;
#ifdef _WIN32
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(ToWide(path + "\\*").c_str(), &fd);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      std::string n = FromWide(fd.cFileName);
      if (n != "." && n != "..") names.push_back(n);
    } while (FindNextFileW(h, &fd));
    FindClose(h);
  }
#else
  DIR* d = opendir(path.c_str());
  // A folder that cannot be opened gives an empty list, just like one with nothing in it.
  if (d != nullptr) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
#endif
  // Compares bytes, so "B" sorts before "a".
  std::sort(names.begin(), names.end());
  return names;
}

std::string Join(const std::string& folder, const std::string& name) {
  // Leaves out a leading "./", so "." and "a.txt" give "a.txt".
  if (folder.empty() || folder == ".") return name;
  if (IsSep(folder.back())) return folder + name;
  return folder + "/" + name;
}

// Walks name and mask together and recurses only at a '*', trying the rest of the mask at each
// remaining position. "abc" against "a*c": after the star, "c" fails at "bc" and matches at "c".
bool MatchFrom(const char* n, const char* m) {
  for (;;) {
    if (*m == 0) return *n == 0;
    if (*m == '*') {
      while (*m == '*') m++;
      if (*m == 0) return true;
      // The end of the name needs no try: what follows the star here starts with a character or
      // '?', which must consume something.
      for (; *n != 0; n++)
        if (MatchFrom(n, m)) return true;
      return false;
    }
    if (*n == 0) return false;
#ifdef _WIN32
    // The u8 cast matters because tolower is undefined for negative char values.
    char a = char(tolower(u8(*n)));
    char b = char(tolower(u8(*m)));
#else
    char a = *n;
    char b = *m;
#endif
    if (*m != '?' && a != b) return false;
    n++;
    m++;
  }
}

// A path as it goes into the archive: relative, without "." and ".." parts.
std::string SafeArchivedName(const std::string& path) {
  std::string out;
  size_t i = 0;
#ifdef _WIN32
  if (path.size() >= 2 && path[1] == ':') i = 2;
#endif
  while (i < path.size()) {
    size_t j = i;
    while (j < path.size() && !IsSep(path[j])) j++;
    std::string part = path.substr(i, j - i);
    // Parts are dropped, not resolved: "/a/../b" becomes "a/b". Empty parts come from leading or
    // doubled separators.
    if (!part.empty() && part != "." && part != "..") {
      if (!out.empty()) out += '/';
      out += part;
    }
    i = j + 1;
  }
  return out;
}

// Puts a folder ahead of its contents. An empty archivedName means the top folder gets no entry of
// its own and its children are named from there on.
void AddTree(const std::string& diskPath, const std::string& archivedName, std::vector<ScannedFile>* out) {
  ScannedFile f;
  bool isLink = false;
  if (!StatPath(diskPath, &f, &isLink)) return;
  f.diskPath = diskPath;
  f.archivedName = archivedName;
  if (f.folder && isLink) return;  // a linked folder could lead back into the tree
  if (!archivedName.empty()) out->push_back(f);
  if (!f.folder) return;
  for (const std::string& n : ListFolder(diskPath))
    AddTree(Join(diskPath, n), archivedName.empty() ? n : archivedName + "/" + n, out);
}

// Carries the disk folder and the archive prefix down side by side. A matching folder is handed
// whole to AddTree and not searched again, so its files are not added twice; only folders that do
// not match are searched further.
void AddMatches(const std::string& folder, const std::string& prefix, const std::string& mask, bool recurse,
                std::vector<ScannedFile>* out, bool* found) {
  for (const std::string& n : ListFolder(folder.empty() ? "." : folder)) {
    std::string path = Join(folder, n);
    ScannedFile f;
    bool isLink = false;
    if (!StatPath(path, &f, &isLink)) continue;
    std::string archived = prefix.empty() ? n : prefix + "/" + n;
    if (MatchesMask(n, mask)) {
      *found = true;
      if (f.folder) {
        AddTree(path, archived, out);
      } else {
        f.diskPath = path;
        f.archivedName = archived;
        out->push_back(f);
      }
    } else if (recurse && f.folder && !isLink) {
      AddMatches(path, archived, mask, recurse, out, found);
    }
  }
}

}  // namespace

bool MatchesMask(const std::string& name, const std::string& mask) { return MatchFrom(name.c_str(), mask.c_str()); }

// Example: "src/lib/" loses its trailing separator and splits into "src/" and "lib". It is stored
// as "src/lib", or as "lib" with excludeBaseFolder. The trimming keeps at least one character, so
// "/" survives as the root.
bool ScanArgument(const std::string& argument, const ScanOptions& options, std::vector<ScannedFile>* out) {
  std::string path = argument;
  while (path.size() > 1 && IsSep(path.back())) path.pop_back();
  size_t sep = path.size();
  while (sep > 0 && !IsSep(path[sep - 1])) sep--;
  std::string folder = path.substr(0, sep);
  std::string last = path.substr(sep);
  // -ep1 stores names from the argument's last part on; otherwise the path
  // as given, made relative.
  std::string base = options.excludeBaseFolder ? std::string() : SafeArchivedName(folder);
  if (last.find_first_of("*?") != std::string::npos) {
    bool found = false;
    AddMatches(folder.empty() ? std::string() : folder, base, last, options.recurse, out, &found);
    return found;
  }
  ScannedFile f;
  bool isLink = false;
  if (!StatPath(path, &f, &isLink)) return false;
  std::string archived = SafeArchivedName(base.empty() ? last : base + "/" + last);
  if (archived.empty()) {
    // "." or a root: its contents, with names from there on.
    size_t before = out->size();
    AddTree(path, std::string(), out);
    // An empty folder adds nothing but still counts as found.
    return out->size() > before || f.folder;
  }
  AddTree(path, archived, out);
  return true;
}

// The vector is cleared only once the file is open, so a failed open leaves the old contents.
// After a read error it holds the part read so far.
bool ReadWholeFile(const std::string& path, std::vector<u8>* data) {
#ifdef _WIN32
  FILE* f = _wfopen(ToWide(path).c_str(), L"rb");
#else
  FILE* f = fopen(path.c_str(), "rb");
#endif
  if (f == nullptr) return false;
  data->clear();
  u8 buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) data->insert(data->end(), buffer, buffer + n);
  // fread returns 0 both at the end and on an error; ferror tells them apart.
  bool ok = ferror(f) == 0;
  fclose(f);
  return ok;
}
