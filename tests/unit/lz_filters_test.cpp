// Filters on the writing side: filter records as the decoder parses them, and
// round trips of filtered entries through the real decoder, with the standard
// filters recognised (run natively) and with recognition off (our programs run
// in the interpreter). Hand-made streams cover what our writer never produces.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "pack/archive_writer.h"
#include "pack/entry_encoder.h"
#include "pack/filter_programs.h"
#include "pack/filter_record_writer.h"
#include "pack/filter_transforms.h"
#include "pack/lz_encoder.h"
#include "support/extract_fixtures.h"
#include "support/filter_record.h"
#include "support/lz_script.h"
#include "support/platform_fixtures.h"
#include "unpack/filter_records.h"
#include "unpack/filter_vm.h"
#include "unpack/lz_decoder.h"
#include "support/lz_memory_decoder.h"

#ifndef _WIN32
#include <dirent.h>
#include <stdio.h>
#include <sys/stat.h>
#endif

namespace {

typedef std::vector<u8> Bytes;

// One decoder kept across entries, fed from memory.
typedef MemoryLzDecoder Decoder;

// The decoder parses a program when it reads its record: recognition must be
// off while the stream is decoded for the interpreter to run our programs.
struct Recognition {
  explicit Recognition(bool on) { gRecogniseStandardFilters = on; }
  ~Recognition() { gRecogniseStandardFilters = true; }
};

Bytes Encode(LzEncoder& enc, const Bytes& data, bool solid) {
  Bytes packed;
  enc.EncodeEntry(data.data(), data.size(), solid, packed);
  return packed;
}

LzEncoderSettings Settings(int level, bool filters, bool caseFilter = false) {
  LzEncoderSettings s;
  s.level = level;
  s.filters = filters;
  s.caseFilter = caseFilter;
  return s;
}

// ---- Generated data ---------------------------------------------------------------

// Records of 12 bytes: counters, slowly changing fields, a little noise.
Bytes Table(size_t records) {
  std::mt19937 rng(51);
  Bytes d;
  for (size_t i = 0; i < records; i++) {
    u8 r[12];
    PutLe32(r, u32(50000 + i * 7));
    PutLe16(r + 4, u16(3000 + (i % 300) * 11));
    r[6] = u8(i / 40);
    r[7] = u8(rng() % 4);
    PutLe32(r + 8, u32(1000000 - i * 13 + rng() % 8));
    d.insert(d.end(), r, r + 12);
  }
  return d;
}

// 24-bit pixels: smooth shapes with noise, different from line to line.
Bytes Image(u32 width, u32 height) {
  std::mt19937 rng(52);
  Bytes d;
  for (u32 y = 0; y < height; y++)
    for (u32 x = 0; x < width; x++) {
      const double v = 60 * sin(x * 0.04 + y * 0.025) + 45 * cos(y * 0.05 - x * 0.015);
      d.push_back(u8(128 + v + rng() % 5));
      d.push_back(u8(100 + v * 0.7 + y * 0.1 + rng() % 5));
      d.push_back(u8(80 + v * 0.5 + x * 0.1 + rng() % 5));
    }
  return d;
}

// 16-bit stereo samples.
Bytes Audio(size_t frames) {
  Bytes d;
  for (size_t i = 0; i < frames; i++) {
    const i16 left = i16(8000 * sin(double(i) * 0.029) + 2500 * sin(double(i) * 0.13));
    const i16 right = i16(6000 * sin(double(i) * 0.011 + 2) + 900 * sin(double(i) * 0.4));
    u8 b[4];
    PutLe16(b, u16(left));
    PutLe16(b + 2, u16(right));
    d.insert(d.end(), b, b + 4);
  }
  return d;
}

// Text whose words appear capitalised and in small letters alike: escaping
// the capitals lets the matches find both.
Bytes CasedText(size_t words) {
  static const char* kWords[] = {"archive", "window", "filter", "program", "record", "length", "decoder",
                                 "stream",  "block",  "table",  "symbol",  "match",  "distance"};
  std::mt19937 rng(53);
  std::string t;
  for (size_t i = 0; i < words; i++) {
    std::string w = kWords[rng() % 13];
    if (rng() % 3 == 0) w[0] = char(w[0] - 32);
    if (rng() % 9 == 0) w = std::string("THE ") + char(w[0] & ~32) + w.substr(1);
    t += w;
    t += rng() % 11 == 0 ? ".\n" : " ";
  }
  return Bytes(t.begin(), t.end());
}

Bytes Random(size_t size, u32 seed) {
  std::mt19937 rng(seed);
  Bytes d(size);
  for (u8& b : d) b = u8(rng());
  return d;
}

// x86-like code: instruction bytes with many calls to a few hundred targets.
Bytes CallCode(size_t size, u32 seed) {
  std::mt19937 rng(seed);
  Bytes d;
  static const u8 kOps[] = {0x55, 0x89, 0xE5, 0x8B, 0x45, 0x08, 0x83, 0xEC, 0x10, 0x5D, 0xC3, 0x90};
  while (d.size() + 5 < size) {
    if (rng() % 4 == 0) {
      const u32 target = u32(rng() % 300) * 64;
      d.push_back(0xE8);
      u8 b[4];
      PutLe32(b, target - u32(d.size() + 4));
      d.insert(d.end(), b, b + 4);
    } else {
      d.push_back(kOps[rng() % 12]);
    }
  }
  d.resize(size, 0x90);
  return d;
}

// ---- Records as the decoder reads them ------------------------------------------

// First byte and body of a record as the decoder splits them.
void SplitRecord(const Bytes& record, u32* first, Bytes* body) {
  ASSERT_FALSE(record.empty());
  *first = record[0];
  u32 c = record[0] & 7;
  size_t at = 1;
  size_t n = c + 1;
  if (c == 6) n = record[at++] + 7u;
  if (c == 7) {
    n = size_t(record[1]) << 8 | record[2];
    at = 3;
  }
  ASSERT_EQ(record.size(), at + n);
  body->assign(record.begin() + ptrdiff_t(at), record.end());
}

FilterEntry* LastPending(FilterRecords& fr) {
  for (u32 i = fr.pendingFilters.size; i > 0; i--)
    if (fr.pendingFilters[i - 1] != nullptr) return fr.pendingFilters[i - 1];
  return nullptr;
}

TEST(FilterRecordWriter, RecordsReadBackByTheDecoder) {
  const Bytes& x86 = StandardFilterProgram(kFilterX86Call);
  const Bytes& delta = StandardFilterProgram(kFilterChannelDelta);
  const Bytes& rgb = StandardFilterProgram(kFilterRgbPredict);
  const Bytes identity = IdentityProgram();
  const Bytes global = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  struct Case {
    const Bytes* code;
    u32 start, length;
    u8 mask;
    u32 regs[7];
    const Bytes* global;
    u32 number;         // filter number the decoder must see
    u32 useCount;
    u8 flags;           // flag bits of the first byte
    size_t maxSize;     // record bytes at most (0: no check)
  } cases[] = {
      // First definition: no number needed, code follows.
      {&x86, 0, 0x3BFFF, 0, {}, nullptr, 0, 0, 0x20, 0},
      // Reuse: same number and length, start only: two bytes.
      {&x86, 3, 0x3BFFF, 0, {}, nullptr, 0, 1, 0x00, 2},
      {&x86, 258, 0x3BFFF, 0, {}, nullptr, 0, 2, 0x40, 2},
      {&x86, 259, 1000, 0, {}, nullptr, 0, 3, 0x60, 0},
      {&x86, 257, 1000, 0, {}, nullptr, 0, 4, 0x00, 0},
      // A second program: number 1, registers 0 and 5 (5 is not the default).
      {&delta, 0, 5000, 0x21, {3, 0, 0, 0, 0, 10000, 0}, nullptr, 1, 0, 0xB0, 0},
      // Register values equal to the defaults are left out: r3 = global
      // area, r4 = length, r5 = use count (1 here).
      {&delta, 7, 5000, 0x39, {3, 0, 0, 0x3C000, 5000, 1, 0}, nullptr, 1, 1, 0x10, 0},
      {&delta, 7, 5000, 0x38, {0, 0, 0, 0x3C000, 5000, 2, 0}, nullptr, 1, 2, 0x00, 2},
      // Back to number 0.
      {&x86, 0, 1000, 0, {}, nullptr, 0, 5, 0x80, 3},
      {&rgb, 100, 9000, 0x03, {903, 2, 0, 0, 0, 0, 0}, nullptr, 2, 0, 0xB0, 0},
      // A program with global data.
      {&identity, 0x12345, 77, 0, {}, &global, 3, 0, 0xA8, 0},
      {&identity, 1, 77, 0, {}, &global, 3, 1, 0x08, 0},
  };
  FilterRecordWriter writer;
  FilterRecords fr;
  u32 writePos = 0x3FFF00;
  for (size_t i = 0; i < CountOf(cases); i++) {
    const Case& c = cases[i];
    SCOPED_TRACE(i);
    Bytes record = writer.MakeRecord(*c.code, c.start, c.length, c.mask, c.regs, c.global);
    u32 first;
    Bytes body;
    SplitRecord(record, &first, &body);
    EXPECT_EQ(first & 0xF8, c.flags);
    if (c.maxSize != 0) {
      EXPECT_LE(record.size(), c.maxSize);
    }
    ASSERT_TRUE(fr.AddFilter(first, body.data(), u32(body.size()), writePos, writePos));
    EXPECT_EQ(fr.lastFilterNumber, c.number);
    EXPECT_EQ(fr.filterDefs.size, writer.Definitions());
    FilterEntry* p = LastPending(fr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->rangeStart, (writePos + c.start) & kWindowMask);
    EXPECT_EQ(p->rangeLength, c.length);
    EXPECT_EQ(p->useCount, c.useCount);
    EXPECT_FALSE(p->afterWrap);
    const u32 defaults[7] = {0, 0, 0, 0x3C000, c.length, c.useCount, 0};
    for (int r = 0; r < 7; r++) EXPECT_EQ(p->program.initRegs[r], (c.mask >> r & 1) ? c.regs[r] : defaults[r]) << r;
    const FilterEntry* def = fr.filterDefs[c.number];
    const bool standard = c.code != &identity;
    EXPECT_EQ(def->program.instructions.size > 0 && def->program.instructions[0].opcode == kVmStandard, standard);
    if (c.global != nullptr) {
      ASSERT_EQ(p->program.globalBytes.size, 64 + c.global->size());
      EXPECT_EQ(memcmp(p->program.globalBytes.data + 64, c.global->data(), c.global->size()), 0);
    }
    writePos = (writePos + 0x1000) & kWindowMask;
  }
  // A body the decoder would cut is refused and changes nothing.
  const Bytes huge(0x8000, 7);
  const u32 none[7] = {};
  EXPECT_TRUE(writer.MakeRecord(identity, 0, 10, 0, none, &huge).empty());
  EXPECT_TRUE(writer.MakeRecord(Bytes(), 0, 10, 0, none).empty());
  Bytes record = writer.MakeRecord(identity, 0, 77, 0, none);
  u32 first;
  Bytes body;
  SplitRecord(record, &first, &body);
  EXPECT_EQ(first & 0xF8, 0u);  // still number 3 with length 77
  ASSERT_TRUE(fr.AddFilter(first, body.data(), u32(body.size()), 0, 0));
  EXPECT_EQ(LastPending(fr)->useCount, 2u);
}

// ---- Round trips of generated data ------------------------------------------------

// Encodes data at level 3 with filters, decodes with recognition on and off,
// and returns the packed size; recordsWanted: the entry must carry records.
size_t RoundTrip(const Bytes& data, const LzEncoderSettings& settings, bool recordsWanted, const char* what) {
  LzEncoder enc(settings);
  Bytes packed = Encode(enc, data, false);
  EXPECT_EQ(enc.Stats().filterRecords > 0, recordsWanted) << what;
  for (bool native : {true, false}) {
    Recognition r(native);
    Decoder dec;
    EXPECT_TRUE(dec.Run(packed, data.size(), false) == data) << what << (native ? " native" : " interpreted");
  }
  return packed.size();
}

TEST(LzFilters, GeneratedDataRoundTripsSmaller) {
  struct Case {
    const char* what;
    Bytes data;
    bool caseFilter;
    bool helps;  // records expected, and smaller than without filters
  } cases[] = {
      {"table", Table(12000), false, true},
      {"image", Image(240, 160), false, true},
      {"audio", Audio(40000), false, true},
      {"cased text", CasedText(20000), true, true},
      {"cased text, case escaping not allowed", CasedText(3000), false, false},
      {"random", Random(100000, 54), false, false},
      {"call code", CallCode(300000, 55), false, true},
  };
  for (const Case& c : cases) {
    size_t filtered = RoundTrip(c.data, Settings(3, true, c.caseFilter), c.helps, c.what);
    if (!c.helps) continue;
    LzEncoder plain(Settings(3, false));
    size_t unfiltered = Encode(plain, c.data, false).size();
    EXPECT_LT(filtered, unfiltered) << c.what;
  }
}

// A filter is kept only where a trial packing shows a gain, so that the
// output with filters is never larger than without (a little slack for the
// trial's fresh-state view): data whose byte statistics ask for a filter while
// LZ does better on the bytes as they are (rows that repeat whole), and data
// of several kinds after one another.
TEST(LzFilters, NeverLargerThanWithout) {
  Bytes rows;
  const Bytes table = Table(400);
  for (int i = 0; i < 30; i++) rows.insert(rows.end(), table.begin(), table.end());
  Bytes mixed = Audio(20000);
  const Bytes parts[] = {rows, Random(30000, 60), Image(120, 80), CallCode(100000, 61), Table(5000)};
  for (const Bytes& p : parts) mixed.insert(mixed.end(), p.begin(), p.end());
  struct Case {
    const char* what;
    const Bytes& data;
  } cases[] = {{"repeating rows", rows}, {"mixed kinds", mixed}};
  for (const Case& c : cases) {
    for (int level : {3, 5}) {
      LzEncoder with(Settings(level, true)), without(Settings(level, false));
      const Bytes packed = Encode(with, c.data, false);
      const size_t plain = Encode(without, c.data, false).size();
      EXPECT_LE(packed.size(), plain + plain / 500 + 16) << c.what << " level " << level;
      Decoder dec;
      EXPECT_TRUE(dec.Run(packed, c.data.size(), false) == c.data) << c.what << " level " << level;
    }
  }
}

// Every standard filter, forced on data of its kind, through records and the
// decoder (Itanium and the x86 jump variant are never chosen for the files of
// this machine).
TEST(LzFilters, EveryStandardFilterForced) {
  struct Case {
    StandardFilterType type;
    Bytes data;
    u32 channels, lineBytes;
  } cases[] = {
      {kFilterX86Call, CallCode(300000, 56), 0, 0},
      {kFilterX86CallJump, CallCode(300000, 57), 0, 0},
      {kFilterItaniumBranch, Random(300000, 58), 0, 0},
      {kFilterChannelDelta, Table(20000), 12, 0},
      {kFilterRgbPredict, Image(200, 300), 0, 600},
      {kFilterAudioPredict, Audio(50000), 4, 0},
      {kFilterCaseRestore, CasedText(20000), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.type));
    FilterOptions o;
    o.detect = false;
    o.force = c.type;
    o.channels = c.channels;
    o.lineBytes = c.lineBytes;
    FilteredData f = PlanFilters(c.data.data(), c.data.size(), 0, o);
    ASSERT_GE(f.blocks.size(), 2u);  // the data is longer than one block
    LzEncoder enc(Settings(2, false));
    Bytes packed;
    enc.EncodeFilteredEntry(f.data.data(), f.data.size(), f.blocks, false, packed);
    EXPECT_EQ(enc.Stats().filterRecords, f.blocks.size());
    EXPECT_EQ(enc.Stats().filterDefinitions, 1u);
    for (bool native : {true, false}) {
      Recognition r(native);
      Decoder dec;
      EXPECT_TRUE(dec.Run(packed, c.data.size(), false) == c.data) << (native ? "native" : "interpreted");
    }
  }
}

