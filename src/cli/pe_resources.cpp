/*
 * Reads a 32-bit Windows program from a byte vector, turns its resource section into a flat list
 * of items and builds the program again around the changed list. PeImage::Load keeps the bytes and
 * fills the ResourceTree, the Replace functions edit that tree, and PeImage::Write lays out a new
 * resource section, moves what follows it and sets the checksum last. Load has to succeed before
 * Write, which starts from the stored bytes. ReadLayout checks the headers for the loading,
 * writing and checksum code, which then use the offsets it found.
 */
#include "cli/pe_resources.h"
#include "pack/name_encoding.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

namespace {

// ---- Little-endian fields ------------------------------------------------------

u16 Rd16(const std::vector<u8>& b, size_t at) { return u16(b[at] | (b[at + 1] << 8)); }
// The Rd and Wr helpers index without a range check, so callers compare the offset with the size
// first.
u32 Rd32(const std::vector<u8>& b, size_t at) { return u32(Rd16(b, at)) | (u32(Rd16(b, at + 2)) << 16); }
// Overwrites two bytes that must already exist, whereas Put16 appends; bits of v above the lowest
// sixteen are dropped.
void Wr16(std::vector<u8>& b, size_t at, u32 v) {
  b[at] = u8(v);
  b[at + 1] = u8(v >> 8);
}
void Wr32(std::vector<u8>& b, size_t at, u32 v) {
  Wr16(b, at, v & 0xFFFF);
  Wr16(b, at + 2, v >> 16);
}
void Put16(std::vector<u8>& b, u32 v) {
  b.push_back(u8(v));
  b.push_back(u8(v >> 8));
}
void Put32(std::vector<u8>& b, u32 v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
// The padding is counted from the start of b, so b must itself begin at an aligned place in the
// final file: 6 bytes padded to 4 become 8.
void PadTo(std::vector<u8>& b, size_t alignment) {
  while (b.size() % alignment != 0) b.push_back(0);
}
// Rounds up by division, so the alignment need not be a power of two: 0x1234 at 0x200 gives
// 0x1400. A value already aligned stays as it is.
u32 AlignUp(u32 v, u32 alignment) { return alignment == 0 ? v : (v + alignment - 1) / alignment * alignment; }

// Expects well-formed UTF-8; a sequence cut off by the end of the string is decoded from the bytes
// there are. Characters from 0x10000 up become a surrogate pair: 0x1F600 less 0x10000 is 0xF600,
// which gives 0xD83D and 0xDE00.
std::u16string Utf8To16(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    u8 c = u8(s[i]);
    u32 cp;
    int extra;
    if (c < 0x80) {
      cp = c;
      extra = 0;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      extra = 1;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      extra = 2;
    } else {
      cp = c & 0x07;
      extra = 3;
    }
    i++;
    for (int k = 0; k < extra && i < s.size(); k++, i++) cp = (cp << 6) | (u8(s[i]) & 0x3F);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += char16_t(0xD800 + (cp >> 10));
      out += char16_t(0xDC00 + (cp & 0x3FF));
    } else {
      out += char16_t(cp);
    }
  }
  return out;
}


// Named entries come first, in the order of their UTF-16 code units, then
// numbered ones in ascending order: the order the loader searches in.
bool IdLess(const ResId& a, const ResId& b) {
  if (a.named != b.named) return a.named;
  return a.named ? a.name < b.name : a.id < b.id;
}

// ---- The program's layout ------------------------------------------------------

constexpr int kDirResource = 2;
// This directory's first field is a file offset, unlike the others, which hold addresses in the
// loaded image. Code that searches or shifts addresses therefore has to skip it.
constexpr int kDirSecurity = 4;
constexpr int kDirRelocations = 5;
constexpr u32 kScnInitializedData = 0x40;
constexpr u32 kScnMemRead = 0x40000000;

// One row of the section table. va and virtualSize describe the section in memory, raw and rawSize
// its data in the file; rawSize is 0 for a section without file data.
struct Section {
  size_t header;  // offset of its header in the file
  char name[9];
  u32 virtualSize, va, rawSize, raw, characteristics;
  // The larger size counts, because file data may be padded beyond virtualSize, and memory may
  // extend beyond the file data.
  u32 End() const { return va + std::max(virtualSize, rawSize); }
  bool Holds(u32 rva) const { return rva >= va && rva < End(); }
};

// Where the headers lie, as offsets into the file, with the few header values the code needs. It
// holds copies, so it goes stale once the headers of a buffer are changed.
struct Layout {
  size_t pe, opt, sectionTable;
  u32 sectionAlignment, fileAlignment, sizeOfHeaders, directories;
  std::vector<Section> sections;

  // In a PE32 optional header the directories start at byte 96 and take 8 bytes each, address then
  // size: Dir(2) is opt + 112 and its size field opt + 116.
  size_t Dir(int i) const { return opt + 96 + size_t(i) * 8; }
};

