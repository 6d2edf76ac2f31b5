#include "cli/archive_check.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "archive/archive_reader.h"
#include "cli/arg_lists.h"
#include "crypto/crc32.h"
#include "cli/console.h"
#include "cli/output.h"
#include "driver/error_state.h"
#include "extract/extract_options.h"
#include "platform/path.h"
#include "platform/text.h"
#include "platform/wildcard.h"
#include "ui/text_table.h"

namespace {

std::vector<std::string> gExclusions;
// The typed masks (UTF-8) and the system form the extractor matches, with
// whether each selected something.
struct TypedMask {
  std::string typed;
  std::string ansi;
  bool matched = false;
};
std::vector<TypedMask> gMasks;

FILE* OpenRead(const std::string& path) {
#ifdef _WIN32
  SystemName n;
  if (!ToSystemName(path, &n)) return nullptr;
  return _wfopen(reinterpret_cast<const wchar_t*>(n.wide), L"rb");
#else
  return fopen(path.c_str(), "rb");
#endif
}

// The name of the first volume for the name of a later one: "x.part3.vaz"
// gives "x.part1.vaz" (same width), "x.r05" gives "x.vaz".
std::string FirstVolumeOf(const std::string& path, bool newNumbering) {
  size_t slash = path.find_last_of("/\\");
  size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  if (newNumbering) {
    size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || dot < nameStart) dot = path.size();
    size_t end = dot;
    while (end > nameStart && (path[end - 1] < '0' || path[end - 1] > '9')) end--;
    size_t begin = end;
    while (begin > nameStart && path[begin - 1] >= '0' && path[begin - 1] <= '9') begin--;
    if (begin == end) return path;
    return path.substr(0, begin) + std::string(end - begin - 1, '0') + "1" + path.substr(end);
  }
  size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || dot < nameStart) return path + ".vaz";
  return path.substr(0, dot) + ".vaz";
}

void BadArchive(const std::string& path) {
  Warn("%s: %s", path.c_str(), AnsiToConsole(LoadText(kTextBadArchive)).c_str());
}

// The entry being extracted: its name as the log shows it (the system code
// page, '?' for what that cannot hold) and as UTF-8 from the wide name.
std::string gShownAnsi;
std::string gShownUtf8;

void RememberShownName(const WChar* nameW) {
  gShownAnsi.clear();
  gShownUtf8.clear();
  if (nameW == nullptr) return;
  WChar safeW[kNameSize];
  StripUnsafePrefixW(nameW, safeW);
  char ansi[kNameSize];
  if (!WideToAnsi(safeW, ansi, kNameSize)) return;
  std::string shown = AnsiToConsole(ansi);
  std::string utf8 = WideToConsole(safeW);
  if (shown != utf8 && !shown.empty()) {
    gShownAnsi = shown;
    gShownUtf8 = utf8;
  }
}

}  // namespace

std::string WithEntryNames(const std::string& line) {
  if (gShownAnsi.empty()) return line;
  size_t at = line.find(gShownAnsi);
  if (at == std::string::npos) return line;
  return line.substr(0, at) + gShownUtf8 + line.substr(at + gShownAnsi.size());
}