FilterRecordPlan DeltaPlan(u32 start, u32 length, u32 channels) {
  FilterRecordPlan p;
  p.type = kFilterChannelDelta;
  p.blockStart = start;
  p.blockLength = length;
  p.outputLength = length;
  p.regMask = 1 | 32;
  p.regs[0] = channels;
  p.regs[5] = 2 * length;  // our program's output position
  return p;
}

// Three filters on one block: two channel deltas and the case restore, the
// later ones running on the earlier ones' results; in a solid entry that
// starts with the window's write position far from 0.
TEST(LzFilters, ChainedFiltersOnOneBlock) {
  const Bytes text = CasedText(4000);
  const Bytes escaped = CaseEncode(text.data(), u32(text.size()));
  ASSERT_LT(escaped.size(), size_t(kMaxCopyBlock));
  const Bytes x = ChannelDeltaEncode(escaped.data(), u32(escaped.size()), 3);
  const Bytes y = ChannelDeltaEncode(x.data(), u32(x.size()), 1);
  const Bytes prefix = Random(777, 60), suffix = Table(300);
  Bytes stored = prefix;
  stored.insert(stored.end(), y.begin(), y.end());
  stored.insert(stored.end(), suffix.begin(), suffix.end());
  const u32 start = u32(prefix.size()), n = u32(escaped.size());
  FilterRecordPlan caseRestore;
  caseRestore.type = kFilterCaseRestore;
  caseRestore.blockStart = start;
  caseRestore.blockLength = n;
  std::vector<FilterRecordPlan> plans = {DeltaPlan(start, n, 1), DeltaPlan(start, n, 3), caseRestore};
  Bytes want = prefix;
  want.insert(want.end(), text.begin(), text.end());
  want.insert(want.end(), suffix.begin(), suffix.end());

  const Bytes first = Table(20000);
  LzEncoder enc(Settings(3, true));
  const Bytes packed1 = Encode(enc, first, false);
  Bytes packed2;
  enc.EncodeFilteredEntry(stored.data(), stored.size(), plans, true, packed2);
  for (bool native : {true, false}) {
    Recognition r(native);
    Decoder dec;
    ASSERT_TRUE(dec.Run(packed1, first.size(), false) == first);
    EXPECT_TRUE(dec.Run(packed2, want.size(), true) == want) << native;
  }
}