// With wholeFile false, b holds only the start of the file and the sections'
// data is not looked for.
bool ReadLayout(const std::vector<u8>& b, Layout* l, std::string* error, bool wholeFile = true) {
  auto fail = [&](const char* what) {
    *error = what;
    return false;
  };
  // The length check comes first, since the header offset is read from the four bytes at 0x3C.
  if (b.size() < 0x40 || b[0] != 'M' || b[1] != 'Z') return fail("not a Windows program (no MZ header)");
  l->pe = Rd32(b, 0x3C);
  // The 24 bytes are the 4 of the signature and the 20 of the file header, which end where the
  // optional header starts.
  if (l->pe + 24 > b.size() || memcmp(&b[l->pe], "PE\0\0", 4) != 0) return fail("not a Windows program (no PE header)");
  u16 count = Rd16(b, l->pe + 6);
  u16 optSize = Rd16(b, l->pe + 20);
  l->opt = l->pe + 24;
  if (l->opt + 96 > b.size() || optSize < 96) return fail("the program's optional header is cut short");
  if (Rd16(b, l->opt) != 0x10B) return fail("not a 32-bit Windows program (PE32)");
  l->sectionAlignment = Rd32(b, l->opt + 32);
  l->fileAlignment = Rd32(b, l->opt + 36);
  l->sizeOfHeaders = Rd32(b, l->opt + 60);
  l->directories = Rd32(b, l->opt + 92);
  if (l->fileAlignment == 0 || l->sectionAlignment == 0 || (l->fileAlignment & (l->fileAlignment - 1)) != 0)
    return fail("the program's alignments are not usable");
  // Six directories are needed because the relocation entry, number 5, is read and written without
  // a further check.
  if (l->directories < 6 || 96 + l->directories * 8 > optSize) return fail("the program has too few data directories");
  l->sectionTable = l->opt + optSize;
  // The table follows the optional header, so this bound also covers the data directories in front
  // of it. Each section header takes 40 bytes.
  if (l->sectionTable + size_t(count) * 40 > b.size() || l->sectionTable + size_t(count) * 40 > l->sizeOfHeaders)
    return fail("the program's section table is cut short");
  l->sections.clear();
  for (u16 i = 0; i < count; i++) {
    Section s;
    s.header = l->sectionTable + size_t(i) * 40;
    // A name of eight characters has no closing zero in the file, so one is added in the ninth
    // byte.
    memcpy(s.name, &b[s.header], 8);
    s.name[8] = 0;
    s.virtualSize = Rd32(b, s.header + 8);
    s.va = Rd32(b, s.header + 12);
    s.rawSize = Rd32(b, s.header + 16);
    s.raw = Rd32(b, s.header + 20);
    s.characteristics = Rd32(b, s.header + 36);
    // The sum is made in 64 bits, because a large offset plus a size could wrap around in 32 and
    // pass the comparison.
    if (wholeFile && s.rawSize != 0 && (u64(s.raw) + s.rawSize > b.size())) return fail("a section of the program lies outside the file");
    l->sections.push_back(s);
  }
  return true;
}

// The end of the sections' data in the file: what follows is not part of the
// image (an archive, a signature).
u32 RawEnd(const Layout& l) {
  // The headers count as the least end, and sections without file data are left out, as their
  // offset marks no bytes.
  u32 end = l.sizeOfHeaders;
  for (const Section& s : l.sections)
    if (s.rawSize != 0) end = std::max(end, s.raw + s.rawSize);
  return end;
}

// ---- Version information ---------------------------------------------------------

struct VerNode {
  std::u16string key;
  // 1 for text, 0 for binary; this decides whether valueLength is counted in characters or in
  // bytes.
  u16 type = 0;
  std::vector<u8> value;  // the value's bytes
  u16 valueLength = 0;    // as stored: bytes for binary values, characters for text
  std::vector<VerNode> children;
};

// Reads the node at offset at and, by recursion, its children, none of which may reach past its
// parent's end. The depth limit leaves room for the root at 0, StringFileInfo at 1, a string table
// at 2 and its strings at 3. False means a length or key does not fit.
bool ParseVerNode(const std::vector<u8>& b, size_t at, size_t end, VerNode* node, int depth) {
  if (depth > 4 || at + 6 > end) return false;
  size_t length = Rd16(b, at);
  if (length < 6 || at + length > end) return false;
  size_t stop = at + length;
  node->valueLength = Rd16(b, at + 2);
  node->type = Rd16(b, at + 4);
  size_t p = at + 6;
  node->key.clear();
  for (;;) {
    if (p + 2 > stop) return false;
    char16_t c = char16_t(Rd16(b, p));
    p += 2;
    if (c == 0) break;
    node->key += c;
  }
  // Padding is counted from the node's own start. The key ProductName takes 6 + 24 = 30 bytes with
  // its header and closing zero, so the value starts at 32.
  p = at + AlignUp(u32(p - at), 4);
  size_t valueBytes = node->type == 1 ? size_t(node->valueLength) * 2 : node->valueLength;
  // A value said to be longer than its node is cut at the node's end; alignment may even have
  // moved p past it, which leaves no value.
  if (p + valueBytes > stop) valueBytes = p < stop ? stop - p : 0;
  node->value.assign(b.begin() + long(std::min(p, stop)), b.begin() + long(std::min(p, stop) + valueBytes));
  p += valueBytes;
  node->children.clear();
  for (;;) {
    p = at + AlignUp(u32(p - at), 4);
    // Fewer than six bytes cannot hold a node header and are taken as padding.
    if (p + 6 > stop) break;
    VerNode child;
    if (!ParseVerNode(b, p, stop, &child, depth + 1)) return false;
    // The child has been parsed, so its length is at least 6 and the loop moves on.
    p += Rd16(b, p);
    node->children.push_back(child);
  }
  return true;
}

// The inverse of ParseVerNode. The six header bytes are reserved first and filled in at the end,
// when the total length is known. valueLength is written as stored, so whoever changes value has
// to set it to match.
std::vector<u8> WriteVerNode(const VerNode& node) {
  std::vector<u8> out(6, 0);
  for (char16_t c : node.key) Put16(out, c);
  Put16(out, 0);
  PadTo(out, 4);
  out.insert(out.end(), node.value.begin(), node.value.end());
  for (const VerNode& child : node.children) {
    // The padding before a child belongs to the parent's length, not to that of the child before
    // it.
    PadTo(out, 4);
    std::vector<u8> c = WriteVerNode(child);
    out.insert(out.end(), c.begin(), c.end());
  }
  Wr16(out, 0, u32(out.size()));
  Wr16(out, 2, node.valueLength);
  Wr16(out, 4, node.type);
  return out;
}

// Null when there is no such child. The pointer leads into node.children and is lost when that
// vector grows.
VerNode* Child(VerNode& node, const std::u16string& key) {
  for (VerNode& c : node.children)
    if (c.key == key) return &c;
  return nullptr;
}

// Stops at the first zero character, so the stored terminator is not part of the result.
std::u16string NodeText(const VerNode& node) {
  std::u16string s;
  for (size_t i = 0; i + 1 < node.value.size(); i += 2) {
    char16_t c = char16_t(node.value[i] | (node.value[i + 1] << 8));
    if (c == 0) break;
    s += c;
  }
  return s;
}

// The length counts characters with the closing zero: the text 2.9 gives a valueLength of 4 and a
// value of 8 bytes.
VerNode TextNode(const std::u16string& key, const std::u16string& text) {
  VerNode n;
  n.key = key;
  n.type = 1;
  for (char16_t c : text) Put16(n.value, c);
  Put16(n.value, 0);
  n.valueLength = u16(text.size() + 1);
  return n;
}

