// The resource rewriter of `vaz sfx`: programs assembled here byte by byte
// (section layouts of every kind, a resource directory written by hand), the
// rewritten program walked again by the test's own reader of the format.
#include "cli/pe_resources.h"

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

u16 R16(const std::vector<u8>& b, size_t at) { return u16(b[at] | (b[at + 1] << 8)); }
u32 R32(const std::vector<u8>& b, size_t at) { return u32(R16(b, at)) | (u32(R16(b, at + 2)) << 16); }
void W16(std::vector<u8>& b, size_t at, u32 v) {
  b[at] = u8(v);
  b[at + 1] = u8(v >> 8);
}
void W32(std::vector<u8>& b, size_t at, u32 v) {
  W16(b, at, v & 0xFFFF);
  W16(b, at + 2, v >> 16);
}

constexpr u32 kFileAlign = 0x200, kSectionAlign = 0x1000;

struct TestSection {
  const char* name;
  std::vector<u8> data;
  u32 characteristics;
  int directory;  // the data directory that points at its start, or -1
};

// A PE32 program: headers of 0x400 bytes, the sections one after another.
std::vector<u8> MakeProgram(const std::vector<TestSection>& sections, const std::vector<u8>& overlay = {}) {
  std::vector<u8> b(0x400, 0);
  b[0] = 'M';
  b[1] = 'Z';
  W32(b, 0x3C, 0x80);
  memcpy(&b[0x80], "PE\0\0", 4);
  W16(b, 0x84, 0x14C);
  W16(b, 0x86, u32(sections.size()));
  W16(b, 0x94, 224);
  size_t opt = 0x98;
  W16(b, opt, 0x10B);
  W32(b, opt + 32, kSectionAlign);
  W32(b, opt + 36, kFileAlign);
  W32(b, opt + 60, 0x400);
  W32(b, opt + 92, 16);
  u32 va = kSectionAlign;
  for (size_t i = 0; i < sections.size(); i++) {
    const TestSection& s = sections[i];
    size_t h = opt + 224 + 40 * i;
    memcpy(&b[h], s.name, strlen(s.name));
    u32 raw = u32(b.size());
    W32(b, h + 8, u32(s.data.size()));
    W32(b, h + 12, va);
    W32(b, h + 16, u32((s.data.size() + kFileAlign - 1) / kFileAlign * kFileAlign));
    W32(b, h + 20, raw);
    W32(b, h + 36, s.characteristics);
    if (s.directory >= 0) {
      W32(b, opt + 96 + 8 * size_t(s.directory), va);
      W32(b, opt + 96 + 8 * size_t(s.directory) + 4, u32(s.data.size()));
    }
    b.insert(b.end(), s.data.begin(), s.data.end());
    b.resize((b.size() + kFileAlign - 1) / kFileAlign * kFileAlign, 0);
    va += u32((s.data.size() + kSectionAlign - 1) / kSectionAlign * kSectionAlign);
  }
  W32(b, opt + 56, va);
  b.insert(b.end(), overlay.begin(), overlay.end());
  return b;
}