// Blocks across the end of the window: one inside an entry longer than the
// window (the decoder's first flush comes while the block is incomplete), and
// one at the start of a solid entry that follows an entry of almost 4 MiB.
TEST(LzFilters, BlocksAcrossTheWindowEnd) {
  const u32 at = kWindowSize - 0x9000;
  Bytes data = Random(at, 61);
  for (size_t i = 0; i < data.size(); i += 3) data[i] = 0;  // compressible
  const Bytes code = CallCode(kMaxInPlaceBlock, 62);
  Bytes stored = code;
  ASSERT_TRUE(X86Encode(stored.data(), u32(stored.size()), at, false));
  data.insert(data.end(), code.begin(), code.end());
  const Bytes tail = Table(3000);
  data.insert(data.end(), tail.begin(), tail.end());
  Bytes filtered = data;
  memcpy(filtered.data() + at, stored.data(), stored.size());
  FilterRecordPlan plan;
  plan.type = kFilterX86Call;
  plan.blockStart = at;
  plan.blockLength = u32(code.size());
  plan.outputStart = at;
  plan.outputLength = u32(code.size());

  LzEncoder one(Settings(1, false));
  Bytes packedOne;
  one.EncodeFilteredEntry(filtered.data(), filtered.size(), {plan}, false, packedOne);

  const Bytes lead(data.begin(), data.begin() + (kWindowSize - 3000));
  const Bytes table = Table(6000);
  const FilteredData planned = PlanFilters(table.data(), table.size(), 0);
  ASSERT_FALSE(planned.blocks.empty());
  LzEncoder two(Settings(1, false));
  Bytes packedLead, packedTable;
  two.EncodeEntry(lead.data(), lead.size(), false, packedLead);
  two.EncodeFilteredEntry(planned.data.data(), planned.data.size(), planned.blocks, true, packedTable);
  for (bool native : {true, false}) {
    Recognition r(native);
    Decoder dec;
    EXPECT_TRUE(dec.Run(packedOne, data.size(), false) == data) << native;
    Decoder solid;
    ASSERT_TRUE(solid.Run(packedLead, lead.size(), false) == lead);
    EXPECT_TRUE(solid.Run(packedTable, table.size(), true) == table) << native;
  }
}

