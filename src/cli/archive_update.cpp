/*
 * Reads an archive block by block so that its entries can be carried over without repacking, and
 * merges them with the scanned files. ReadUpdateSource opens the archive twice: ArchiveReader
 * finds the block positions, and a plain file handle copies the raw bytes between them. PlanUpdate
 * then compares names and times and returns one ordered list. Both sides of the comparison pass
 * through Key, so a name has to be normalised there before it is looked up.
 */
#include "cli/archive_update.h"

#include <errno.h>
#include <stdio.h>

#include <map>

#include "archive/archive_reader.h"
#include "cli/arg_lists.h"
#include "cli/console.h"
#include "cli/output.h"
#include "driver/error_state.h"
#include "platform/text.h"
#include "ui/text_table.h"

namespace {

// Gives the form in which names are compared: '/' between folders and, on Windows, ASCII letters
// in lower case. There "Docs\A.txt" becomes "docs/a.txt"; bytes beyond ASCII stay as they are.
std::string Key(std::string name) {
  for (char& c : name) {
    if (c == '\\') c = '/';
#ifdef _WIN32
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
#endif
  }
  return name;
}

// Appends the bytes from `from` up to but not including `to`; what `out` already holds stays in
// front. With 20 bytes in `out`, the range 100 to 150 leaves 70. After a short read `out` keeps
// its enlarged size, so its content counts only when the result is true.
bool ReadRange(FILE* f, i64 from, i64 to, std::vector<u8>* out) {
  if (to < from) return false;
  size_t n = size_t(to - from);
  size_t at = out->size();
  out->resize(at + n);
#ifdef _WIN32
  if (_fseeki64(f, from, SEEK_SET) != 0) return false;
#else
  if (fseeko(f, off_t(from), SEEK_SET) != 0) return false;
#endif
  return fread(out->data() + at, 1, n, f) == n;
}

// Archives with encrypted headers are refused: their password is not asked.
class NoPasswordHost final : public ConsoleHost {
 public:
  bool AskPassword(const char*, char*) override { return false; }
};

}  // namespace

bool ReadUpdateSource(const std::string& path, UpdateSource* source, int* code) {
  SystemName name;
  *code = kExitFatal;
  if (!ToSystemName(path, &name)) return false;
  NoPasswordHost host;
  host.errorsOnly = true;
  ArchiveSession session(&host);
  ArchiveReader archive(&session);
  if (!archive.Open(name.ansi, name.wide)) {
    Warn("Cannot open %s: %s", path.c_str(), SystemErrorReason(archive.file.lastError).c_str());
    *code = kExitOpen;
    return false;
  }
  // Encrypted headers pass this test although Identify failed, so that the refusal below can name
  // the real reason.
  if (!archive.Identify(false) && !archive.headersEncrypted) {
    Warn("%s: %s", path.c_str(), AnsiToConsole(LoadText(kTextBadArchive)).c_str());
    return false;
  }
  const char* refusal = archive.isSolid                          ? "is solid"
                        : (archive.main.flags & kMainVolume) != 0 ? "is a volume of a set"
                        : archive.headersEncrypted                ? "has encrypted headers"
                                                                  : nullptr;
  if (refusal != nullptr) {
    Warn("vaz u: %s %s, which cannot be updated entry by entry: make it anew with vaz a", path.c_str(), refusal);
    return false;
  }
#ifdef _WIN32
  FILE* f = _wfopen(reinterpret_cast<const wchar_t*>(name.wide), L"rb");
#else
  FILE* f = fopen(path.c_str(), "rb");
#endif
  if (f == nullptr) {
    Warn("Cannot open %s: %s", path.c_str(), SystemReason(errno).c_str());
    *code = kExitOpen;
    return false;
  }
  // An offset other than 0 means that something stands before the archive; those bytes are kept as
  // the prefix.
  bool ok = archive.sfxOffset == 0 || ReadRange(f, 0, i64(archive.sfxOffset), &source->prefix);
  while (ok && archive.ReadHead() != 0) {
    if (archive.lastType == kBlockEnd) break;
    std::vector<u8>* into = nullptr;
    if (archive.lastType == kBlockFile) {
      const EntryHeader& e = archive.entry;
      KeptEntry k;
      if (e.nameW[0] != 0) {
        k.name = WideToConsole(e.nameW);
      } else {
        char ansi[kNameSize];
        OemToAnsi(e.name, ansi);
        k.name = AnsiToConsole(ansi);
      }
      k.name = Key(k.name);
      k.folder = archive.IsFolderEntry();
      k.modified = ToFileTime64(e.modified);
      // In 100 ns units, so 20000000 is 2 seconds.
      k.tolerance = (e.flags & kFileExtTime) != 0 ? 0 : 20000000;
      source->entries.push_back(k);
      // Points into the vector's last element, which holds only until the next push_back; it is
      // used up within this pass of the loop.
      into = &source->entries.back().blocks;
    } else if (archive.lastType != kBlockMain && archive.lastType != kBlockMarker) {
      // Sub blocks (ACL, STM, CMT) and old-style blocks: with the entry they
      // follow, or before the first entry, with the comment.
      into = source->entries.empty() ? &source->commentBlocks : &source->entries.back().blocks;
    }
    // For the main and marker blocks `into` is still null, so they are not copied.
    if (into != nullptr) ok = ReadRange(f, archive.curBlockPos, archive.nextBlockPos, into);
    archive.SkipToNextBlock();
  }
  fclose(f);
  // The loop also ends when ReadHead returns 0, so damage has to be told from a normal end here.
  if (!ok || archive.brokenHeader) {
    Warn("vaz u: %s: %s", path.c_str(), AnsiToConsole(LoadText(kTextArchiveHeaderCorrupt)).c_str());
    return false;
  }
  return true;
}

std::vector<ScannedFile> PlanUpdate(const UpdateSource& source, const std::vector<ScannedFile>& files,
                                    size_t* added, size_t* replaced) {
  std::map<std::string, size_t> byName;
  for (size_t i = 0; i < files.size(); i++) byName[Key(files[i].archivedName)] = i;
  std::vector<bool> used(files.size(), false);
  std::vector<ScannedFile> plan;
  *added = *replaced = 0;
  for (size_t k = 0; k < source.entries.size(); k++) {
    const KeptEntry& e = source.entries[k];
    auto it = byName.find(e.name);
    if (it != byName.end()) {
      const ScannedFile& f = files[it->second];
      // Marked even when the entry is kept, or the older file would be added again as a new one
      // below.
      used[it->second] = true;
      if (!f.folder && !e.folder && f.modified > e.modified + e.tolerance) {
        plan.push_back(f);
        (*replaced)++;
        continue;
      }
    }
    ScannedFile kept;
    kept.archivedName = e.name;
    kept.folder = e.folder;
    // The position in source.entries, by which CreateArchive finds the raw blocks to write.
    kept.keptIndex = long(k);
    plan.push_back(kept);
  }
  for (size_t i = 0; i < files.size(); i++) {
    if (used[i]) continue;
    plan.push_back(files[i]);
    (*added)++;
  }
  return plan;
}