// Each half of a word is one part: high 0x00020009 and low 0x00010000 give 2.9.1.0.
std::string VersionText(u32 high, u32 low) {
  return std::to_string(high >> 16) + "." + std::to_string(high & 0xFFFF) + "." + std::to_string(low >> 16) + "." +
         std::to_string(low & 0xFFFF);
}

constexpr u32 kFixedSignature = 0xFEEF04BD;

}  // namespace

// ---- The resource tree -------------------------------------------------------------

ResItem* ResourceTree::Find(const ResId& type, const ResId& name) {
  // The language is not compared: with several languages the first item wins. The pointer lasts
  // until items is changed.
  for (ResItem& item : items)
    if (item.type == type && item.name == name) return &item;
  return nullptr;
}

// Takes out the item in every language, and does nothing when there is none.
void ResourceTree::Remove(const ResId& type, const ResId& name) {
  items.erase(std::remove_if(items.begin(), items.end(),
                             [&](const ResItem& i) { return i.type == type && i.name == name; }),
              items.end());
}

// Leaves exactly one item for this type and name, whatever languages there were before. Since the
// removal comes first, type and name must not refer to an item that is being replaced.
void ResourceTree::Set(const ResId& type, const ResId& name, u16 language, std::vector<u8> data) {
  Remove(type, name);
  ResItem item;
  item.type = type;
  item.name = name;
  item.language = language;
  item.data = std::move(data);
  items.push_back(std::move(item));
}

u16 ResourceTree::FreeId(u16 type, u16 from) const {
  // The counter is wider than an id, so the loop can end after 0xFFFF instead of starting over.
  // With 1, 2 and 4 in use, a search from 1 gives 3; the result 0 means that no id is free.
  for (u32 id = from; id < 0x10000; id++) {
    bool used = false;
    for (const ResItem& i : items) used |= !i.type.named && i.type.id == type && !i.name.named && i.name.id == id;
    if (!used) return u16(id);
  }
  return 0;
}

// Lays out the section as directories, data entries, name strings and data. Offsets between
// directories count from the section's start, but data entries hold image addresses, so rva must
// be the address where the section will really be placed.
std::vector<u8> ResourceTree::Build(u32 rva) const {
  // The tree: types, their names, their languages, in the loader's order.
  std::vector<const ResItem*> sorted;
  for (const ResItem& i : items) sorted.push_back(&i);
  std::stable_sort(sorted.begin(), sorted.end(), [](const ResItem* a, const ResItem* b) {
    if (!(a->type == b->type)) return IdLess(a->type, b->type);
    if (!(a->name == b->name)) return IdLess(a->name, b->name);
    return a->language < b->language;
  });
  struct NameGroup {
    ResId name;
    std::vector<const ResItem*> langs;
  };
  struct TypeGroup {
    ResId type;
    std::vector<NameGroup> names;
  };
  std::vector<TypeGroup> types;
  for (const ResItem* i : sorted) {
    // The items are sorted, so equal types are neighbours and a look at the last group is enough;
    // the same holds for names within a type.
    if (types.empty() || !(types.back().type == i->type)) types.push_back({i->type, {}});
    std::vector<NameGroup>& names = types.back().names;
    if (names.empty() || !(names.back().name == i->name)) names.push_back({i->name, {}});
    names.back().langs.push_back(i);
  }
  // Sizes of the areas: directories, data entries, strings, data.
  size_t dirSize = 16 + 8 * types.size();
  size_t leafCount = 0;
  for (const TypeGroup& t : types) {
    // A directory takes 16 bytes and 8 for each entry. One type with one name in one language
    // makes 3 times 24 = 72 bytes, and with its data entry of 16 the strings start at 88.
    dirSize += 16 + 8 * t.names.size();
    for (const NameGroup& n : t.names) {
      dirSize += 16 + 8 * n.langs.size();
      leafCount += n.langs.size();
    }
  }
  std::vector<u8> out(dirSize + 16 * leafCount, 0);
  std::vector<u8> strings;
  std::vector<const ResItem*> leaves;
  size_t stringBase = out.size();
  // A number is stored as it is; a name goes to the string area, with its length in front, and the
  // field gets its offset with the high bit set. The offset counts on strings being appended to
  // out before anything else is.
  auto nameField = [&](const ResId& id) -> u32 {
    if (!id.named) return id.id;
    u32 offset = u32(stringBase + strings.size());
    Put16(strings, u32(id.name.size()));
    for (char16_t c : id.name) Put16(strings, c);
    return 0x80000000u | offset;
  };
  // Sets just the two counts; the remaining header fields stay zero from the time out was created.
  auto directory = [&](size_t at, size_t named, size_t numbered) {
    Wr16(out, at + 12, u32(named));
    Wr16(out, at + 14, u32(numbered));
  };
  // Directories are placed level by level: the types, then all name directories, then all language
  // directories. The sizes added here must match those counted in dirSize, or the last directories
  // would run into the data entries.
  size_t next = 16 + 8 * types.size();  // where the next directory goes
  size_t named = 0;
  for (const TypeGroup& t : types) named += t.type.named;
  directory(0, named, types.size() - named);
  std::vector<std::pair<size_t, const TypeGroup*>> typeDirs;
  for (size_t i = 0; i < types.size(); i++) {
    Wr32(out, 16 + 8 * i, nameField(types[i].type));
    // The high bit marks a target that is another directory and not a data entry.
    Wr32(out, 16 + 8 * i + 4, 0x80000000u | u32(next));
    typeDirs.push_back({next, &types[i]});
    next += 16 + 8 * types[i].names.size();
  }
  std::vector<std::pair<size_t, const NameGroup*>> nameDirs;
  for (const auto& td : typeDirs) {
    const TypeGroup& t = *td.second;
    named = 0;
    for (const NameGroup& n : t.names) named += n.name.named;
    directory(td.first, named, t.names.size() - named);
    for (size_t i = 0; i < t.names.size(); i++) {
      Wr32(out, td.first + 16 + 8 * i, nameField(t.names[i].name));
      Wr32(out, td.first + 16 + 8 * i + 4, 0x80000000u | u32(next));
      nameDirs.push_back({next, &t.names[i]});
      next += 16 + 8 * t.names[i].langs.size();
    }
  }
  size_t leafAt = dirSize;
  for (const auto& nd : nameDirs) {
    const NameGroup& n = *nd.second;
    directory(nd.first, 0, n.langs.size());
    for (size_t i = 0; i < n.langs.size(); i++) {
      Wr32(out, nd.first + 16 + 8 * i, n.langs[i]->language);
      // leaves.size() is the number of the entry about to be added, so the push has to follow this
      // line.
      Wr32(out, nd.first + 16 + 8 * i + 4, u32(leafAt + 16 * leaves.size()));
      leaves.push_back(n.langs[i]);
    }
  }
  out.insert(out.end(), strings.begin(), strings.end());
  for (size_t i = 0; i < leaves.size(); i++) {
    PadTo(out, 8);
    size_t entry = leafAt + 16 * i;
    // The address is taken after the padding and before the data is appended, when the size of out
    // is exactly where the data will start.
    Wr32(out, entry, rva + u32(out.size()));
    Wr32(out, entry + 4, u32(leaves[i]->data.size()));
    Wr32(out, entry + 8, leaves[i]->codePage);
    out.insert(out.end(), leaves[i]->data.begin(), leaves[i]->data.end());
  }
  PadTo(out, 8);
  return out;
}