// A solid set of mixed entries: definitions made by one entry are reused by
// later ones (each kind of filter is defined once); a non-solid entry in the
// middle starts over, and decodes alone.
TEST(LzFilters, SolidEntriesShareDefinitions) {
  std::vector<Bytes> entries = {Table(8000),          CallCode(200000, 64), CasedText(2000), Image(120, 100),
                                Table(5000),          CallCode(100000, 65), Audio(20000),    Bytes(),
                                Random(3000, 66),     Table(4000)};
  const size_t restart = 5;
  auto solid = [&](size_t i) { return i != 0 && i != restart; };
  LzEncoder enc(Settings(4, true));
  std::vector<Bytes> packed;
  for (size_t i = 0; i < entries.size(); i++) {
    const u64 records = enc.Stats().filterRecords, before = enc.Stats().filterDefinitions;
    packed.push_back(Encode(enc, entries[i], solid(i)));
    if (i == 4) {
      EXPECT_GT(enc.Stats().filterRecords, records);
      EXPECT_EQ(enc.Stats().filterDefinitions, before) << "the delta program is defined already";
    }
    if (i == restart) {
      EXPECT_GT(enc.Stats().filterDefinitions, before) << "defined again after a reset";
    }
  }
  EXPECT_LT(enc.Stats().filterDefinitions, enc.Stats().filterRecords);
  for (bool native : {true, false}) {
    Recognition r(native);
    Decoder dec;
    for (size_t i = 0; i < entries.size(); i++) {
      ASSERT_TRUE(dec.Run(packed[i], entries[i].size(), solid(i)) == entries[i]) << i << (native ? " native" : "");
      if (!solid(i)) {
        Decoder alone;
        EXPECT_TRUE(alone.Run(packed[i], entries[i].size(), false) == entries[i]) << i;
      }
    }
  }
}