int CheckArchiveStart(const std::string& path, bool havePassword, bool listing, bool* damagedMain) {
  if (damagedMain != nullptr) *damagedMain = false;
  errno = 0;
  FILE* f = OpenRead(path);
  if (f == nullptr) {
    Warn("Cannot open %s: %s", path.c_str(), SystemReason(errno != 0 ? errno : ENOENT).c_str());
    return kExitOpen;
  }
  // The marker at the start or inside an SFX module, then the main header.
  std::vector<u8> bytes(524288 + 7 + 16);
  size_t n = fread(bytes.data(), 1, bytes.size(), f);
  fclose(f);
  bytes.resize(n);
  long at = -1;
  for (size_t i = 0; i + kMarkerSize <= bytes.size() && i <= 524288; i++) {
    if ((i == 0 || i >= 7) && ArchiveReader::IsMarker(bytes.data() + i)) {
      at = long(i);
      break;
    }
  }
  size_t main = size_t(at) + kMarkerSize;
  if (at < 0 || main + 7 > bytes.size() || bytes[main + 2] != kBlockMain) {
    BadArchive(path);
    return kExitFatal;
  }
  // The main header's own check comes before anything its flags say. A
  // damaged one is reported, and the entries are read all the same (as the
  // listing and the module do): a warning.
  u32 headSize = bytes[main + 5] | u32(bytes[main + 6]) << 8;
  u32 storedCrc = bytes[main] | u32(bytes[main + 1]) << 8;
  if (headSize < 7 || main + headSize > bytes.size() ||
      (Crc32(bytes.data() + main + 2, headSize - 2) & 0xFFFF) != storedCrc) {
    if (damagedMain != nullptr) *damagedMain = true;
    return 0;
  }
  u32 flags = bytes[main + 3] | u32(bytes[main + 4]) << 8;
  if ((flags & kMainVolume) != 0) {
    bool newNumbering = (flags & kMainNewNumbering) != 0;
    bool later = newNumbering ? (flags & kMainFirstVolume) == 0 : false;
    if (!newNumbering) {
      // Old numbering: the first volume ends in .vaz or .exe, the later ones
      // in .r00, .r01, ...
      size_t dot = path.find_last_of('.');
      std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
      later = ext.size() == 3 && (ext[0] == 'r' || ext[0] == 'R') && ext[1] >= '0' && ext[1] <= '9';
    }
    if (later && !listing) {
      Warn("%s is not the first volume of its set: start with %s", path.c_str(),
           FirstVolumeOf(path, newNumbering).c_str());
      return kExitFatal;
    }
  }
  if ((flags & kMainEncryptedHeaders) != 0) {
    if (!havePassword && !StdinIsTerminal()) {
      Warn("%s has encrypted headers: give the password with -pPASS", path.c_str());
      return kExitFatal;
    }
    return 0;  // the main header is checked when the password is known
  }
  return 0;
}

bool SelectEntries(const std::vector<std::string>& typedMasks, const std::vector<std::string>& exclusionValues,
                   ExtractOptions* options, std::string* error) {
  std::vector<std::string> masks = typedMasks;
  if (!ExpandListFiles(&masks, error)) return false;
  gExclusions.clear();
  if (!CollectExclusions(exclusionValues, &gExclusions, error)) return false;
  gMasks.clear();
  options->fileMasks.Clear();
  for (std::string m : masks) {
    for (char& c : m)
      if (c == '/') c = '\\';
    while (m.size() > 2 && m[0] == '.' && m[1] == '\\') m.erase(0, 2);
    SystemName name;
    if (m.empty() || !ToSystemName(m, &name)) {
      *error = "bad mask " + m;
      return false;
    }
    gMasks.push_back({m, name.ansi, false});
    if (!options->fileMasks.AddString(name.ansi)) MemoryErrorExit();
  }
  if (masks.empty() && !options->fileMasks.AddString("*")) MemoryErrorExit();
  // Asked for every entry a mask selects: notes which masks found something.
  options->isExcluded = [](const char* name, const WChar* nameW) {
    NoteMatch(name);
    RememberShownName(nameW);
    if (gExclusions.empty()) return false;
    std::string text = nameW != nullptr ? WideToConsole(nameW) : AnsiToConsole(name);
    return IsExcluded(text, gExclusions);
  };
  return true;
}

bool EntrySelected(const ExtractOptions& options, const char* name, const WChar* nameW) {
  bool selected = gMasks.empty();
  for (const TypedMask& m : gMasks) selected = selected || MaskMatches(m.ansi.c_str(), name, 4, false);
  return selected && !(options.isExcluded != nullptr && options.isExcluded(name, nameW));
}

void NoteMatch(const char* name) {
  for (TypedMask& m : gMasks)
    if (!m.matched && MaskMatches(m.ansi.c_str(), name, 4, false)) m.matched = true;
}

std::vector<std::string> UnmatchedMasks() {
  std::vector<std::string> out;
  for (const TypedMask& m : gMasks)
    if (!m.matched) out.push_back(m.typed);
  return out;
}