// s is the section's data and rva the address of its first byte, which turns the addresses in data
// entries into offsets. Directories are walked with a stack, and each data entry becomes one item
// that carries the type and name met on the way down. Items read before an error stay in the list.
bool ResourceTree::Parse(const std::vector<u8>& s, u32 rva, std::string* error) {
  items.clear();
  size_t visited = 0;
  auto bad = [&]() {
    *error = "the program's resource directory is damaged";
    return false;
  };
  // Reads an entry's identifier: with the high bit clear a number of at most 0xFFFF, otherwise the
  // offset of a string with its length in front.
  auto readId = [&](u32 field, ResId* id) {
    if ((field & 0x80000000u) == 0) {
      id->named = false;
      id->id = u16(field);
      return field <= 0xFFFF;
    }
    size_t at = field & 0x7FFFFFFFu;
    if (at + 2 > s.size()) return false;
    size_t n = Rd16(s, at);
    if (at + 2 + 2 * n > s.size()) return false;
    id->named = true;
    id->name.clear();
    for (size_t i = 0; i < n; i++) id->name += char16_t(Rd16(s, at + 2 + 2 * i));
    return true;
  };
  // One directory level: entries of the types (0), names (1), languages (2).
  struct Frame {
    // type and name are filled in on the way down: a frame of level 1 knows its type, one of level
    // 2 both.
    size_t at;
    int level;
    ResId type, name;
  };
  std::vector<Frame> stack = {{0, 0, {}, {}}};
  while (!stack.empty()) {
    Frame f = stack.back();
    stack.pop_back();
    // Several entries may point to the same directory, so the number of directories visited is
    // limited as well as the depth.
    if (f.at + 16 > s.size() || ++visited > 100000) return bad();
    size_t count = size_t(Rd16(s, f.at + 12)) + Rd16(s, f.at + 14);
    if (f.at + 16 + 8 * count > s.size()) return bad();
    std::vector<Frame> children;
    for (size_t i = 0; i < count; i++) {
      u32 nameField = Rd32(s, f.at + 16 + 8 * i);
      u32 target = Rd32(s, f.at + 16 + 8 * i + 4);
      ResId id;
      if (!readId(nameField, &id)) return bad();
      bool isDir = (target & 0x80000000u) != 0;
      // The tree has exactly three levels: entries of types and names must lead to directories,
      // entries of languages to data. This also ends any loop of directories pointing back at each
      // other.
      if (isDir != (f.level < 2)) return bad();
      if (isDir) {
        Frame c = f;
        c.at = target & 0x7FFFFFFFu;
        c.level = f.level + 1;
        if (f.level == 0) c.type = id;
        else c.name = id;
        children.push_back(c);
        continue;
      }
      if (target + 16 > s.size()) return bad();
      u32 dataRva = Rd32(s, target), size = Rd32(s, target + 4);
      // The data has to lie inside this section; data before rva would make the subtraction wrap,
      // so that is tested first.
      if (dataRva < rva || u64(dataRva - rva) + size > s.size()) return bad();
      ResItem item;
      item.type = f.type;
      item.name = f.name;
      item.language = u16(id.id);
      item.codePage = Rd32(s, target + 8);
      item.data.assign(s.begin() + long(dataRva - rva), s.begin() + long(dataRva - rva + size));
      items.push_back(std::move(item));
    }
    // Depth first, in the directory's order.
    for (size_t i = children.size(); i-- > 0;) stack.push_back(children[i]);
  }
  return true;
}

// ---- The program ---------------------------------------------------------------------

bool PeImage::Load(const std::vector<u8>& bytes, std::string* error) {
  Layout l;
  if (!ReadLayout(bytes, &l, error)) return false;
  // A size other than zero means a signature is present, and it would no longer match after a
  // change.
  if (Rd32(bytes, l.Dir(kDirSecurity) + 4) != 0) {
    *error = "the program is signed: change its resources first, then sign it";
    return false;
  }
  bytes_ = bytes;
  resources_.items.clear();
  u32 rva = Rd32(bytes, l.Dir(kDirResource));
  // A program without resources is accepted: the tree starts empty, and Write adds a section for
  // it.
  if (rva == 0) return true;
  for (const Section& s : l.sections) {
    if (!s.Holds(rva)) continue;
    // Offsets in the tree count from the directory's start and Parse is given the section's start,
    // so the two must be the same place. Write also finds the section by this equality.
    if (rva != s.va) {
      *error = "the program's resources do not start their section";
      return false;
    }
    // Leaves out the file padding behind the section's contents: with a virtualSize of 0x1234 and
    // a rawSize of 0x1400, 0x1234 bytes are parsed.
    std::vector<u8> data(bytes.begin() + s.raw, bytes.begin() + s.raw + std::min(s.rawSize, std::max(s.virtualSize, 1u)));
    return resources_.Parse(data, s.va, error);
  }
  *error = "the program's resource directory lies in no section";
  return false;
}