// The archive writer's encoders: filters from level 3 on, off with the flag.
TEST(LzFilters, EntryEncoderLevels) {
  const Bytes code = CallCode(150000, 67);
  auto encode = [&](int level, bool filters) { return MakeEntryEncoder(level, false, filters)->Encode(code.data(), code.size(), false).packed; };
  EXPECT_EQ(encode(2, true), encode(2, false));
  for (int level : {3, 5}) {
    Bytes with = encode(level, true), without = encode(level, false);
    EXPECT_LT(with.size(), without.size()) << level;
    Decoder dec;
    EXPECT_TRUE(dec.Run(with, code.size(), false) == code) << level;
  }
}

// A solid archive made by the writer with the encoder of vaz a, extracted by
// the Extractor (its CRC checks included), with filters and without.
TEST(LzFilters, SolidArchiveThroughTheExtractor) {
  const std::vector<Bytes> files = {CallCode(260000, 70), Table(9000), CasedText(3000), Image(150, 90),
                                    CallCode(90000, 71)};
  std::vector<TestFile> entries;
  for (size_t i = 0; i < files.size(); i++)
    entries.push_back({u"f" + std::u16string(1, char16_t('0' + i)), std::string(files[i].begin(), files[i].end())});
  TempFolder dir;
  size_t sizes[2] = {0, 0};
  for (bool filters : {true, false}) {
    SCOPED_TRACE(filters);
    std::unique_ptr<EntryEncoder> encoder = MakeEntryEncoder(3, true, filters);
    WriterOptions options;
    options.solid = true;
    options.encoder = encoder.get();
    const std::string name = filters ? "with.vaz" : "without.vaz";
    ASSERT_TRUE(WriteArchive(NativeName(dir.Sub(name)), entries, options));
    sizes[filters ? 0 : 1] = ReadBytes(NativeName(dir.Sub(name))).size();
    TempFolder out;
    ScriptedRun run;
    RunResult r = RunExtractor(dir.Sub(name), out.Path());
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.errorLines, 0);
    for (const TestFile& f : entries) {
      std::string got;
      ASSERT_TRUE(ReadNative(NativeName(out.Sub(std::string(f.name.begin(), f.name.end()))), got));
      EXPECT_TRUE(got == f.data);
    }
  }
  EXPECT_LT(sizes[0], sizes[1]);
}

