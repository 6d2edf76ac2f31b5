// The resources of a 32-bit Windows program, read and written by `vaz sfx` on
// any system: the icon, the side bitmap and the version information of an
// installer are replaced in the module before the archive is appended.
//
// The resource section is rebuilt as a whole (directory tables, names, data
// entries and data, each aligned) and put back into the program: in place
// when it is the last section or followed only by sections that nothing but
// a data directory points into (the base relocations), which then move
// behind it; otherwise as a new section after the last one. The image and
// section sizes, the data directories and the header checksum are brought up
// to date; what followed the sections in the file stays behind them.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/base.h"

// Resource types used here.
constexpr u16 kResCursor = 1;
constexpr u16 kResBitmap = 2;
constexpr u16 kResIcon = 3;
constexpr u16 kResGroupIcon = 14;
constexpr u16 kResVersion = 16;

// A type or a name: a number, or a string.
struct ResId {
  bool named = false;
  u16 id = 0;
  std::u16string name;

  static ResId Number(u16 n) {
    ResId r;
    r.id = n;
    return r;
  }
  bool operator==(const ResId& o) const { return named == o.named && (named ? name == o.name : id == o.id); }
};

struct ResItem {
  ResId type;
  ResId name;
  u16 language = 0;
  u32 codePage = 0;
  std::vector<u8> data;
};

// Every resource of a program, in the order of its directory.
class ResourceTree {
 public:
  std::vector<ResItem> items;

  ResItem* Find(const ResId& type, const ResId& name);
  void Remove(const ResId& type, const ResId& name);
  // Replaces every language of type/name by one item.
  void Set(const ResId& type, const ResId& name, u16 language, std::vector<u8> data);
  // The lowest number not yet used as a name of the type.
  u16 FreeId(u16 type, u16 from) const;

  // The section contents for a section at rva.
  std::vector<u8> Build(u32 rva) const;
  // Reads the directory of a section whose contents start at rva; false when
  // it is malformed (offsets outside, loops, more than three levels).
  bool Parse(const std::vector<u8>& section, u32 rva, std::string* error);
};

// A PE32 program in memory.
class PeImage {
 public:
  // False with error set when bytes are not a 32-bit Windows program whose
  // resources can be rewritten (a signed program among them: its signature
  // would no longer match).
  bool Load(const std::vector<u8>& bytes, std::string* error);
  const ResourceTree& Resources() const { return resources_; }
  ResourceTree& Resources() { return resources_; }
  // The program with the resource section rebuilt from Resources().
  bool Write(std::vector<u8>* out, std::string* error) const;

 private:
  std::vector<u8> bytes_;
  ResourceTree resources_;
};

// The header checksum of a program file, computed over the whole file with
// the checksum field taken as 0.
u32 PeChecksum(const std::vector<u8>& file);
// Sets the checksum field of a program file in place; false when the bytes
// are not a program.
bool SetPeChecksum(std::vector<u8>* file);
// The same for a file on disk, read in pieces (an installer with its archive).
bool SetFileChecksum(const std::string& path, std::string* error);

// ---- What `vaz sfx` puts in ------------------------------------------------------

// Replaces icon group 100 and the icons it used by every image of an .ico
// file.
bool ReplaceIconGroup(ResourceTree* tree, u16 group, const std::vector<u8>& icoFile, std::string* error);
// Replaces bitmap `id` by the image of a .bmp file.
bool ReplaceBitmap(ResourceTree* tree, u16 id, const std::vector<u8>& bmpFile, std::string* error);

// The version keys `vaz sfx -version` takes.
extern const char* const kVersionKeys[];
bool IsVersionKey(const std::string& key);
// Replaces version information 1 by one that holds exactly `values` (UTF-8,
// keys of kVersionKeys) in the old one's language and string table;
// FileVersion and ProductVersion also give the numeric versions (each the
// other's when only one is given, 0.0.0.0 without either).
bool ReplaceVersion(ResourceTree* tree, const std::map<std::string, std::string>& values, std::string* error);
// The string values of version information 1 (UTF-8), and its numeric file
// and product versions as "a.b.c.d".
bool ReadVersion(const ResourceTree& tree, std::map<std::string, std::string>* values, std::string* fileVersion,
                 std::string* productVersion);
// "2.1.0.5", "2,1", "3.0 beta" -> the 64-bit version; false without a number first.
bool ParseVersionNumber(const std::string& text, u32* high, u32* low);