// A resource directory assembled by hand for a section at rva: type 10 with
// the named entry "ABOUT" and the numbered entry 7 (languages 0x409 and
// 0x407), and type 5 (dialogs) with the named entry "STARTDLG".
std::vector<u8> HandResources(u32 rva) {
  std::vector<u8> b(0x200, 0);
  auto dir = [&](size_t at, u16 named, u16 ids) {
    W16(b, at + 12, named);
    W16(b, at + 14, ids);
  };
  auto entry = [&](size_t at, u32 name, u32 target) {
    W32(b, at, name);
    W32(b, at + 4, target);
  };
  auto leaf = [&](size_t at, size_t data, u32 size) {
    W32(b, at, rva + u32(data));
    W32(b, at + 4, size);
  };
  auto name = [&](size_t at, const char* text) {
    W16(b, at, u32(strlen(text)));
    for (size_t i = 0; text[i] != 0; i++) W16(b, at + 2 + 2 * i, u8(text[i]));
  };
  dir(0x00, 0, 2);  // root: types 5 and 10
  entry(0x10, 5, 0x80000000u | 0x20);
  entry(0x18, 10, 0x80000000u | 0x38);
  dir(0x20, 1, 0);  // type 5: "STARTDLG"
  entry(0x30, 0x80000000u | 0x100, 0x80000000u | 0x58);
  dir(0x38, 1, 1);  // type 10: "ABOUT", 7
  entry(0x48, 0x80000000u | 0x120, 0x80000000u | 0x70);
  entry(0x50, 7, 0x80000000u | 0x88);
  dir(0x58, 0, 1);
  entry(0x68, 0x409, 0xA8);
  dir(0x70, 0, 1);
  entry(0x80, 0x409, 0xB8);
  dir(0x88, 0, 2);
  entry(0x98, 0x407, 0xC8);
  entry(0xA0, 0x409, 0xD8);
  leaf(0xA8, 0x140, 4);
  leaf(0xB8, 0x150, 3);
  leaf(0xC8, 0x160, 2);
  leaf(0xD8, 0x170, 5);
  name(0x100, "STARTDLG");
  name(0x120, "ABOUT");
  memcpy(&b[0x140], "DLG!", 4);
  memcpy(&b[0x150], "abc", 3);
  memcpy(&b[0x160], "de", 2);
  memcpy(&b[0x170], "en-US", 5);
  return b;
}

std::string Text(const std::vector<u8>& d) { return std::string(d.begin(), d.end()); }

// ---- An independent reader of the rewritten program ------------------------------

struct Read {
  struct Sec {
    std::string name;
    u32 vsize, va, rawSize, raw;
  };
  std::vector<Sec> sections;
  u32 dirRva[16], dirSize[16];
  u32 sizeOfImage, checksum, initialized;
};

Read ReadProgram(const std::vector<u8>& b) {
  Read r;
  size_t pe = R32(b, 0x3C), opt = pe + 24;
  r.sizeOfImage = R32(b, opt + 56);
  r.checksum = R32(b, opt + 64);
  r.initialized = R32(b, opt + 8);
  for (int i = 0; i < 16; i++) {
    r.dirRva[i] = R32(b, opt + 96 + 8 * size_t(i));
    r.dirSize[i] = R32(b, opt + 100 + 8 * size_t(i));
  }
  size_t table = opt + R16(b, pe + 20);
  for (size_t i = 0; i < R16(b, pe + 6); i++) {
    size_t h = table + 40 * i;
    Read::Sec s;
    s.name = std::string(reinterpret_cast<const char*>(&b[h]), strnlen(reinterpret_cast<const char*>(&b[h]), 8));
    s.vsize = R32(b, h + 8);
    s.va = R32(b, h + 12);
    s.rawSize = R32(b, h + 16);
    s.raw = R32(b, h + 20);
    r.sections.push_back(s);
  }
  return r;
}

// The sections tile the image and the file: aligned, in order, no overlap;
// the image size ends at the last one.
void ExpectSoundLayout(const Read& r, size_t fileSize) {
  u32 va = kSectionAlign, raw = 0x400, end = 0;
  for (const Read::Sec& s : r.sections) {
    EXPECT_EQ(s.va % kSectionAlign, 0u) << s.name;
    EXPECT_EQ(s.raw % kFileAlign, 0u) << s.name;
    EXPECT_EQ(s.rawSize % kFileAlign, 0u) << s.name;
    EXPECT_GE(s.va, va) << s.name;
    EXPECT_GE(s.raw, raw) << s.name;
    EXPECT_LE(s.raw + s.rawSize, fileSize) << s.name;
    va = s.va + std::max(s.vsize, s.rawSize);
    raw = s.raw + s.rawSize;
    end = std::max(end, s.va + s.vsize);
  }
  EXPECT_EQ(r.sizeOfImage, (end + kSectionAlign - 1) / kSectionAlign * kSectionAlign);
}