// ---- Hand-made streams ---------------------------------------------------------------

typedef FilterRecordBuilder Rec;

Bytes Letters(LzScript& s, size_t n, size_t from = 0) {
  Bytes b;
  for (size_t k = from; k < from + n; k++) {
    const u8 v = u8('a' + k % 26);
    s.Lit(v);
    b.push_back(v);
  }
  return b;
}

// A record body longer than 32 KiB: the decoder reads all of it from the
// stream (through several refills of its input) and parses the first 32 KiB.
// When the fields end inside them the filter runs and the items after the
// body decode; global data that reaches beyond them breaks the record, and the
// entry ends there.
TEST(LzFilters, RecordBodyOver32KiB) {
  for (u32 globalSize : {0u, 33000u}) {
    LzScript s;
    s.Header(LzTableSet::Flat());
    Bytes want = Letters(s, 100);
    Rec r(globalSize ? u8(Rec::kBlockLength | Rec::kGlobalData) : u8(Rec::kBlockLength));
    r.Number(0).Number(10).Code(IncrementFirstProgram());
    if (globalSize) r.Number(globalSize);
    for (size_t k = r.Body().size(); k < 40000; k++) r.Bits(0xA5, 8);
    Bytes record = r.Bytes();
    ASSERT_EQ(record[0] & 7, 7);
    s.FilterRecord(record);
    Bytes more = Letters(s, 5000, 100);
    s.EndEntry(false);
    if (globalSize == 0) {
      more[0]++;
      want.insert(want.end(), more.begin(), more.end());
    }
    Decoder dec;
    EXPECT_TRUE(dec.Run(s.TakeStream(), 5100, false) == want) << globalSize;
  }
}

