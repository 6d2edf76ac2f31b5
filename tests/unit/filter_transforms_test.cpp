/*
 * Checks that data changed by the filter planner decodes back to the same bytes, and that filters
 * are chosen for tables, images, audio and code but not for random data. PlanFilters turns a
 * generated or real buffer into changed data and an ordered list of records; Decode plays the
 * unpacker's part and runs each record through a FilterVm. The entry position given to the planner
 * must be given to Decode too, because the call filters turn relative addresses into positions
 * within the entry. The tests share the global gRecogniseStandardFilters, which Decode changes and
 * sets back.
 */
#include "pack/filter_transforms.h"

#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#ifndef _WIN32
#include <dirent.h>
#include <sys/stat.h>
#endif

#include "pack/filter_programs.h"
#include "unpack/filter_vm.h"

namespace {

// What the decoder delivers: the bytes outside the blocks as they are, each
// block through its filter (natively, or interpreted).
std::vector<u8> Decode(const FilteredData& f, u64 entryPos, bool interpret = false) {
  FilterVm vm;
  // With recognition off, the filters run as programs in the interpreter instead of natively. The
  // checks below are EXPECT, which carry on after a failure, so the reset at the end is still
  // reached.
  gRecogniseStandardFilters = !interpret;
  std::vector<u8> out;
  // src is the first byte of f.data not yet delivered. Records must come in ascending order
  // without overlap, otherwise the copy of the gap before a block would run backwards.
  size_t src = 0;
  for (const FilterRecordPlan& p : f.blocks) {
    EXPECT_GE(p.blockStart, src);
    // This relies on the order of the enum: types up to kFilterItaniumBranch have one size limit,
    // later types the other.
    EXPECT_LE(p.blockLength, p.type <= kFilterItaniumBranch ? kMaxInPlaceBlock : kMaxCopyBlock);
    // blockStart counts in the filtered data, outputStart in the decoded output. The two drift
    // apart after a block whose length changes in decoding, as with case restoring, so the
    // expected start is the output so far plus the plain gap.
    EXPECT_EQ(p.outputStart, out.size() + (p.blockStart - src));
    out.insert(out.end(), f.data.begin() + src, f.data.begin() + p.blockStart);
    std::vector<u8> r = RunFilterRecord(vm, p, f.data, entryPos);
    EXPECT_EQ(r.size(), p.outputLength);
    out.insert(out.end(), r.begin(), r.end());
    src = p.blockStart + p.blockLength;
  }
  out.insert(out.end(), f.data.begin() + src, f.data.end());
  gRecogniseStandardFilters = true;
  return out;
}

bool HasFilter(const FilteredData& f, StandardFilterType type) {
  for (const FilterRecordPlan& p : f.blocks)
    if (p.type == type) return true;
  return false;
}

// ---- Generated data ---------------------------------------------------------------

std::vector<u8> Table(size_t records, u32 width) {
  // The fixed seed gives the same table on each run. The width may be at most 16, the size of rec;
  // width 7 cuts the last field to its low byte. Record 1 then holds 1003 as EB 03 00 00, a 0, a
  // value from 40 to 42, and 27, the low byte of 20007.
  std::mt19937 rng(31);
  std::vector<u8> d;
  for (size_t i = 0; i < records; i++) {
    u8 rec[16] = {0};
    PutLe32(rec, u32(1000 + i * 3));
    rec[4] = u8(i / 50);
    rec[5] = u8(40 + rng() % 3);
    PutLe16(rec + 6, u16(20000 + (i % 200) * 7));
    d.insert(d.end(), rec, rec + width);
  }
  return d;
}

// Smooth shapes with a little noise, different from line to line.
std::vector<u8> Image(u32 width, u32 height) {
  std::mt19937 rng(32);
  std::vector<u8> d;
  for (u32 y = 0; y < height; y++)
    for (u32 x = 0; x < width; x++) {
      // v stays within -110 to 110, and the scales below keep each colour inside a byte at 300 by
      // 200; the first colour reaches at most 128 + 110 + 3 = 241. A much larger image could push
      // the terms in x and y past 255, where the conversion from double is undefined.
      const double v = 60 * sin(x * 0.05 + y * 0.03) + 50 * cos(y * 0.045 - x * 0.02);
      d.push_back(u8(128 + v + rng() % 4));
      d.push_back(u8(110 + v * 0.8 + y * 0.1 + rng() % 4));
      d.push_back(u8(90 + v * 0.6 + x * 0.2 + rng() % 4));
    }
  return d;
}

std::vector<u8> Audio(size_t frames) {
  std::vector<u8> d;
  for (size_t i = 0; i < frames; i++) {
    // The peaks are 9000 + 3000 = 12000 here and 7000 on the right, so both fit 16 bits. A frame
    // is 4 bytes, left sample first.
    const i16 left = i16(9000 * sin(double(i) * 0.031) + 3000 * sin(double(i) * 0.11));
    const i16 right = i16(7000 * sin(double(i) * 0.017 + 1));
    u8 b[4];
    PutLe16(b, u16(left));
    PutLe16(b + 2, u16(right));
    d.insert(d.end(), b, b + 4);
  }
  return d;
}

TEST(FilterTransforms, TablesImagesAudioRoundTrip) {
  const std::vector<u8> table = Table(30000, 7);
  EXPECT_EQ(DetectRecordWidth(table.data(), table.size()), 7u);
  FilteredData f = PlanFilters(table.data(), table.size(), 0);
  EXPECT_FALSE(f.blocks.empty());
  EXPECT_EQ(Decode(f, 0), table);

  const std::vector<u8> image = Image(300, 200);
  // 300 pixels of 3 bytes make a line of 900 bytes.
  EXPECT_EQ(DetectLineBytes(image.data(), image.size()), 900u);
  f = PlanFilters(image.data(), image.size(), 0);
  EXPECT_FALSE(f.blocks.empty());
  EXPECT_EQ(Decode(f, 0), image);
  // Forced with the known line width, at every phase of the colours.
  for (u32 colour = 0; colour < 3; colour++) {
    FilterOptions o;
    o.detect = false;
    o.force = kFilterRgbPredict;
    o.lineBytes = 900;
    o.colourPos = colour;
    // Starting one byte in puts the data out of step with the pixels. The round trip must hold for
    // each claimed colour phase, since a wrong one may only spoil the prediction.
    f = PlanFilters(image.data() + 1, image.size() - 1, 0, o);
    ASSERT_TRUE(HasFilter(f, kFilterRgbPredict));
    EXPECT_EQ(Decode(f, 0), std::vector<u8>(image.begin() + 1, image.end()));
  }

  const std::vector<u8> audio = Audio(60000);
  f = PlanFilters(audio.data(), audio.size(), 0);
  EXPECT_FALSE(f.blocks.empty());
  EXPECT_EQ(Decode(f, 0), audio);
  // The same plan has to give the same bytes when its filters are interpreted, which holds the
  // native filters and their programs to one result.
  EXPECT_EQ(Decode(f, 0, true), audio);
}

TEST(FilterTransforms, RandomDataStaysPlain) {
  std::mt19937 rng(33);
  std::vector<u8> d(200000);
  for (u8& b : d) b = u8(rng());
  FilteredData f = PlanFilters(d.data(), d.size(), 0);
  EXPECT_TRUE(f.blocks.empty());
  EXPECT_EQ(f.data, d);
  EXPECT_EQ(DetectExecutable(d.data(), d.size()), kFilterNone);
  // Random bytes can look like calls by chance, so this is a bound and not a test for zero.
  EXPECT_LT(CallDensity(d.data(), d.size(), 0, u32(d.size()), true), 0.5);
  EXPECT_EQ(DetectLineBytes(d.data(), d.size()), 0u);
  EXPECT_EQ(DetectRecordWidth(d.data(), d.size()), 0u);
  // Tiny inputs, forced or not.
  for (size_t n : {0, 1, 4, 5, 21, 22, 63, 64, 300}) {
    for (int type = 0; type <= 7; type++) {
      FilterOptions o;
      // Type 0 runs with detection on. Types 1 to 7 turn it off and force one filter on input that
      // may be too short for it; only the round trip is asked for, so the planner is free to make
      // no block.
      o.detect = type == 0;
      o.force = StandardFilterType(type);
      o.lineBytes = 3;
      FilteredData t = PlanFilters(d.data(), n, 0, o);
      EXPECT_EQ(Decode(t, 0), std::vector<u8>(d.begin(), d.begin() + n)) << n << " " << type;
    }
  }
}

TEST(FilterTransforms, CasedText) {
  std::mt19937 rng(34);
  std::string text;
  const char* kWords[] = {"The ", "Quick ", "brown ", "Fox ", "jumps ", "over ", "the ", "Lazy ", "dog.\n"};
  for (int i = 0; i < 20000; i++) text += kWords[rng() % 9];
  const std::vector<u8> d(text.begin(), text.end());
  EXPECT_TRUE(LooksLikeCasedText(d.data(), d.size()));
  FilterOptions o;
  o.allowCase = true;
  FilteredData f = PlanFilters(d.data(), d.size(), 0, o);
  ASSERT_TRUE(HasFilter(f, kFilterCaseRestore));
  // Each capital gains an escape byte, so "The " grows from 4 bytes to 5.
  EXPECT_GT(f.data.size(), d.size());
  EXPECT_EQ(Decode(f, 0), d);
  EXPECT_TRUE(PlanFilters(d.data(), d.size(), 0).blocks.empty());  // not without permission
  // Escapes: a capital, the escape byte itself.
  EXPECT_EQ(CaseEncode(reinterpret_cast<const u8*>("aB\x02"), 3), (std::vector<u8>{'a', 2, 'b', 2, 2}));
}

TEST(FilterTransforms, ExecutableHeaders) {
  std::vector<u8> pe(0x200, 0);
  pe[0] = 'M';
  pe[1] = 'Z';
  // A minimal PE image: the word at 0x3C gives the offset of the signature, and the machine field
  // follows the signature's four bytes at 0x84. 0x14C is x86, 0x200 is Itanium.
  PutLe32(&pe[0x3C], 0x80);
  memcpy(&pe[0x80], "PE\0\0", 4);
  PutLe16(&pe[0x84], 0x14C);
  EXPECT_NE(DetectExecutable(pe.data(), pe.size()), kFilterNone);
  EXPECT_NE(DetectExecutable(pe.data(), pe.size()), kFilterItaniumBranch);
  PutLe16(&pe[0x84], 0x200);
  EXPECT_EQ(DetectExecutable(pe.data(), pe.size()), kFilterItaniumBranch);
  // The offset is also close to the 32-bit limit: 0xFFFFFFF0 + 0x18 wraps to 8, so a bounds check
  // done in 32 bits would accept it.
  PutLe32(&pe[0x3C], 0xFFFFFFF0);  // header offset beyond the data
  EXPECT_EQ(DetectExecutable(pe.data(), pe.size()), kFilterNone);

  std::vector<u8> elf(0x100, 0);
  // The literal is split because the hex escape would otherwise take the E of ELF as a further
  // digit.
  memcpy(elf.data(), "\x7F" "ELF\x02\x01", 6);
  // Offset 18 holds the ELF machine number: 62 is x86-64, 50 is Itanium.
  PutLe16(&elf[18], 62);
  EXPECT_NE(DetectExecutable(elf.data(), elf.size()), kFilterNone);
  PutLe16(&elf[18], 50);
  EXPECT_EQ(DetectExecutable(elf.data(), elf.size()), kFilterItaniumBranch);
  PutLe16(&elf[18], 40);  // ARM
  EXPECT_EQ(DetectExecutable(elf.data(), elf.size()), kFilterNone);
}

// In a detected x86 program only the chunks that look like code (calls dense
// enough) are filtered; data between them is left as it is.
TEST(FilterTransforms, ProgramFiltersOnlyItsCode) {
  constexpr size_t kPart = 0x10000;
  std::vector<u8> program(3 * kPart);
  for (size_t i = 0; i < program.size(); i++) program[i] = u8(i * 31);
  for (size_t part : {size_t(0), 2 * kPart}) {
    for (size_t i = part; i + 5 <= part + kPart; i += 11) {
      program[i] = 0xE8;
      // The operand is a target minus i, so adding its own position i + 1 gives 0x1001 + i %
      // 0x3000. At i = 11 the operand 0x1000 becomes 0x100C. Negative distances wrap to their low
      // 32 bits.
      PutLe32(&program[i + 1], u32(0x1000 + i % 0x3000 - i));
    }
  }
  const char text[] = "data, tables and resources between the code ";
  // Plain ASCII holds no 0xE8 byte, so this part has no calls at all. The - 1 leaves out the
  // terminating zero.
  for (size_t i = kPart; i < 2 * kPart; i++) program[i] = u8(text[i % (sizeof text - 1)]);
  // The header overwrites only the first call; offset 18 lies in the filler between the calls at
  // 11 and 22, so the first part stays dense in calls.
  memcpy(program.data(), "\x7F" "ELF\x02\x01", 6);
  PutLe16(&program[18], 62);
  ASSERT_EQ(DetectExecutable(program.data(), program.size()), kFilterX86Call);
  const FilteredData f = PlanFilters(program.data(), program.size(), 0);
  size_t covered = 0;
  for (const FilterRecordPlan& b : f.blocks) {
    EXPECT_EQ(b.type, kFilterX86Call);
    const size_t end = size_t(b.outputStart) + b.outputLength;
    EXPECT_TRUE(end <= kPart || b.outputStart >= 2 * kPart) << b.outputStart << " " << b.outputLength;
    covered += b.outputLength;
  }
  // The blocks lie outside the middle part and Decode checks that they do not overlap, so this sum
  // means both code parts are covered in full.
  EXPECT_EQ(covered, 2 * kPart);
  EXPECT_EQ(Decode(f, 0), program);
}

TEST(FilterTransforms, AddressesWithoutAStoredForm) {
  // Beyond 2 GiB into the entry some relative addresses (0 among them) have
  // no form the filter converts back: the block stays unfiltered.
  std::vector<u8> block = {0xE8, 0, 0, 0, 0, 0x90, 0x90, 0x90, 0x90, 0x90};
  EXPECT_FALSE(X86Encode(block.data(), u32(block.size()), 0xC0000000u, false));
  // X86Encode works in the block itself, so the bytes are set afresh before the next call.
  block = {0xE8, 0, 0, 0, 0, 0x90, 0x90, 0x90, 0x90, 0x90};
  EXPECT_TRUE(X86Encode(block.data(), u32(block.size()), 0x1000, false));
  // The operand sits at offset 1, so the stored address is 0 + 0x1000 + 1.
  EXPECT_EQ(GetLe32(&block[1]), 0x1001u);

  std::vector<u8> code(50000);
  for (size_t i = 0; i < code.size(); i++) code[i] = u8(i * 31);
  for (size_t i = 0; i + 5 <= code.size(); i += 11) {
    code[i] = 0xE8;
    // Every third call gets the relative address 0, which may have no stored form. The others
    // share one target: 100 - i plus the operand position i + 1 is 101 at entry position 0.
    PutLe32(&code[i + 1], u32(i % 3 == 0 ? 0 : 100 - i));
  }
  FilterOptions o;
  o.detect = false;
  o.force = kFilterX86Call;
  // The second position crosses 0xC0000000 after 16 bytes. The third is above 32 bits and crosses
  // a multiple of 4 GiB after 0x1000 bytes, where the low half wraps to 0.
  for (u64 pos : {u64(0), u64(0xBFFFFFF0), u64(0x2FFFFF000ull)}) {
    FilteredData f = PlanFilters(code.data(), code.size(), pos, o);
    EXPECT_EQ(Decode(f, pos), code) << pos;
  }
}

TEST(FilterTransforms, MeasureGainWithACallerCompressor) {
  const std::vector<u8> table = Table(5000, 7);
  const std::string path = testing::TempDir() + "vaz_filter_gain.bin";
  FILE* file = fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  fwrite(table.data(), 1, table.size(), file);
  fclose(file);
  // A stand-in compressor: the order-0 size plus a cost per record.
  FilterCompressFn compress = [](const u8* data, size_t size, const std::vector<FilterRecordPlan>& plans,
                                 void*) -> size_t {
    // The entropy is in bits per byte, hence the division by 8. At 40 bytes a record, filtering
    // wins only if it saves more than its records cost.
    return size_t(ByteEntropy(data, size) * double(size) / 8) + 40 * plans.size();
  };
  std::vector<FilterGain> gains = MeasureFilterGain({path, path + ".missing"}, compress, nullptr);
  // The file is removed before the checks, since a failing ASSERT leaves the test at once. The
  // missing path must add no entry to the result.
  remove(path.c_str());
  ASSERT_EQ(gains.size(), 1u);
  EXPECT_EQ(gains[0].originalSize, table.size());
  EXPECT_GT(gains[0].filterBlocks, 0u);
  EXPECT_LT(gains[0].filteredCompressed, gains[0].plainCompressed);
}

// ---- Executables of this machine ------------------------------------------------

#ifndef _WIN32

std::vector<std::string> ListFiles(const std::string& dir, const std::vector<std::string>& suffixes, size_t limit) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      // An empty suffix list matches every name. Otherwise the suffix may end the name or be
      // followed by a dot, so ".so" takes libz.so and libz.so.1.
      bool match = suffixes.empty();
      for (const std::string& s : suffixes)
        match |= name.size() > s.size() && (name.compare(name.size() - s.size(), s.size(), s) == 0 ||
                                             name.find(s + ".") != std::string::npos);
      if (match) names.push_back(name);
    }
    closedir(d);
  }
  // readdir returns names in no fixed order; sorting makes the limit pick the same files on each
  // run.
  std::sort(names.begin(), names.end());
  std::vector<std::string> out;
  for (const std::string& n : names) {
    struct stat st;
    const std::string path = dir + "/" + n;
    // stat follows links, so a link to a regular file is accepted.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (st.st_size < 32 * 1024 || st.st_size > 3 * 1024 * 1024) continue;
    out.push_back(path);
    if (out.size() >= limit) break;
  }
  return out;
}