const Read::Sec* SectionAt(const Read& r, u32 rva) {
  for (const Read::Sec& s : r.sections)
    if (rva >= s.va && rva < s.va + s.vsize) return &s;
  return nullptr;
}

// The resource directory of the rewritten program, walked level by level:
// "type/name/language" -> data.
std::map<std::string, std::string> WalkResources(const std::vector<u8>& b, const Read& r) {
  std::map<std::string, std::string> out;
  const Read::Sec* s = SectionAt(r, r.dirRva[2]);
  if (s == nullptr) return out;
  size_t base = s->raw + (r.dirRva[2] - s->va);
  auto id = [&](u32 field) {
    if ((field & 0x80000000u) == 0) return std::to_string(field);
    size_t at = base + (field & 0x7FFFFFFF);
    std::string n;
    for (size_t i = 0; i < R16(b, at); i++) n += char(R16(b, at + 2 + 2 * i));
    return n;
  };
  std::function<void(size_t, std::string, int)> walk = [&](size_t dir, std::string path, int level) {
    size_t named = R16(b, base + dir + 12), count = named + R16(b, base + dir + 14);
    u32 lastId = 0;
    for (size_t i = 0; i < count; i++) {
      u32 name = R32(b, base + dir + 16 + 8 * i), target = R32(b, base + dir + 20 + 8 * i);
      // Named entries first, then numbers in ascending order.
      EXPECT_EQ((name & 0x80000000u) != 0, i < named) << path;
      if (i >= named) {
        EXPECT_TRUE(i == named || name > lastId) << path;
        lastId = name;
      }
      std::string p = path + (path.empty() ? "" : "/") + id(name);
      if (level < 2) {
        ASSERT_NE(target & 0x80000000u, 0u) << p;
        walk(target & 0x7FFFFFFF, p, level + 1);
        continue;
      }
      u32 rva = R32(b, base + target), size = R32(b, base + target + 4);
      EXPECT_EQ(rva % 4, 0u) << p;
      ASSERT_TRUE(rva >= s->va && rva + size <= s->va + s->vsize) << p;
      out[p] = std::string(b.begin() + long(s->raw + rva - s->va), b.begin() + long(s->raw + rva - s->va + size));
    }
  };
  walk(0, "", 0);
  return out;
}

constexpr u32 kCode = 0x60000020, kData = 0xC0000040, kReadData = 0x40000040, kRelocs = 0x42000040;

std::vector<u8> Filler(size_t n, u8 seed) {
  std::vector<u8> d(n);
  for (size_t i = 0; i < n; i++) d[i] = u8(seed + i * 7);
  return d;
}

TEST(PeResources, ParsesAHandWrittenDirectory) {
  std::vector<u8> program = MakeProgram({{".text", Filler(0x300, 1), kCode, -1},
                                         {".rsrc", HandResources(0x2000), kReadData, 2}});
  PeImage image;
  std::string error;
  ASSERT_TRUE(image.Load(program, &error)) << error;
  const std::vector<ResItem>& items = image.Resources().items;
  ASSERT_EQ(items.size(), 4u);
  EXPECT_TRUE(items[0].name.named);
  EXPECT_EQ(items[0].name.name, u"STARTDLG");
  EXPECT_EQ(Text(items[0].data), "DLG!");
  EXPECT_EQ(items[1].name.name, u"ABOUT");
  EXPECT_EQ(items[2].type.id, 10);
  EXPECT_EQ(items[2].name.id, 7);
  EXPECT_EQ(items[2].language, 0x407);
  EXPECT_EQ(Text(items[3].data), "en-US");
}