// A standard filter whose block never completes in its entry: the output ends
// at the block's start (with the native filter and with our program alike).
TEST(LzFilters, BlockThatNeverCompletesHoldsBackTheOutput) {
  for (bool native : {true, false}) {
    Recognition r(native);
    LzScript s;
    s.Header(LzTableSet::Flat());
    Bytes want = Letters(s, 300);
    Rec rec(Rec::kBlockLength);
    rec.Number(40).Number(2000).Code(StandardFilterProgram(kFilterX86Call));
    s.FilterRecord(rec.Bytes());
    Bytes more = Letters(s, 1500, 300);
    want.insert(want.end(), more.begin(), more.begin() + 40);
    s.EndEntry(false);
    Decoder dec;
    EXPECT_TRUE(dec.Run(s.TakeStream(), 1800, false) == want) << native;
  }
}

// ---- Executables of this machine -------------------------------------------------

#ifndef _WIN32

std::vector<std::string> Executables(const std::string& dir, const char* suffix, size_t limit) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (suffix == nullptr || (n.size() > strlen(suffix) && n.compare(n.size() - strlen(suffix), strlen(suffix), suffix) == 0))
        names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  std::vector<std::string> out;
  for (const std::string& n : names) {
    const std::string path = dir + "/" + n;
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (st.st_size < 64 * 1024 || st.st_size > 2 * 1024 * 1024) continue;
    out.push_back(path);
    if (out.size() >= limit) break;
  }
  return out;
}