// Builds the new program in a separate buffer, so an error leaves out untouched and the stored
// bytes stay usable for another call. The resource section is rebuilt where it is when the
// sections behind it can move; otherwise a new section is added after the last one, and the old
// one stays in the file unused by the directory.
bool PeImage::Write(std::vector<u8>* out, std::string* error) const {
  const std::vector<u8>& b = bytes_;
  Layout l;
  if (!ReadLayout(b, &l, error)) return false;
  u32 rsrcRva = Rd32(b, l.Dir(kDirResource));
  u32 relocRva = Rd32(b, l.Dir(kDirRelocations));
  int rsrc = -1;
  for (size_t i = 0; i < l.sections.size(); i++)
    if (rsrcRva != 0 && l.sections[i].va == rsrcRva) rsrc = int(i);

  // A section may move when only the relocation directory points into it.
  auto movable = [&](const Section& s) {
    // Code and data refer to other sections by fixed addresses, so a section may move only if the
    // directory entry is what locates it. Another directory pointing inside rules it out.
    if (relocRva != s.va) return false;
    for (u32 d = 0; d < l.directories && d < 16; d++) {
      if (d == kDirRelocations || d == kDirSecurity) continue;
      u32 v = Rd32(b, l.Dir(int(d)));
      if (v != 0 && s.Holds(v)) return false;
    }
    return true;
  };
  // The tail that is laid out anew: the resource section and what follows it.
  std::vector<size_t> tail;
  bool inPlace = rsrc >= 0;
  if (inPlace) {
    const Section& r = l.sections[size_t(rsrc)];
    for (size_t i = 0; i < l.sections.size(); i++) {
      const Section& s = l.sections[i];
      if (int(i) == rsrc) continue;
      bool after = s.va > r.va;
      // One section that cannot move, or one whose order in the file differs from its order in
      // memory, is enough to choose the added section instead.
      if (after && !movable(s)) inPlace = false;
      // The tail must also be last in the file.
      if (!after && s.rawSize != 0 && s.raw + s.rawSize > r.raw) inPlace = false;
      if (after && s.rawSize != 0 && s.raw < r.raw) inPlace = false;
      if (after) tail.push_back(i);
    }
    std::sort(tail.begin(), tail.end(), [&](size_t x, size_t y) { return l.sections[x].va < l.sections[y].va; });
  }
  // With an added section nothing moves, so the loop over the tail must find nothing to do.
  if (!inPlace) tail.clear();

  u32 rawEnd = RawEnd(l);
  u32 imageEnd = 0;
  // An empty section is counted as one byte, so that it still takes up a place of its own in the
  // image.
  for (const Section& s : l.sections) imageEnd = std::max(imageEnd, s.va + std::max(s.virtualSize, 1u));
  std::vector<u8> o;
  u32 va, raw;
  size_t headerAt;
  if (inPlace) {
    const Section& r = l.sections[size_t(rsrc)];
    va = r.va;
    raw = r.raw;
    headerAt = r.header;
    // Keeps everything in front of the resource section, headers included; that section and its
    // tail are appended anew.
    o.assign(b.begin(), b.begin() + raw);
  } else {
    headerAt = l.sectionTable + l.sections.size() * 40;
    u32 firstRaw = l.sizeOfHeaders;
    for (const Section& s : l.sections)
      if (s.rawSize != 0) firstRaw = std::min(firstRaw, s.raw);
    // The new header has to fit between the section table and the first section's data, and within
    // the size the headers declare.
    if (headerAt + 40 > firstRaw || headerAt + 40 > l.sizeOfHeaders) {
      *error = "the program has no room for another section header";
      return false;
    }
    va = AlignUp(imageEnd, l.sectionAlignment);
    raw = AlignUp(rawEnd, l.fileAlignment);
    o.assign(b.begin(), b.begin() + rawEnd);
    o.resize(raw, 0);
  }
  // The address has to be final by now, because Build writes it into the data entries.
  std::vector<u8> data = resources_.Build(va);
  u32 oldRawSize = rsrc >= 0 && inPlace ? l.sections[size_t(rsrc)].rawSize : 0;
  u32 rawSize = AlignUp(u32(data.size()), l.fileAlignment);
  o.insert(o.end(), data.begin(), data.end());
  // Fills the file part up to the alignment, while the header below records the unpadded length as
  // the size in memory.
  o.resize(raw + rawSize, 0);
  // The section header of the resources.
  if (!inPlace) {
    memset(&o[headerAt], 0, 40);
    memcpy(&o[headerAt], ".rsrc\0\0\0", 8);
    Wr32(o, headerAt + 36, kScnInitializedData | kScnMemRead);
    Wr16(o, l.pe + 6, u32(l.sections.size() + 1));
  }
  Wr32(o, headerAt + 8, u32(data.size()));
  Wr32(o, headerAt + 12, va);
  Wr32(o, headerAt + 16, rawSize);
  Wr32(o, headerAt + 20, raw);
  Wr32(o, l.Dir(kDirResource), va);
  Wr32(o, l.Dir(kDirResource) + 4, u32(data.size()));
  u32 nextVa = AlignUp(va + u32(data.size()), l.sectionAlignment);
  imageEnd = std::max(imageEnd, va + u32(data.size()));
  // The sections behind it move up or down, and the directories into them.
  for (size_t i : tail) {
    // s still holds the old position, which is needed to copy the data from b, since o was cut off
    // before it.
    const Section& s = l.sections[i];
    u32 newRaw = u32(o.size());
    if (s.rawSize != 0) {
      o.insert(o.end(), b.begin() + s.raw, b.begin() + s.raw + s.rawSize);
      o.resize(AlignUp(u32(o.size()), l.fileAlignment), 0);
    }
    for (u32 d = 0; d < l.directories && d < 16; d++) {
      if (d == kDirSecurity) continue;
      // The old value is read from b and not from o, so each address is shifted once. An entry of
      // 0x8000 in a section that moves from 0x8000 to 0x9000 becomes 0x9000.
      u32 v = Rd32(b, l.Dir(int(d)));
      if (v != 0 && s.Holds(v)) Wr32(o, l.Dir(int(d)), v - s.va + nextVa);
    }
    Wr32(o, s.header + 12, nextVa);
    // A section without file data gets offset 0 and takes no room in the file.
    Wr32(o, s.header + 20, s.rawSize != 0 ? newRaw : 0);
    imageEnd = nextVa + std::max(s.virtualSize, 1u);
    nextVa = AlignUp(imageEnd, l.sectionAlignment);
  }
  // imageEnd still contains the old positions, which would be too high if the resources shrank, so
  // it is worked out again from the new headers.
  if (inPlace) {
    imageEnd = 0;
    Layout n;
    if (!ReadLayout(o, &n, error)) return false;
    for (const Section& s : n.sections) imageEnd = std::max(imageEnd, s.va + std::max(s.virtualSize, 1u));
  }
  // The size of the image in the optional header, which has to be a multiple of the section
  // alignment.
  Wr32(o, l.opt + 56, AlignUp(imageEnd, l.sectionAlignment));
  u32 initialized = Rd32(o, l.opt + 8);
  // Corrects the total of initialized data by the difference alone. When the section shrinks, the
  // unsigned arithmetic still comes out right: 0x5000 + 0x200 - 0x600 is 0x4C00.
  Wr32(o, l.opt + 8, initialized + rawSize - oldRawSize);
  // What followed the sections (an archive, a translation block) stays behind them.
  o.insert(o.end(), b.begin() + rawEnd, b.end());
  // Comes last because the sum covers every byte of the file, the appended data as well.
  SetPeChecksum(&o);
  *out = std::move(o);
  return true;
}