// Every layout the rewriter meets: resources last, followed by relocations
// only (which move), followed by data that cannot move (a new section), and
// no resources at all.
TEST(PeResources, RewritesEveryLayout) {
  const std::vector<u8> overlay = {'V', 'a', 'z', '!', 0x1A, 7, 0, 'a', 'r', 'c'};
  const std::vector<u8> relocs = Filler(0x240, 9);
  struct Case {
    const char* what;
    std::vector<TestSection> sections;
    size_t sectionsAfter;
  } cases[] = {
      {"resources last", {{".text", Filler(0x800, 1), kCode, -1}, {".rsrc", HandResources(0x2000), kReadData, 2}}, 2},
      {"relocations after the resources",
       {{".text", Filler(0x800, 1), kCode, -1}, {".rsrc", HandResources(0x2000), kReadData, 2},
        {".reloc", relocs, kRelocs, 5}},
       3},
      {"data after the resources",
       {{".text", Filler(0x800, 1), kCode, -1}, {".rsrc", HandResources(0x2000), kReadData, 2},
        {".data", Filler(0x100, 3), kData, -1}},
       4},
      {"no resources", {{".text", Filler(0x800, 1), kCode, -1}, {".reloc", relocs, kRelocs, 5}}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<u8> program = MakeProgram(c.sections, overlay);
    Read before = ReadProgram(program);
    PeImage image;
    std::string error;
    ASSERT_TRUE(image.Load(program, &error)) << error;
    // A large resource, so that the section must grow past its alignment.
    image.Resources().Set(ResId::Number(10), ResId::Number(99), 0x409, Filler(0x2345, 5));
    std::vector<u8> out;
    ASSERT_TRUE(image.Write(&out, &error)) << error;
    Read after = ReadProgram(out);
    ASSERT_EQ(after.sections.size(), c.sectionsAfter);
    ExpectSoundLayout(after, out.size());
    // The code stays where it was, byte for byte.
    EXPECT_EQ(after.sections[0].va, before.sections[0].va);
    EXPECT_TRUE(std::equal(program.begin() + 0x400, program.begin() + 0x400 + 0x800, out.begin() + 0x400));
    // What followed the sections follows them still.
    EXPECT_TRUE(std::equal(overlay.begin(), overlay.end(), out.end() - long(overlay.size())));
    // The resource directory points at the start of a section and reads back.
    const Read::Sec* rsrc = SectionAt(after, after.dirRva[2]);
    ASSERT_NE(rsrc, nullptr);
    EXPECT_EQ(rsrc->va, after.dirRva[2]);
    EXPECT_EQ(rsrc->vsize, after.dirSize[2]);
    std::map<std::string, std::string> res = WalkResources(out, after);
    EXPECT_EQ(res["10/99/1033"], Text(Filler(0x2345, 5)));
    if (std::string(c.what) != "no resources") {
      EXPECT_EQ(res["5/STARTDLG/1033"], "DLG!");
      EXPECT_EQ(res["10/7/1031"], "de");
    }
    // The relocations, moved or not, are where their directory says.
    if (before.dirRva[5] != 0) {
      const Read::Sec* reloc = SectionAt(after, after.dirRva[5]);
      ASSERT_NE(reloc, nullptr);
      EXPECT_EQ(reloc->name, ".reloc");
      EXPECT_TRUE(std::equal(relocs.begin(), relocs.end(), out.begin() + reloc->raw));
    }
    // A section that cannot move stays; the new resources come after it.
    if (std::string(c.what) == "data after the resources") {
      EXPECT_EQ(after.sections[2].va, before.sections[2].va);
      EXPECT_EQ(after.sections[3].name, ".rsrc");
      EXPECT_GT(after.dirRva[2], after.sections[2].va);
    }
    EXPECT_EQ(after.initialized - before.initialized,
              rsrc->rawSize - (std::string(c.what) == "resources last" ||
                                       std::string(c.what) == "relocations after the resources"
                                   ? before.sections[1].rawSize
                                   : 0));
    EXPECT_EQ(after.checksum, PeChecksum(out));
    // A second round through the rewriter keeps everything.
    PeImage again;
    ASSERT_TRUE(again.Load(out, &error)) << error;
    EXPECT_EQ(again.Resources().items.size(), image.Resources().items.size());
  }
}

TEST(PeResources, RefusesWhatItCannotRewrite) {
  std::vector<u8> program = MakeProgram({{".text", Filler(0x300, 1), kCode, -1},
                                         {".rsrc", HandResources(0x2000), kReadData, 2}});
  PeImage image;
  std::string error;
  std::vector<u8> signedProgram = program;
  W32(signedProgram, 0x98 + 96 + 8 * 4, u32(program.size()));
  W32(signedProgram, 0x98 + 96 + 8 * 4 + 4, 0x100);
  EXPECT_FALSE(image.Load(signedProgram, &error));
  EXPECT_NE(error.find("signed"), std::string::npos) << error;
  std::vector<u8> pe64 = program;
  W16(pe64, 0x98, 0x20B);
  EXPECT_FALSE(image.Load(pe64, &error));
  std::vector<u8> loop = program;
  W32(loop, 0x800 + 0x14, 0x80000000u);  // type 5 points back at the root
  EXPECT_FALSE(image.Load(loop, &error));
  EXPECT_FALSE(image.Load(std::vector<u8>(program.begin(), program.begin() + 0x500), &error));
  EXPECT_FALSE(image.Load({'M', 'Z'}, &error));
}

// An .ico file of the given images (already in resource form).
std::vector<u8> Ico(const std::vector<std::vector<u8>>& images, std::vector<int> sizes) {
  std::vector<u8> f(6 + 16 * images.size(), 0);
  W16(f, 2, 1);
  W16(f, 4, u32(images.size()));
  for (size_t i = 0; i < images.size(); i++) {
    f[6 + 16 * i] = u8(sizes[i]);
    f[7 + 16 * i] = u8(sizes[i]);
    W32(f, 6 + 16 * i + 8, u32(images[i].size()));
    W32(f, 6 + 16 * i + 12, u32(f.size()));
    f.insert(f.end(), images[i].begin(), images[i].end());
  }
  return f;
}

std::vector<u8> DibImage(int size, u16 bits, u8 fill) {
  std::vector<u8> d(40 + size_t(size) * size * bits / 8 * 2, fill);
  W32(d, 0, 40);
  W32(d, 4, u32(size));
  W32(d, 8, u32(size * 2));
  W16(d, 12, 1);
  W16(d, 14, bits);
  return d;
}

TEST(PeResources, IconGroupReplacedWithAllItsImages) {
  ResourceTree tree;
  // Group 100 with icons 1 and 2, group 200 sharing icon 2, icon 3 of nobody.
  std::vector<u8> group(6 + 14 * 2, 0);
  W16(group, 2, 1);
  W16(group, 4, 2);
  W16(group, 6 + 12, 1);
  W16(group, 6 + 14 + 12, 2);
  std::vector<u8> other(6 + 14, 0);
  W16(other, 2, 1);
  W16(other, 4, 1);
  W16(other, 6 + 12, 2);
  tree.Set(ResId::Number(kResGroupIcon), ResId::Number(100), 0x407, group);
  tree.Set(ResId::Number(kResGroupIcon), ResId::Number(200), 0x407, other);
  for (u16 id = 1; id <= 3; id++) tree.Set(ResId::Number(kResIcon), ResId::Number(id), 0x407, {u8(id)});
  std::vector<u8> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  png.resize(60, 0x55);
  std::vector<u8> small = DibImage(16, 32, 0x11), large = DibImage(32, 8, 0x22);
  std::string error;
  ASSERT_TRUE(ReplaceIconGroup(&tree, 100, Ico({small, large, png}, {16, 32, 0}), &error)) << error;
  // Icon 1 was only group 100's: gone; icon 2 is shared and icon 3 stays.
  const ResItem* g = tree.Find(ResId::Number(kResGroupIcon), ResId::Number(100));
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->language, 0x407);
  ASSERT_EQ(g->data.size(), 6u + 14 * 3);
  EXPECT_EQ(R16(g->data, 4), 3);
  std::vector<std::vector<u8>> images = {small, large, png};
  std::vector<u16> planes = {1, 1, 1}, bits = {32, 8, 32};
  std::vector<u16> ids;
  for (size_t i = 0; i < 3; i++) {
    size_t e = 6 + 14 * i;
    EXPECT_EQ(g->data[e], i == 0 ? 16 : i == 1 ? 32 : 0);
    EXPECT_EQ(R16(g->data, e + 4), planes[i]);
    EXPECT_EQ(R16(g->data, e + 6), bits[i]);
    EXPECT_EQ(R32(g->data, e + 8), images[i].size());
    u16 id = R16(g->data, e + 12);
    ids.push_back(id);
    ResItem* icon = tree.Find(ResId::Number(kResIcon), ResId::Number(id));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->data, images[i]);
  }
  // The free numbers are taken: 1, then 4 and 5.
  EXPECT_EQ(ids, (std::vector<u16>{1, 4, 5}));
  EXPECT_NE(tree.Find(ResId::Number(kResIcon), ResId::Number(2)), nullptr);
  EXPECT_EQ(tree.Find(ResId::Number(kResIcon), ResId::Number(2))->data, std::vector<u8>{2});
  EXPECT_NE(tree.Find(ResId::Number(kResIcon), ResId::Number(3)), nullptr);
  // Files that are not icons.
  EXPECT_FALSE(ReplaceIconGroup(&tree, 100, {0, 0, 2, 0, 1, 0}, &error));
  std::vector<u8> cut = Ico({small}, {16});
  cut.resize(cut.size() - 10);
  EXPECT_FALSE(ReplaceIconGroup(&tree, 100, cut, &error));
}