Bytes ReadFile(const std::string& path) {
  Bytes data;
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return data;
  u8 buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
  fclose(f);
  return data;
}

// ELF programs, PE programs and libraries (Wine's, the cross compiler's):
// each entry alone, and all of them as one solid set, natively; two of them
// interpreted. Together they come out smaller with the filters.
TEST(LzFilters, ExecutablesOfThisMachine) {
  std::vector<std::string> paths = Executables("/usr/bin", nullptr, 3);
  for (const char* dir : {"/usr/lib/i386-linux-gnu/wine/i386-windows", "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows"})
    for (const std::string& p : Executables(dir, ".exe", 2)) paths.push_back(p);
  for (const std::string& p : Executables("/usr/lib/i386-linux-gnu/wine/i386-windows", ".dll", 1)) paths.push_back(p);
  for (const std::string& p : Executables("/usr/i686-w64-mingw32/lib", ".dll", 1)) paths.push_back(p);
  for (const std::string& p : Executables("/usr/lib/gcc/i686-w64-mingw32/12-posix", ".dll", 1)) paths.push_back(p);
  std::vector<Bytes> files;
  std::vector<std::string> names;
  for (const std::string& p : paths) {
    Bytes b = ReadFile(p);
    if (DetectExecutable(b.data(), b.size()) != kFilterX86Call) continue;
    files.push_back(std::move(b));
    names.push_back(p);
  }
  ASSERT_GE(files.size(), 4u);
  size_t with = 0, without = 0, filtered = 0;
  LzEncoder solidEnc(Settings(3, true));
  Decoder solidDec;
  for (size_t i = 0; i < files.size(); i++) {
    SCOPED_TRACE(names[i]);
    LzEncoder enc(Settings(3, true)), plain(Settings(3, false));
    Bytes packed = Encode(enc, files[i], false);
    filtered += enc.Stats().filterRecords > 0;
    const size_t plainSize = Encode(plain, files[i], false).size();
    // A filter is kept only where a trial shows a gain: never clearly larger.
    EXPECT_LE(packed.size(), plainSize + plainSize / 200 + 16);
    with += packed.size();
    without += plainSize;
    {
      Recognition r(i >= 2);
      Decoder dec;
      ASSERT_TRUE(dec.Run(packed, files[i].size(), false) == files[i]);
    }
    Bytes solid = Encode(solidEnc, files[i], i != 0);
    ASSERT_TRUE(solidDec.Run(solid, files[i].size(), i != 0) == files[i]);
  }
  // Most programs gain (tiny ones, mostly headers and tables, may not).
  EXPECT_GE(filtered * 2, files.size());
  EXPECT_EQ(solidEnc.Stats().filterDefinitions, 1u);
  EXPECT_LT(with, without);
}

#endif

}  // namespace