// Adds up the file as 16-bit words, folds each carry back in, and adds the file's length. The four
// bytes of the checksum field are passed over, so the result does not depend on what they hold.
// For bytes that are not a usable program nothing is passed over.
u32 PeChecksum(const std::vector<u8>& file) {
  Layout l;
  std::string error;
  size_t field = ReadLayout(file, &l, &error) ? l.opt + 64 : size_t(-1);
  u64 sum = 0;
  for (size_t i = 0; i < file.size(); i += 2) {
    if (i == field || i == field + 2) continue;
    // A last single byte counts as the low half of a word whose high half is zero.
    u32 word = file[i] | (i + 1 < file.size() ? file[i + 1] << 8 : 0);
    sum += word;
    // Folding brings the carry back to the bottom: 0x1FFFE becomes 0xFFFE + 1 = 0xFFFF.
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return u32(sum) + u32(file.size());
}

// Changes nothing and returns false when the headers cannot be read. The old checksum need not be
// cleared first, since PeChecksum skips it.
bool SetPeChecksum(std::vector<u8>* file) {
  Layout l;
  std::string error;
  if (!ReadLayout(*file, &l, &error)) return false;
  Wr32(*file, l.opt + 64, PeChecksum(*file));
  return true;
}

// The same sum as PeChecksum, made from pieces of 1 MiB so that a large installer is not loaded
// whole. The two must stay in step, or a file would get a different checksum depending on the way
// it was written.
bool SetFileChecksum(const std::string& path, std::string* error) {
  FILE* f = fopen(path.c_str(), "r+b");
  if (f == nullptr) {
    *error = "cannot open " + path;
    return false;
  }
  std::vector<u8> head(4096);
  head.resize(fread(head.data(), 1, head.size(), f));
  Layout l;
  // head holds at most the first 4096 bytes, so the sections' data cannot be looked for; the
  // headers have to fit into that part.
  if (!ReadLayout(head, &l, error, false)) {
    fclose(f);
    return false;
  }
  size_t field = l.opt + 64;
  u64 sum = 0, length = 0;
  std::vector<u8> chunk(1 << 20);
  fseek(f, 0, SEEK_SET);
  for (;;) {
    size_t n = fread(chunk.data(), 1, chunk.size(), f);
    if (n == 0) break;
    // Pieces have an even length except the last, so words never straddle two.
    for (size_t i = 0; i < n; i += 2) {
      // The position in the whole file, not in the piece, is what tells the checksum field apart.
      u64 at = length + i;
      if (at == field || at == field + 2) continue;
      sum += chunk[i] | (i + 1 < n ? chunk[i + 1] << 8 : 0);
      sum = (sum & 0xFFFF) + (sum >> 16);
    }
    length += n;
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  u8 value[4];
  u32 checksum = u32(sum) + u32(length);
  for (int i = 0; i < 4; i++) value[i] = u8(checksum >> (8 * i));
  bool ok = fseek(f, long(field), SEEK_SET) == 0 && fwrite(value, 1, 4, f) == 4;
  // Buffered bytes may reach the disk only on closing, so an error here counts as a failed write.
  if (fclose(f) != 0) ok = false;
  if (!ok) *error = "cannot write " + path;
  return ok;
}

// ---- Icons and bitmaps -------------------------------------------------------------

namespace {

bool IsPng(const u8* p, size_t n) { return n >= 8 && memcmp(p, "\x89PNG\r\n\x1a\n", 8) == 0; }

// A replacement takes over the language of the item it replaces, so this has to be asked before
// that item is removed. Without one the answer is 0x409, US English.
u16 ItemLanguage(ResourceTree* tree, u16 type, u16 id) {
  ResItem* item = tree->Find(ResId::Number(type), ResId::Number(id));
  return item != nullptr ? item->language : 0x409;
}

}  // namespace

// Splits an icon file into one icon item for each image and a group item that lists them. The
// file's 16-byte entries end in a 4-byte offset, the group's 14-byte entries in a 2-byte id
// instead; the rest has the same order.
bool ReplaceIconGroup(ResourceTree* tree, u16 group, const std::vector<u8>& ico, std::string* error) {
  if (ico.size() < 6 || Rd16(ico, 0) != 0 || Rd16(ico, 2) != 1 || Rd16(ico, 4) == 0) {
    *error = "not an icon file (.ico)";
    return false;
  }
  size_t count = Rd16(ico, 4);
  if (6 + 16 * count > ico.size()) {
    *error = "the icon file is cut short";
    return false;
  }
  // Read before the old group is removed below, since its language would be lost with it.
  u16 language = ItemLanguage(tree, kResGroupIcon, group);
  // The icons of the old group go, unless another group uses them too.
  std::vector<u16> old;
  if (ResItem* g = tree->Find(ResId::Number(kResGroupIcon), ResId::Number(group))) {
    // The loop is bounded by the stored count and by the data's real size, so a group that is cut
    // short gives the ids it still holds.
    for (size_t i = 0; 6 + 14 * (i + 1) <= g->data.size() && i < Rd16(g->data, 4); i++) old.push_back(Rd16(g->data, 6 + 14 * i + 12));
  }
  tree->Remove(ResId::Number(kResGroupIcon), ResId::Number(group));
  for (u16 id : old) {
    bool shared = false;
    // The old group is already out of the tree, so any group found here that names the id is
    // another one.
    for (const ResItem& other : tree->items) {
      if (other.type.named || other.type.id != kResGroupIcon) continue;
      for (size_t i = 0; 6 + 14 * (i + 1) <= other.data.size() && i < Rd16(other.data, 4); i++)
        shared |= Rd16(other.data, 6 + 14 * i + 12) == id;
    }
    if (!shared) tree->Remove(ResId::Number(kResIcon), ResId::Number(id));
  }
  std::vector<u8> dir;
  Put16(dir, 0);
  Put16(dir, 1);
  Put16(dir, u32(count));
  for (size_t i = 0; i < count; i++) {
    size_t e = 6 + 16 * i;
    u32 size = Rd32(ico, e + 8), offset = Rd32(ico, e + 12);
    // 40 bytes is the size of the smallest bitmap header accepted here; the fields read from the
    // image below lie within it.
    if (size < 40 || u64(offset) + size > ico.size()) {
      *error = "image " + std::to_string(i + 1) + " of the icon file lies outside it";
      return false;
    }
    const u8* image = &ico[offset];
    u16 planes = Rd16(ico, e + 4), bits = Rd16(ico, e + 6);
    // Icon files may leave planes and bits at zero. A PNG image then gets 1 and 32, a bitmap the
    // values from its own header.
    if (IsPng(image, size)) {
      if (planes == 0) planes = 1;
      if (bits == 0) bits = 32;
    } else if (Rd32(ico, offset) >= 40) {
      if (planes == 0) planes = Rd16(ico, offset + 12);
      if (bits == 0) bits = Rd16(ico, offset + 14);
    } else {
      *error = "image " + std::to_string(i + 1) + " of the icon file is neither a bitmap nor a PNG image";
      return false;
    }
    // Searched again for each image, after the one before has been stored, so the ids differ; ids
    // freed by the old group are used again.
    u16 id = tree->FreeId(kResIcon, 1);
    tree->Set(ResId::Number(kResIcon), ResId::Number(id), language, std::vector<u8>(image, image + size));
    dir.insert(dir.end(), ico.begin() + long(e), ico.begin() + long(e) + 4);  // width, height, colours, reserved
    Put16(dir, planes);
    Put16(dir, bits);
    Put32(dir, size);
    Put16(dir, id);
  }
  tree->Set(ResId::Number(kResGroupIcon), ResId::Number(group), language, dir);
  return true;
}

// Stores a bitmap file as a resource, after working out from its header where the colour table
// ends. ItemLanguage is asked before Set takes the old item out, so its language is kept.
bool ReplaceBitmap(ResourceTree* tree, u16 id, const std::vector<u8>& bmp, std::string* error) {
  if (bmp.size() < 14 + 40 || bmp[0] != 'B' || bmp[1] != 'M') {
    *error = "not a bitmap file (.bmp)";
    return false;
  }
  u32 header = Rd32(bmp, 14), bitsAt = Rd32(bmp, 10);
  if (header < 40 || 14 + u64(header) > bmp.size() || bitsAt > bmp.size()) {
    *error = "the bitmap file's header is damaged";
    return false;
  }
  u16 bitCount = Rd16(bmp, 14 + 14);
  u32 compression = Rd32(bmp, 14 + 16), colorsUsed = Rd32(bmp, 14 + 32);
  // Zero means the full table for images of up to 8 bits: 8 bits give 256 colours, while 24 bits
  // give none.
  u32 colors = colorsUsed != 0 ? colorsUsed : bitCount <= 8 ? 1u << bitCount : 0;
  // With a 40-byte header the colour masks follow it as separate bytes, three masks in 12 or four
  // in 16; longer headers contain them.
  u32 masks = header == 40 && (compression == 3 || compression == 6) ? (compression == 3 ? 12 : 16) : 0;
  // For 256 colours this is 40 + 1024 = 1064, so with the 14 bytes of the file header the pixels
  // can start at 1078 at the earliest.
  u64 tables = u64(header) + masks + u64(colors) * 4;
  if (14 + tables > bitsAt) {
    *error = "the bitmap file's colour table overlaps its pixels";
    return false;
  }
  // The resource is the bitmap without its file header, the pixels right
  // after the colour table (where the loader looks for them).
  std::vector<u8> data(bmp.begin() + 14, bmp.begin() + long(14 + tables));
  // Starts at bitsAt, so a gap between colour table and pixels is dropped.
  data.insert(data.end(), bmp.begin() + bitsAt, bmp.end());
  tree->Set(ResId::Number(kResBitmap), ResId::Number(id), ItemLanguage(tree, kResBitmap, id), data);
  return true;
}

// ---- Version information ---------------------------------------------------------------

const char* const kVersionKeys[] = {"ProductName",     "ProductVersion", "FileVersion",      "FileDescription",
                                    "CompanyName",     "LegalCopyright", "OriginalFilename", "InternalName",
                                    "LegalTrademarks", "Comments",       nullptr};

// The spelling has to match exactly, capitals included; the list ends at its null pointer.
bool IsVersionKey(const std::string& key) {
  for (int i = 0; kVersionKeys[i] != nullptr; i++)
    if (key == kVersionKeys[i]) return true;
  return false;
}

// Reads up to four parts divided by points or commas and leaves missing ones at zero. Text after
// the number is ignored: "1,2,3 beta" gives high 0x00010002 and low 0x00030000.
bool ParseVersionNumber(const std::string& text, u32* high, u32* low) {
  u32 part[4] = {0, 0, 0, 0};
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') i++;
  if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
  for (int k = 0; k < 4; k++) {
    u32 v = 0;
    size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && v <= 0xFFFF) v = v * 10 + u32(text[i++] - '0');
    // The digit loop stops once v passes 0xFFFF, before it could overflow. No digit at all just
    // ends the number, so "2." is read as 2.0.0.0.
    if (i == start || v > 0xFFFF) {
      if (i == start) break;
      return false;
    }
    part[k] = v;
    if (i >= text.size() || (text[i] != '.' && text[i] != ',')) break;
    i++;
  }
  *high = (part[0] << 16) | part[1];
  *low = (part[2] << 16) | part[3];
  return true;
}

namespace {

// Looks at the first version item with number 1, whatever its language. False covers both a
// missing item and one that cannot be parsed, and root may then be partly filled.
bool LoadVersion(const ResourceTree& tree, VerNode* root) {
  for (const ResItem& i : tree.items) {
    if (i.type.named || i.type.id != kResVersion || i.name.named || i.name.id != 1) continue;
    return ParseVerNode(i.data, 0, i.data.size(), root, 0) && root->key == u"VS_VERSION_INFO";
  }
  return false;
}

}  // namespace

// The strings come from the first string table alone. fileVersion and productVersion are taken
// from the binary block and stay as the caller set them when that block is absent.
bool ReadVersion(const ResourceTree& tree, std::map<std::string, std::string>* values, std::string* fileVersion,
                 std::string* productVersion) {
  VerNode root;
  if (!LoadVersion(tree, &root)) return false;
  values->clear();
  if (VerNode* sfi = Child(root, u"StringFileInfo"))
    if (!sfi->children.empty())
      for (const VerNode& s : sfi->children[0].children) (*values)[WideToUtf8String(s.key)] = WideToUtf8String(NodeText(s));
  // The fixed block is 52 bytes long, with the file version at 8 and the product version at 16,
  // high word first in each pair.
  if (root.value.size() >= 52 && Rd32(root.value, 0) == kFixedSignature) {
    *fileVersion = VersionText(Rd32(root.value, 8), Rd32(root.value, 12));
    *productVersion = VersionText(Rd32(root.value, 16), Rd32(root.value, 20));
  }
  return true;
}

// Sets the numbers and strings of the version item and keeps its other nodes, such as an existing
// translation. Both version numbers are parsed before the tree is touched, so an error leaves it
// unchanged.
bool ReplaceVersion(ResourceTree* tree, const std::map<std::string, std::string>& given, std::string* error) {
  std::map<std::string, std::string> values = given;
  // Either version stands in for the other when just one is given, so from here on both are
  // present or neither is.
  if (values.count("FileVersion") != 0 && values.count("ProductVersion") == 0)
    values["ProductVersion"] = values["FileVersion"];
  if (values.count("ProductVersion") != 0 && values.count("FileVersion") == 0)
    values["FileVersion"] = values["ProductVersion"];
  u32 fileHigh = 0, fileLow = 0, productHigh = 0, productLow = 0;
  bool fileNumber = values.count("FileVersion") != 0, productNumber = values.count("ProductVersion") != 0;
  if (fileNumber && !ParseVersionNumber(values["FileVersion"], &fileHigh, &fileLow)) {
    *error = "FileVersion must begin with a number: " + values["FileVersion"];
    return false;
  }
  if (productNumber && !ParseVersionNumber(values["ProductVersion"], &productHigh, &productLow)) {
    *error = "ProductVersion must begin with a number: " + values["ProductVersion"];
    return false;
  }
  VerNode root;
  bool had = LoadVersion(*tree, &root);
  if (!had) {
    // A failed load may have left parts behind, so the node starts afresh.
    root = VerNode();
    root.key = u"VS_VERSION_INFO";
  }
  // An existing block with the right signature is kept with its flags and file type; otherwise a
  // new one is filled in.
  if (root.value.size() < 52 || Rd32(root.value, 0) != kFixedSignature) {
    root.value.assign(52, 0);
    Wr32(root.value, 0, kFixedSignature);
    Wr32(root.value, 4, 0x00010000);
    Wr32(root.value, 24, 0x3F);       // the flags mask
    Wr32(root.value, 32, 0x00040004); // VOS_NT_WINDOWS32
    Wr32(root.value, 36, 1);          // VFT_APP
  }
  root.type = 0;
  root.valueLength = 52;
  Wr32(root.value, 8, fileHigh);
  Wr32(root.value, 12, fileLow);
  Wr32(root.value, 16, productHigh);
  Wr32(root.value, 20, productLow);
  VerNode* sfi = Child(root, u"StringFileInfo");
  if (sfi == nullptr) {
    VerNode n;
    n.key = u"StringFileInfo";
    n.type = 1;
    root.children.insert(root.children.begin(), n);
    // Inserting may move the children, so the pointer is taken from the vector afterwards.
    sfi = &root.children[0];
  }
  if (sfi->children.empty()) {
    VerNode table;
    // Language 0409 and code page 04B0 in hexadecimal, the same pair that a new Translation value
    // gets below.
    table.key = u"040904b0";
    table.type = 1;
    sfi->children.push_back(table);
  }
  VerNode& table = sfi->children[0];
  // Old strings are not merged: a key that is not given disappears. An existing table keeps its
  // own language key.
  table.children.clear();
  // The strings are written in the order of kVersionKeys, and a key outside that list is left out.
  for (int i = 0; kVersionKeys[i] != nullptr; i++) {
    auto it = values.find(kVersionKeys[i]);
    if (it != values.end()) table.children.push_back(TextNode(Utf8To16(it->first), Utf8To16(it->second)));
  }
  if (Child(root, u"VarFileInfo") == nullptr) {
    VerNode var;
    var.key = u"Translation";
    Put16(var.value, 0x0409);
    Put16(var.value, 0x04B0);
    // The value is binary, so the length counts bytes: two words of two bytes.
    var.valueLength = 4;
    VerNode vfi;
    vfi.key = u"VarFileInfo";
    vfi.type = 1;
    vfi.children.push_back(var);
    // This may move root.children, so sfi and table must not be used after it.
    root.children.push_back(vfi);
  }
  u16 language = ItemLanguage(tree, kResVersion, 1);
  tree->Set(ResId::Number(kResVersion), ResId::Number(1), language, WriteVerNode(root));
  return true;
}