std::vector<u8> ReadFile(const std::string& path) {
  std::vector<u8> data;
  FILE* f = fopen(path.c_str(), "rb");
  // A file that cannot be opened gives an empty vector, which the caller skips.
  if (f == nullptr) return data;
  u8 buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
  fclose(f);
  return data;
}

TEST(FilterTransforms, ExecutablesOfThisMachineRoundTrip) {
  std::vector<std::string> files = ListFiles("/usr/bin", {}, 3);
  for (const std::string& f : ListFiles("/usr/lib/x86_64-linux-gnu", {".so"}, 2)) files.push_back(f);
  for (const std::string& f : ListFiles("/usr/lib/i386-linux-gnu/wine/i386-windows", {".exe", ".dll"}, 3))
    files.push_back(f);
  for (const std::string& f : ListFiles("/usr/i686-w64-mingw32/lib", {".dll"}, 1)) files.push_back(f);
  size_t executables = 0, filtered = 0, interpreted = 0;
  for (const std::string& path : files) {
    const std::vector<u8> data = ReadFile(path);
    if (data.empty()) continue;
    const StandardFilterType exe = DetectExecutable(data.data(), data.size());
    // Scripts and programs for other processors drop out here, as the choice goes by content and
    // not by name.
    if (exe != kFilterX86Call && exe != kFilterX86CallJump) continue;
    executables++;
    for (u64 pos : {u64(0), u64(0x10000000)}) {
      // Only the first two executables are also tried at the second position.
      if (pos != 0 && executables > 2) break;
      FilteredData f = PlanFilters(data.data(), data.size(), pos);
      // A program without code dense in calls (resources only, say) may stay
      // unfiltered.
      if (pos == 0 && !f.blocks.empty()) filtered++;
      if (!f.blocks.empty()) {
        EXPECT_NE(f.data, data) << path;
      }
      ASSERT_EQ(Decode(f, pos), data) << path << " at " << pos;
      if (pos == 0 && interpreted < 2) {
        interpreted++;
        ASSERT_EQ(Decode(f, pos, true), data) << path << " interpreted";
      }
    }
    // Without the header the call density still finds the code.
    const size_t skip = data.size() / 4;
    FilteredData body = PlanFilters(data.data() + skip, data.size() - skip, skip);
    EXPECT_EQ(Decode(body, skip), std::vector<u8>(data.begin() + skip, data.end())) << path;
  }
  // The test needs at least three x86 programs in the folders above, and half of them must get a
  // block at position 0.
  EXPECT_GE(executables, 3u);
  EXPECT_GE(filtered * 2, executables);
}

#endif

}  // namespace
