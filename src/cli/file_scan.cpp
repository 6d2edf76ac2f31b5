/*
 * Turns command-line arguments into a list of files and folders with their metadata, and reads
 * file contents for callers. ScanArgument splits the argument, lets ExpandFolders resolve
 * wildcards in folder parts and passes the resulting paths to ScanPlain, which drives a Scanner.
 * There AddMatches picks names by mask, while AddTree adds one path and, through Descend, what
 * lies below it; StatPath tells what a path is and Accept whether it is taken. The active_ stack
 * holds the folders being walked, so Enter and Leave must stay paired.
 */
#include "cli/file_scan.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "cli/arg_lists.h"
#include "pack/name_encoding.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <sys/stat.h>
#endif

namespace {

// Seconds from the start of 1601 to the start of 1970: 134774 days of 86400 seconds.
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
  std::u16string w = Utf8ToWideString(utf8);
  return std::wstring(w.begin(), w.end());
}
std::string FromWide(const wchar_t* w) {
  std::u16string s(reinterpret_cast<const char16_t*>(w));
  return WideToUtf8String(s);
}
FileTime ToFileTime(const FILETIME& t) { return (u64(t.dwHighDateTime) << 32) | t.dwLowDateTime; }
#endif

enum class PathKind { kMissing, kFile, kFolder, kFolderLink, kDangling, kOther };

// Metadata of one path and what it is. Links to files are taken as the
// file they lead to.
PathKind StatPath(const std::string& path, ScannedFile* f, std::string* reason, u64* identity) {
  *identity = 0;
#ifdef _WIN32
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(ToWide(path).c_str(), GetFileExInfoStandard, &data)) {
    *reason = "not found";
    return PathKind::kMissing;
  }
  f->folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // The mask drops the reparse bit among others, so the link test below has to use data and not
  // f->attributes.
  f->attributes = data.dwFileAttributes & 0x37;
  f->size = f->folder ? 0 : (u64(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  f->modified = ToFileTime(data.ftLastWriteTime);
  f->accessed = ToFileTime(data.ftLastAccessTime);
  bool isLink = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  if (f->folder && isLink) return PathKind::kFolderLink;
  return f->folder ? PathKind::kFolder : PathKind::kFile;
#else
  struct stat st;
  // lstat describes the link itself. For a link the stat below overwrites st with the target, so
  // size, times and identity are the target's. A link whose target cannot be reached is kDangling,
  // which Accept reports as a link, and not kMissing.
  if (lstat(path.c_str(), &st) != 0) {
    *reason = strerror(errno);
    return PathKind::kMissing;
  }
  bool isLink = S_ISLNK(st.st_mode);
  if (isLink && stat(path.c_str(), &st) != 0) {
    *reason = strerror(errno);
    return PathKind::kDangling;
  }
  *identity = (u64(st.st_dev) << 40) ^ u64(st.st_ino);
  if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
    *reason = "not a regular file or folder";
    return PathKind::kOther;
  }
  f->folder = S_ISDIR(st.st_mode);
  // A folder without write permission for its owner ends as 0x10 | 0x01 = 0x11.
  f->attributes = f->folder ? 0x10 : 0x20;
  if ((st.st_mode & S_IWUSR) == 0) f->attributes |= 0x01;
  f->size = f->folder ? 0 : u64(st.st_size);
  // Seconds are moved to the 1601 epoch and scaled to 100 ns units; second 0 of 1970 gives
  // 116444736000000000. A time before 1970 has negative seconds that wrap in u64, and adding the
  // epoch wraps them back: -1 becomes 11644473599.
  f->modified = (u64(st.st_mtim.tv_sec) + kUnixEpochIn1601) * 10000000ULL + u64(st.st_mtim.tv_nsec) / 100;
  f->accessed = (u64(st.st_atim.tv_sec) + kUnixEpochIn1601) * 10000000ULL + u64(st.st_atim.tv_nsec) / 100;
  // f->folder is true for a link to a folder too; only the returned kind tells the two apart.
  if (f->folder && isLink) return PathKind::kFolderLink;
  return f->folder ? PathKind::kFolder : PathKind::kFile;
#endif
}