TEST(PeResources, BitmapWithoutItsFileHeader) {
  // An 8-bit bitmap with a gap between its colour table and its pixels.
  std::vector<u8> bmp(14 + 40 + 256 * 4 + 16, 0);
  bmp[0] = 'B';
  bmp[1] = 'M';
  W32(bmp, 14, 40);
  W32(bmp, 18, 4);
  W32(bmp, 22, 2);
  W16(bmp, 26, 1);
  W16(bmp, 28, 8);
  for (size_t i = 0; i < 256 * 4; i++) bmp[54 + i] = u8(i);
  std::vector<u8> pixels = {1, 2, 3, 4, 5, 6, 7, 8};
  W32(bmp, 10, u32(bmp.size()));
  bmp.insert(bmp.end(), pixels.begin(), pixels.end());
  ResourceTree tree;
  std::string error;
  ASSERT_TRUE(ReplaceBitmap(&tree, 101, bmp, &error)) << error;
  const ResItem* b = tree.Find(ResId::Number(kResBitmap), ResId::Number(101));
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->data.size(), 40u + 1024 + 8);
  EXPECT_TRUE(std::equal(bmp.begin() + 14, bmp.begin() + 14 + 40 + 1024, b->data.begin()));
  EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), b->data.end() - 8));
  EXPECT_FALSE(ReplaceBitmap(&tree, 101, {'B', 'M', 0, 0}, &error));
  std::vector<u8> overlap = bmp;
  W32(overlap, 10, 54);  // pixels inside the colour table
  EXPECT_FALSE(ReplaceBitmap(&tree, 101, overlap, &error));
}