// The names in a folder (without "." and ".."), sorted for a stable order;
// false with the reason when it cannot be read.
bool ListFolder(const std::string& path, std::vector<std::string>* names, std::string* reason) {
  names->clear();
#ifdef _WIN32
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(ToWide(path + "\\*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD e = GetLastError();
    *reason = e == ERROR_ACCESS_DENIED ? "Permission denied" : "cannot be read";
    return e == ERROR_FILE_NOT_FOUND;  // an empty root has no entries at all
  }
  do {
    std::string n = FromWide(fd.cFileName);
    if (n != "." && n != "..") names->push_back(n);
  } while (FindNextFileW(h, &fd));
  FindClose(h);
#else
  DIR* d = opendir(path.c_str());
  if (d == nullptr) {
    *reason = strerror(errno);
    return false;
  }
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names->push_back(n);
  }
  closedir(d);
#endif
  std::sort(names->begin(), names->end());
  return true;
}

std::string Join(const std::string& folder, const std::string& name) {
  // A "." folder adds nothing to the path, so Join(".", "a") is "a" and not "./a".
  if (folder.empty() || folder == ".") return name;
  if (IsSep(folder.back())) return folder + name;
  return folder + "/" + name;
}

// '*' and '?' matching that goes back only to the last star: an earlier star
// never needs to take more characters once a later one has been reached, so
// the cost is at most (name length) x (mask length).
bool MatchFrom(const char* n, const char* m) {
  auto same = [](char name, char mask) {
#ifdef _WIN32
    // The casts keep bytes above 127 from reaching tolower as negative values, for which it is
    // undefined.
    return mask == '?' || tolower(u8(name)) == tolower(u8(mask));
#else
    return mask == '?' || name == mask;
#endif
  };
  const char* starMask = nullptr;
  const char* starName = nullptr;
  while (*n != 0) {
    if (*m == '*') {
      while (*m == '*') m++;
      // A star at the end of the mask takes whatever is left of the name.
      if (*m == 0) return true;
      starMask = m;
      starName = n;
    } else if (*m != 0 && same(*n, *m)) {
      n++;
      m++;
    } else if (starMask != nullptr) {
      // Lets the last star take one more character and tries again from there. With name "aab" and
      // mask "*ab", the star first takes nothing and 'a' matches, but then 'a' meets 'b'; the star
      // takes the first 'a' and "ab" matches to the end.
      m = starMask;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (*m == '*') m++;
  // The name is used up, so only stars, which may match nothing, can be left in the mask.
  return *m == 0;
}

bool HasWildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

// The parts of a path and whether it begins at a root (or drive).
std::vector<std::string> PathParts(const std::string& path, std::string* root) {
  // On "/usr//lib/" the root is "/" and the parts are "usr" and "lib": runs of separators and one
  // at the end give no empty parts. On Windows a drive belongs to the root, so "C:\x" has the root
  // "C:/" and "C:x" has "C:".
  size_t i = 0;
  root->clear();
#ifdef _WIN32
  if (path.size() >= 2 && path[1] == ':') {
    i = 2;
    *root = path.substr(0, 2);
  }
#endif
  if (i < path.size() && IsSep(path[i])) {
    *root += "/";
    while (i < path.size() && IsSep(path[i])) i++;
  }
  std::vector<std::string> parts;
  while (i < path.size()) {
    size_t j = i;
    while (j < path.size() && !IsSep(path[j])) j++;
    if (j > i) parts.push_back(path.substr(i, j - i));
    i = j + 1;
  }
  return parts;
}

// A path as it goes into the archive: relative, without "." and ".." parts.
std::string SafeArchivedName(const std::string& path) {
  std::string root;
  std::string out;
  for (const std::string& part : PathParts(path, &root)) {
    // ".." is dropped and not resolved: "a/../b" becomes "a/b". The root is left out as well,
    // since out is built from the parts alone.
    if (part == "." || part == "..") continue;
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

class Scanner {
 public:
  Scanner(const ScanOptions& options, std::vector<ScannedFile>* out, std::vector<ScanProblem>* problems)
      : options_(options), out_(out), problems_(problems) {}

  // One path with its archived name; a folder with everything below it.
  void AddTree(const std::string& diskPath, const std::string& archivedName) {
    ScannedFile f;
    std::string reason;
    u64 identity = 0;
    PathKind kind = StatPath(diskPath, &f, &reason, &identity);
    if (!Accept(kind, diskPath, reason, identity)) return;
    // This stands before Descend, so an excluded folder takes everything below it out of the scan.
    // Exclusions are not reported as problems.
    if (!archivedName.empty() && IsExcluded(archivedName, options_.exclusions)) return;
    f.diskPath = diskPath;
    f.archivedName = archivedName;
    // An empty archived name means "." or a root: it gets no entry of its own, but its contents
    // are still walked.
    if (!archivedName.empty()) out_->push_back(f);
    if (f.folder) Descend(diskPath, archivedName, identity);
  }

  // The entries of `folder` matching `mask` (and with -r those of its
  // subfolders); true when any matched.
  bool AddMatches(const std::string& folder, const std::string& prefix, const std::string& mask) {
    std::vector<std::string> names;
    std::string reason;
    if (!ListFolder(folder.empty() ? "." : folder, &names, &reason)) {
      Problem(folder.empty() ? "." : folder, reason, false);
      return false;
    }
    bool found = false;
    for (const std::string& n : names) {
      std::string path = Join(folder, n);
      std::string archived = prefix.empty() ? n : prefix + "/" + n;
      // A matching folder is taken whole by AddTree, so the mask is not tried again inside it.
      // found is set even when AddTree then excludes or refuses the path, since it tells whether
      // the name exists.
      if (MatchFrom(n.c_str(), mask.c_str())) {
        found = true;
        AddTree(path, archived);
      } else if (options_.recurse) {
        ScannedFile f;
        u64 identity = 0;
        PathKind kind = StatPath(path, &f, &reason, &identity);
        bool folderToScan = kind == PathKind::kFolder || (kind == PathKind::kFolderLink && options_.followFolderLinks);
        // Enter has to stay last in this condition: it pushes onto active_, and only the body
        // calls Leave.
        if (folderToScan && !IsExcluded(archived, options_.exclusions) && Enter(identity)) {
          found |= AddMatches(path, archived, mask);
          Leave(identity);
        }
      }
    }
    return found;
  }

  void Problem(const std::string& path, const std::string& reason, bool link) {
    if (problems_ != nullptr) problems_->push_back({path, reason, link});
  }

 private:
  bool Accept(PathKind kind, const std::string& path, const std::string& reason, u64 identity) {
    switch (kind) {
      case PathKind::kFile:
      case PathKind::kFolder:
        return true;
      case PathKind::kFolderLink:
        if (!options_.followFolderLinks) {
          Problem(path, "a link to a folder (-l follows folder links)", true);
          return false;
        }
        // The identity is that of the link's target, so finding it among the active folders means
        // that following the link would walk in a circle.
        if (Active(identity)) {
          Problem(path, "a link back into a folder being added", true);
          return false;
        }
        return true;
      case PathKind::kDangling:
        Problem(path, "a link to nothing (" + reason + ")", true);
        return false;
      case PathKind::kOther:
        Problem(path, reason, false);
        return false;
      case PathKind::kMissing:
        Problem(path, reason, false);
        return false;
    }
    return false;
  }

  void Descend(const std::string& diskPath, const std::string& archivedName, u64 identity) {
    std::vector<std::string> names;
    std::string reason;
    if (!ListFolder(diskPath, &names, &reason)) {
      Problem(diskPath, reason, false);
      return;
    }
    // Entering only after the listing has worked spares the early return above a Leave.
    if (!Enter(identity)) return;
    for (const std::string& n : names)
      AddTree(Join(diskPath, n), archivedName.empty() ? n : archivedName + "/" + n);
    Leave(identity);
  }

  // Device and inode are mixed into one value, as inode numbers repeat from one device to the
  // next. Zero stands for no identity and so never counts as active.
  bool Active(u64 identity) const {
    return identity != 0 && std::find(active_.begin(), active_.end(), identity) != active_.end();
  }
  bool Enter(u64 identity) {
    if (Active(identity)) return false;
    active_.push_back(identity);
    return true;
  }
  // The folder entered last is left first, so the argument is not needed to find it.
  void Leave(u64) { active_.pop_back(); }

  const ScanOptions& options_;
  std::vector<ScannedFile>* out_;
  std::vector<ScanProblem>* problems_;
  std::vector<u64> active_;  // folders being scanned, against link loops
};

// The existing folders a path with wildcards in its folder parts names, each
// as a disk path; parts after the root are matched one level at a time.
void ExpandFolders(const std::string& root, const std::vector<std::string>& parts, size_t index,
                   const std::string& current, std::vector<std::string>* folders) {
  if (index == parts.size()) {
    folders->push_back(current);
    return;
  }
  const std::string& part = parts[index];
  if (!HasWildcard(part)) {
    // A part without wildcards is joined unchecked; if the folder does not exist, a later listing
    // or StatPath fails on it.
    std::string next = current.empty() ? root + part : Join(current, part);
    ExpandFolders(root, parts, index + 1, next, folders);
    return;
  }
  std::vector<std::string> names;
  std::string reason;
  std::string here = current.empty() ? (root.empty() ? "." : root) : current;
  if (!ListFolder(here, &names, &reason)) return;
  for (const std::string& n : names) {
    if (!MatchFrom(n.c_str(), part.c_str())) continue;
    std::string next = current.empty() ? root + n : Join(current, n);
    ScannedFile f;
    u64 identity = 0;
    // Files that match a folder part are passed over, and so are links to folders, as only kFolder
    // goes on.
    if (StatPath(next, &f, &reason, &identity) == PathKind::kFolder) ExpandFolders(root, parts, index + 1, next, folders);
  }
}

// One argument whose folder part has no wildcards.
bool ScanPlain(const std::string& path, bool keepPath, Scanner& scanner, std::vector<ScannedFile>* out) {
  // Splits after the last separator: "docs/a.txt" gives the folder "docs/" and the last part
  // "a.txt". Without a separator the folder is empty, which AddMatches lists as ".".
  size_t sep = path.size();
  while (sep > 0 && !IsSep(path[sep - 1])) sep--;
  std::string folder = path.substr(0, sep);
  std::string last = path.substr(sep);
  std::string base = keepPath ? SafeArchivedName(folder) : std::string();
  if (HasWildcard(last)) return scanner.AddMatches(folder, base, last);
  ScannedFile f;
  std::string reason;
  u64 identity = 0;
  PathKind kind = StatPath(path, &f, &reason, &identity);
  // Only a missing path counts as not found. A dangling link or a special file goes on to AddTree,
  // which reports the problem, and the result is still true.
  if (kind == PathKind::kMissing) return false;
  std::string archived = SafeArchivedName(base.empty() ? last : base + "/" + last);
  if (archived.empty()) {
    // "." or a root: its contents, with names from there on.
    size_t before = out->size();
    scanner.AddTree(path, std::string());
    // An empty folder adds no entries but does exist, hence the second test.
    return out->size() > before || f.folder;
  }
  scanner.AddTree(path, archived);
  return true;
}

}  // namespace

bool MatchesMask(const std::string& name, const std::string& mask) { return MatchFrom(name.c_str(), mask.c_str()); }

bool ScanArgument(const std::string& argument, const ScanOptions& options, std::vector<ScannedFile>* out,
                  std::vector<ScanProblem>* problems) {
  std::string path = argument;
  while (path.size() > 1 && IsSep(path.back())) path.pop_back();
  std::string root;
  std::vector<std::string> parts = PathParts(path, &root);
  // Names keep the argument's path only when it stays below the current
  // folder: an absolute path or one that goes up keeps its last part.
  bool goesUp = std::find(parts.begin(), parts.end(), "..") != parts.end();
  // "src/a.c" keeps its path in the archive, while "../src/a.c" and "/src/a.c" both become "a.c".
  bool keepPath = !options.excludeBaseFolder && root.empty() && !goesUp;
  Scanner scanner(options, out, problems);
  // Wildcards in the last part are left to ScanPlain. The size is tested first because parts.end()
  // - 1 must not be formed on an empty list.
  if (parts.size() < 2 || !std::any_of(parts.begin(), parts.end() - 1, HasWildcard))
    return ScanPlain(path, keepPath, scanner, out);
  std::vector<std::string> folderParts(parts.begin(), parts.end() - 1);
  std::vector<std::string> folders;
  ExpandFolders(root, folderParts, 0, std::string(), &folders);
  bool found = false;
  for (const std::string& folder : folders) found |= ScanPlain(Join(folder, parts.back()), keepPath, scanner, out);
  return found;
}

namespace {

FILE* OpenForReading(const std::string& path) {
#ifdef _WIN32
  return _wfopen(ToWide(path).c_str(), L"rb");
#else
  return fopen(path.c_str(), "rb");
#endif
}

bool SeekTo(FILE* f, u64 offset) {
#ifdef _WIN32
  return _fseeki64(f, i64(offset), SEEK_SET) == 0;
#else
  return fseeko(f, off_t(offset), SEEK_SET) == 0;
#endif
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::vector<u8>* data) {
  // Cleared so that a value left by an earlier call is not taken for the reason of this failure; a
  // read error that sets none is given EIO below.
  errno = 0;
  FILE* f = OpenForReading(path);
  if (f == nullptr) return false;
  // A file that cannot be opened leaves data as it was, while after a read error it holds the
  // bytes read so far.
  data->clear();
  u8 buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) data->insert(data->end(), buffer, buffer + n);
  bool ok = ferror(f) == 0;
  if (!ok && errno == 0) errno = EIO;
  fclose(f);
  return ok;
}

bool ReadFilePart(const std::string& path, u64 offset, size_t size, std::vector<u8>* data) {
  FILE* f = OpenForReading(path);
  if (f == nullptr) return false;
  bool ok = SeekTo(f, offset);
  data->resize(size);
  size_t n = ok ? fread(data->data(), 1, size, f) : 0;
  // Cuts the buffer to what was read: asking for 100 bytes with 30 left in the file gives 30 and
  // true. After a failed seek it is empty.
  data->resize(n);
  ok = ok && ferror(f) == 0;
  fclose(f);
  return ok;
}

bool CopyFileTail(const std::string& path, u64 offset, FILE* to, bool* readFailed) {
  errno = 0;
  *readFailed = true;
  FILE* f = OpenForReading(path);
  if (f == nullptr) return false;
  bool ok = SeekTo(f, offset);
  std::vector<u8> piece(size_t(1) << 20);
  // Copies up to 1 MiB at a time, so memory use does not grow with the file: a tail of 2.5 MiB
  // goes in three pieces, and a fourth read of 0 bytes ends the loop. Only ferror then tells the
  // end of the file from a failure.
  while (ok) {
    const size_t n = fread(piece.data(), 1, piece.size(), f);
    if (n == 0) {
      ok = ferror(f) == 0;
      break;
    }
    if (fwrite(piece.data(), 1, n, to) != n) {
      *readFailed = false;
      ok = false;
    }
  }
  if (!ok && *readFailed && errno == 0) errno = EIO;
  // The flag starts as true so that each early failure counts as one of reading. The caller keeps
  // ownership of `to`, and bytes still in its buffer go out with the caller's flush or close.
  if (ok) *readFailed = false;
  fclose(f);
  return ok;
}