TEST(PeResources, VersionInformationLaidOutAsWindowsReadsIt) {
  ResourceTree tree;
  std::string error;
  ASSERT_TRUE(ReplaceVersion(&tree, {{"ProductName", "Acme Notes"}, {"FileVersion", "2.1.0.5"},
                                     {"LegalCopyright", "\xC2\xA9 2026 Acme"}},
                             &error))
      << error;
  const ResItem* v = tree.Find(ResId::Number(kResVersion), ResId::Number(1));
  ASSERT_NE(v, nullptr);
  const std::vector<u8>& d = v->data;
  // VS_VERSION_INFO: its length, the fixed part's length, binary; the key,
  // then the fixed part on a 32-bit boundary.
  EXPECT_EQ(R16(d, 0), d.size());
  EXPECT_EQ(R16(d, 2), 52);
  EXPECT_EQ(R16(d, 4), 0);
  std::u16string key;
  for (size_t i = 6; R16(d, i) != 0; i += 2) key += char16_t(R16(d, i));
  EXPECT_EQ(key, u"VS_VERSION_INFO");
  EXPECT_EQ(R32(d, 40), 0xFEEF04BDu);
  EXPECT_EQ(R32(d, 48), 0x00020001u);  // 2.1
  EXPECT_EQ(R32(d, 52), 0x00000005u);  // .0.5
  EXPECT_EQ(R32(d, 56), 0x00020001u);  // the product version follows the file version
  // StringFileInfo right after the fixed part.
  EXPECT_EQ(R16(d, 92 + 4), 1);
  std::u16string sfi;
  for (size_t i = 92 + 6; R16(d, i) != 0; i += 2) sfi += char16_t(R16(d, i));
  EXPECT_EQ(sfi, u"StringFileInfo");
  std::map<std::string, std::string> values;
  std::string fileVersion, productVersion;
  ASSERT_TRUE(ReadVersion(tree, &values, &fileVersion, &productVersion));
  EXPECT_EQ(values.size(), 4u);
  EXPECT_EQ(values["ProductName"], "Acme Notes");
  EXPECT_EQ(values["ProductVersion"], "2.1.0.5");
  EXPECT_EQ(values["LegalCopyright"], "\xC2\xA9 2026 Acme");
  EXPECT_EQ(fileVersion, "2.1.0.5");
  EXPECT_EQ(productVersion, "2.1.0.5");
  // A second replacement keeps the table's key and language but only its own strings.
  ASSERT_TRUE(ReplaceVersion(&tree, {{"ProductVersion", "3.0 beta"}}, &error));
  ASSERT_TRUE(ReadVersion(tree, &values, &fileVersion, &productVersion));
  EXPECT_EQ(values.size(), 2u);
  EXPECT_EQ(values["FileVersion"], "3.0 beta");
  EXPECT_EQ(fileVersion, "3.0.0.0");
  EXPECT_FALSE(ReplaceVersion(&tree, {{"FileVersion", "beta"}}, &error));
}

TEST(PeResources, VersionNumbers) {
  struct {
    const char* text;
    bool ok;
    u32 high, low;
  } cases[] = {
      {"2.1.0.5", true, 0x00020001, 0x00000005}, {"2,1", true, 0x00020001, 0}, {"3.0 beta", true, 0x00030000, 0},
      {"10", true, 0x000A0000, 0},               {"65535.1.2.3.4", true, 0xFFFF0001, 0x00020003},
      {"65536", false, 0, 0},                    {"v2", false, 0, 0},          {"", false, 0, 0},
  };
  for (const auto& c : cases) {
    u32 high = 0, low = 0;
    EXPECT_EQ(ParseVersionNumber(c.text, &high, &low), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(high, c.high) << c.text;
    EXPECT_EQ(low, c.low) << c.text;
  }
}

TEST(PeResources, ChecksumOfTheWholeFile) {
  std::vector<u8> program = MakeProgram({{".text", Filler(0x300, 1), kCode, -1}}, {1, 2, 3});
  u32 sum = PeChecksum(program);
  // The field itself does not count; every other byte does, the odd last one too.
  W32(program, 0x98 + 64, 0x12345678);
  EXPECT_EQ(PeChecksum(program), sum);
  program.back() ^= 1;
  EXPECT_NE(PeChecksum(program), sum);
  // A hand-computed case: 16-bit words summed with the carries folded in,
  // plus the length.
  std::vector<u8> tiny = MakeProgram({});
  u64 words = 0;
  for (size_t i = 0; i < tiny.size(); i += 2)
    if (i != 0x98 + 64 && i != 0x98 + 66) words += R16(tiny, i);
  while (words >> 16) words = (words & 0xFFFF) + (words >> 16);
  EXPECT_EQ(PeChecksum(tiny), u32(words) + u32(tiny.size()));
}

}  // namespace
