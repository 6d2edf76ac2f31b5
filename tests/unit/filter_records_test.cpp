#include "unpack/filter_records.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "support/filter_record.h"
#include "support/lz_memory_decoder.h"
#include "support/lz_script.h"
#include "unpack/lz_decoder.h"

namespace {

typedef std::vector<uint8_t> Bytes;
typedef FilterRecordBuilder Rec;
typedef MemoryLzDecoder Harness;

bool Add(FilterRecords& fr, Rec& r, uint32_t writePos = 0, uint32_t flushedPos = 0) {
  Bytes body = r.Body();
  return fr.AddFilter(r.flags, body.data(), uint32_t(body.size()), writePos, flushedPos);
}

std::vector<FilterEntry*> Pending(FilterRecords& fr) {
  std::vector<FilterEntry*> v;
  for (uint32_t i = 0; i < fr.pendingFilters.size; i++)
    if (fr.pendingFilters[i] != nullptr) v.push_back(fr.pendingFilters[i]);
  return v;
}

uint32_t Global32(FilterEntry* f, uint32_t offset) { return GetLe32(f->program.globalBytes.data + offset); }

// ---- Record parsing ------------------------------------------------------------

TEST(FilterRecords, NumbersLengthsAndReset) {
  FilterRecords fr;
  // No number before any definition: number 0, a new definition.
  Rec a(Rec::kBlockLength);
  a.Number(5).Number(100).Code(IdentityProgram());
  ASSERT_TRUE(Add(fr, a));
  EXPECT_EQ(fr.filterDefs.size, 1u);
  EXPECT_EQ(fr.lastFilterNumber, 0u);
  EXPECT_EQ(fr.lastFilterLengths[0], 100u);

  // Number 2 - 1 = 1: the next new definition.
  Rec b(Rec::kNumber | Rec::kBlockLength);
  b.Number(2).Number(0).Number(40).Code(IncrementFirstProgram());
  ASSERT_TRUE(Add(fr, b));
  EXPECT_EQ(fr.filterDefs.size, 2u);
  EXPECT_EQ(fr.lastFilterNumber, 1u);

  // Number 0 again without bit 5: the last length of filter 0, use count 1.
  Rec c(Rec::kNumber);
  c.Number(1).Number(7);
  ASSERT_TRUE(Add(fr, c));
  // Without bit 7: the last number (0) again, use count 2.
  Rec d(0);
  d.Number(9);
  ASSERT_TRUE(Add(fr, d));
  std::vector<FilterEntry*> p = Pending(fr);
  ASSERT_EQ(p.size(), 4u);
  EXPECT_EQ(p[0]->rangeLength, 100u);
  EXPECT_EQ(p[1]->rangeLength, 40u);
  EXPECT_EQ(p[2]->rangeLength, 100u);
  EXPECT_EQ(p[3]->rangeLength, 100u);
  EXPECT_EQ(p[0]->useCount, 0u);
  EXPECT_EQ(p[2]->useCount, 1u);
  EXPECT_EQ(p[3]->useCount, 2u);
  EXPECT_EQ(p[3]->program.initRegs[5], 2u);
  EXPECT_EQ(Global32(p[3], 0x2C), 2u);
  EXPECT_EQ(fr.filterDefs[0]->useCount, 2u);
  // Pending uses share their definition's instructions.
  EXPECT_EQ(p[1]->program.sharedInstructions, fr.filterDefs[1]->program.instructions.data);
  EXPECT_EQ(p[1]->program.instrCount, fr.filterDefs[1]->program.instrCount);

  // Number 3 with two definitions: broken, nothing scheduled.
  Rec e(Rec::kNumber);
  e.Number(4).Number(0);
  EXPECT_FALSE(Add(fr, e));
  EXPECT_EQ(Pending(fr).size(), 4u);

  // Number 2: new; without bit 5 a new number's length is 0.
  Rec f(Rec::kNumber);
  f.Number(3).Number(0).Code(IdentityProgram());
  ASSERT_TRUE(Add(fr, f));
  EXPECT_EQ(Pending(fr).back()->rangeLength, 0u);
  EXPECT_EQ(fr.filterDefs.size, 3u);

  // Number 0 (value 0): everything is discarded and filter 0 defined anew.
  Rec g(Rec::kNumber | Rec::kBlockLength);
  g.Number(0).Number(0).Number(12).Code(IdentityProgram());
  ASSERT_TRUE(Add(fr, g));
  EXPECT_EQ(fr.filterDefs.size, 1u);
  EXPECT_EQ(fr.lastFilterLengths.size, 1u);
  p = Pending(fr);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0]->rangeLength, 12u);
  EXPECT_EQ(p[0]->useCount, 0u);
}

TEST(FilterRecords, BlockStartAndAfterWrap) {
  static const struct {
    uint8_t bonus;
    uint32_t start, writePos, flushedPos, rangeStart;
    bool afterWrap;
  } kCases[] = {
      {0, 5, 1000, 1000, 1005, false},          // nothing undelivered
      {Rec::kStartBonus, 5, 1000, 1000, 1263, false},
      {0, 20, 0x400000 - 10, 0x400000 - 10, 10, false},  // start wraps with the window
      {0, 99, 1000, 1100, 1099, false},         // 100 free bytes before the undelivered data
      {0, 100, 1000, 1100, 1100, true},
      {0, 101, 1000, 1100, 1101, true},
      {Rec::kStartBonus, 0, 1000, 1100, 1258, true},
      {0, 0x3FFF00, 0x200, 0, 0x100, true},     // beyond the undelivered data, next lap
      {0, 0x3FFF00, 0x200, 0x101, 0x100, false},
  };
  for (const auto& c : kCases) {
    FilterRecords fr;
    Rec r(Rec::kBlockLength | c.bonus);
    r.Number(c.start).Number(64).Code(IdentityProgram());
    ASSERT_TRUE(Add(fr, r, c.writePos, c.flushedPos));
    FilterEntry* p = Pending(fr)[0];
    EXPECT_EQ(p->rangeStart, c.rangeStart) << c.start;
    EXPECT_EQ(p->afterWrap, c.afterWrap) << c.start << " " << c.flushedPos;
  }
}

TEST(FilterRecords, RegistersGlobalAndStaticData) {
  FilterRecords fr;
  // Code with 3 bytes of static data: bit 1, count - 1 = 2, "abc" (the bits
  // after it parse as some instruction; they are never run here).
  //   1 | 00 0010 | 01100001 01100010 01100011 | 0
  Bytes code = {0, 0x84, 0xC2, 0xC4, 0xC6};
  for (size_t i = 1; i < code.size(); i++) code[0] ^= code[i];
  Rec r(Rec::kBlockLength | Rec::kRegisters | Rec::kGlobalData);
  r.Number(0).Number(300).Bits(0x45, 7).Number(7).Number(300).Number(70000).Code(code);
  r.Number(3).Bits('x', 8).Bits('y', 8).Bits('z', 8);
  ASSERT_TRUE(Add(fr, r));
  FilterEntry* p = Pending(fr)[0];
  const uint32_t* regs = p->program.initRegs;
  // Mask 1000101: registers 0, 2 and 6 given; 3, 4, 5 keep their defaults.
  EXPECT_EQ(regs[0], 7u);
  EXPECT_EQ(regs[1], 0u);
  EXPECT_EQ(regs[2], 300u);
  EXPECT_EQ(regs[3], 0x3C000u);
  EXPECT_EQ(regs[4], 300u);
  EXPECT_EQ(regs[5], 0u);
  EXPECT_EQ(regs[6], 70000u);
  ASSERT_EQ(p->program.globalBytes.size, 64u + 3);
  for (int i = 0; i < 7; i++) EXPECT_EQ(Global32(p, 4 * i), regs[i]);
  EXPECT_EQ(Global32(p, 0x1C), 300u);
  EXPECT_EQ(Global32(p, 0x20), 0u);
  EXPECT_EQ(Global32(p, 0x2C), 0u);
  EXPECT_EQ(Global32(p, 0x30), 0u);
  EXPECT_EQ(p->program.globalBytes[64], 'x');
  EXPECT_EQ(p->program.globalBytes[66], 'z');
  ASSERT_EQ(fr.filterDefs[0]->program.constBytes.size, 3u);
  ASSERT_EQ(p->program.constBytes.size, 3u);
  EXPECT_EQ(p->program.constBytes[0], 'a');
  EXPECT_EQ(p->program.constBytes[2], 'c');
}

TEST(FilterRecords, BrokenRecordsScheduleNothing) {
  std::vector<Rec> cases;
  cases.push_back(Rec(Rec::kBlockLength));
  cases.back().Number(0).Number(10).Number(0);  // code size 0
  cases.push_back(Rec(Rec::kBlockLength));
  cases.back().Number(0).Number(10).Number(0x10000);  // code size 65536
  cases.push_back(Rec(Rec::kBlockLength | Rec::kGlobalData));
  cases.back().Number(0).Number(10).Code(IdentityProgram()).Number(0x10000);  // global data 65536
  cases.push_back(Rec(Rec::kBlockLength));
  cases.back().Number(0).Number(10).Number(5).Bits(0, 8);  // code runs past the body
  cases.push_back(Rec(Rec::kBlockLength | Rec::kGlobalData));
  cases.back().Number(0).Number(10).Code(IdentityProgram()).Number(4).Bits(1, 8);  // global data too
  cases.push_back(Rec(Rec::kNumber | Rec::kBlockLength));
  cases.back().Number(2);  // number 1 without a definition 0
  for (size_t i = 0; i < cases.size(); i++) {
    FilterRecords fr;
    EXPECT_FALSE(Add(fr, cases[i])) << i;
    EXPECT_TRUE(Pending(fr).empty()) << i;
  }
  // A body that ends inside a field.
  FilterRecords fr;
  Rec r(Rec::kBlockLength);
  r.Number(0x12345).Number(10).Code(IdentityProgram());
  Bytes body = r.Body();
  EXPECT_FALSE(fr.AddFilter(r.flags, body.data(), 3, 0, 0));
  EXPECT_TRUE(Pending(fr).empty());
  // The same record whole is fine.
  EXPECT_TRUE(fr.AddFilter(r.flags, body.data(), uint32_t(body.size()), 0, 0));
}

TEST(FilterRecords, AnEmptyBodyIsRejected) {
  // The decoder hands an empty body over without storage (a null pointer).
  FilterRecords fr;
  EXPECT_FALSE(fr.AddFilter(Rec::kBlockLength, nullptr, 0, 0, 0));
  EXPECT_TRUE(Pending(fr).empty());
  // In a stream: a record whose 16-bit length is 0 ends the entry after the
  // literals before it.
  LzScript s;
  s.Header(LzTableSet::Flat());
  s.Lit('a');
  s.Lit('b');
  s.FilterRecord({0x07, 0x00, 0x00});
  s.Lit('c');
  s.EndEntry(true);
  Harness h;
  EXPECT_EQ(h.Run(s.TakeStream(), 3), Bytes({'a', 'b'}));
  EXPECT_EQ(h.result, DecodeResult::kDamaged);
}

TEST(FilterRecords, OnlyTheFirst32KiBOfABodyCount) {
  // Global data that ends within the first 32 KiB is read; data that needs
  // bytes beyond them makes the record damaged, whatever the body holds.
  for (uint32_t size : {32000u, 33000u}) {
    FilterRecords fr;
    Rec r(Rec::kBlockLength | Rec::kGlobalData);
    r.Number(0).Number(10).Code(IdentityProgram()).Number(size);
    for (uint32_t k = 0; k < size; k++) r.Bits(k & 0xFF, 8);
    EXPECT_EQ(Add(fr, r), size == 32000) << size;
    if (size == 32000) {
      FilterEntry* p = Pending(fr)[0];
      ASSERT_EQ(p->program.globalBytes.size, 64 + size);
      EXPECT_EQ(p->program.globalBytes[64 + 31999], 31999 & 0xFF);
    }
  }
}

// Filled slots between the first and the last one, in slot order, with -1 for
// an empty slot among them.
std::vector<int> FilledRun(FilterRecords& fr) {
  std::vector<int> v;
  uint32_t first = 0, last = fr.pendingFilters.size;
  while (first < last && fr.pendingFilters[first] == nullptr) first++;
  while (last > first && fr.pendingFilters[last - 1] == nullptr) last--;
  for (uint32_t i = first; i < last; i++)
    v.push_back(fr.pendingFilters[i] != nullptr ? int(fr.pendingFilters[i]->rangeStart) : -1);
  return v;
}

// Whatever was run before, a new record's filter directly follows the filters
// still pending, in record order (a filter recorded for the same block then
// takes its predecessor's result): the gaps are closed at each record.
TEST(FilterRecords, PendingSlotsKeepRecordOrder) {
  struct Case {
    const char* name;
    std::vector<uint32_t> removed;  // slots run before the new record
    std::vector<int> after;         // the filled run afterwards
  };
  const Case kCases[] = {
      {"front", {0, 1}, {2, 3}},
      {"middle", {1}, {0, 2, 3}},
      {"front and middle", {0, 2}, {1, 3}},
      {"last", {2}, {0, 1, 3}},
      {"all", {0, 1, 2}, {3}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FilterRecords fr;
    for (uint32_t k = 0; k < 3; k++) {
      Rec r(k == 0 ? Rec::kBlockLength : uint8_t(Rec::kNumber | Rec::kBlockLength));
      if (k > 0) r.Number(1);
      r.Number(k).Number(10);
      if (k == 0) r.Code(IdentityProgram());
      ASSERT_TRUE(Add(fr, r));
    }
    for (uint32_t slot : c.removed) fr.RemovePending(slot);
    Rec r(Rec::kNumber | Rec::kBlockLength);
    r.Number(1).Number(3).Number(10);
    ASSERT_TRUE(Add(fr, r));
    EXPECT_EQ(FilledRun(fr), c.after);
  }
}

// Many filters pending at once (records whose blocks are never reached) stay
// in record order, and the list holds no more slots than filters once the
// early ones have run.
TEST(FilterRecords, ManyPendingFiltersKeepTheirOrder) {
  FilterRecords fr;
  const uint32_t kRecords = 5000;
  for (uint32_t k = 0; k < kRecords; k++) {
    Rec r(k == 0 ? Rec::kBlockLength : uint8_t(Rec::kNumber | Rec::kBlockLength));
    if (k > 0) r.Number(1);
    r.Number(k).Number(10);
    if (k == 0) r.Code(IdentityProgram());
    ASSERT_TRUE(Add(fr, r));
    // Every third record, the oldest pending filter runs.
    if (k % 3 == 2) {
      uint32_t i = 0;
      while (fr.pendingFilters[i] == nullptr) i++;
      fr.RemovePending(i);
    }
  }
  std::vector<FilterEntry*> left = Pending(fr);
  ASSERT_EQ(left.size(), kRecords - kRecords / 3);
  for (size_t i = 0; i < left.size(); i++) EXPECT_EQ(left[i]->rangeStart, kRecords / 3 + i);
  EXPECT_LE(fr.pendingFilters.size, 2 * left.size());
}

// ---- Filtered output -------------------------------------------------------------


Bytes Pattern(LzScript& s, size_t n) {
  Bytes b;
  for (size_t k = 0; k < n; k++) {
    uint8_t v = uint8_t('a' + k % 26);
    s.Lit(v);
    b.push_back(v);
  }
  return b;
}

TEST(FilteredOutput, ResultsAreWrittenWholePlainDataIsClamped) {
  LzScript s;
  s.Header(LzTableSet::Flat());
  Rec r(Rec::kBlockLength);
  r.Number(0).Number(10).Code(IdentityProgram());
  s.FilterRecord(r.Bytes());
  Bytes want = Pattern(s, 16);
  s.EndEntry(false);
  Bytes packed = s.TakeStream();
  Harness h;
  EXPECT_EQ(h.Run(packed, 100), want);
  // expectedSize 5: the filter's 10 bytes come out whole, nothing after them.
  Harness h2;
  EXPECT_EQ(h2.Run(packed, 5), Bytes(want.begin(), want.begin() + 10));
}

TEST(FilteredOutput, NoResultStartsPastTheDeclaredSize) {
  // Two filters on 10 bytes each, both run by the flush at the end: with a
  // declared size of 5 the first result comes out whole, the second starts
  // beyond the size and is not written.
  LzScript s;
  s.Header(LzTableSet::Flat());
  Rec a(Rec::kBlockLength);
  a.Number(0).Number(10).Code(IdentityProgram());
  s.FilterRecord(a.Bytes());
  Rec b(Rec::kBlockLength);
  b.Number(10).Number(10);
  s.FilterRecord(b.Bytes());
  Bytes want = Pattern(s, 20);
  s.EndEntry(false);
  Bytes packed = s.TakeStream();
  Harness whole;
  EXPECT_EQ(whole.Run(packed, 20), want);
  EXPECT_EQ(whole.result, DecodeResult::kDone);
  Harness h;
  EXPECT_EQ(h.Run(packed, 5), Bytes(want.begin(), want.begin() + 10));
  EXPECT_EQ(h.sink.writes, std::vector<u32>{10});
  EXPECT_EQ(h.result, DecodeResult::kDamaged);
}

TEST(FilteredOutput, ProgramsChangeTheirBlocks) {
  LzScript s;
  s.Header(LzTableSet::Flat());
  Bytes want = Pattern(s, 10);
  // At position 10: block 10 + 2 + 258 = 270, 20 bytes, first byte + 1.
  Rec inc(Rec::kBlockLength | Rec::kStartBonus);
  inc.Number(2).Number(20).Code(IncrementFirstProgram());
  s.FilterRecord(inc.Bytes());
  Bytes more = Pattern(s, 690);
  want.insert(want.end(), more.begin(), more.end());
  want[270]++;
  // At position 700: block 700 + 100, 4 bytes; its first byte becomes the
  // low byte of the bytes written before it (800 = 0x320).
  Rec store(Rec::kNumber | Rec::kBlockLength);
  store.Number(2).Number(100).Number(4).Code(StoreWrittenProgram());
  s.FilterRecord(store.Bytes());
  more = Pattern(s, 300);
  want.insert(want.end(), more.begin(), more.end());
  want[800] = 0x20;
  s.EndEntry(false);
  Harness h;
  EXPECT_EQ(h.Run(s.TakeStream(), 100000), want);
}

TEST(FilteredOutput, ChainsOnOneBlock) {
  for (uint32_t secondLength : {8u, 9u}) {
    LzScript s;
    s.Header(LzTableSet::Flat());
    Rec a(Rec::kBlockLength);
    a.Number(0).Number(8).Code(IncrementFirstProgram());
    s.FilterRecord(a.Bytes());
    // Filter 0 again on the same block: with length 8 (the first result's
    // size) it runs on that result; with 9 it does not match and never runs.
    Rec b(Rec::kBlockLength);
    b.Number(0).Number(secondLength);
    s.FilterRecord(b.Bytes());
    Bytes want = Pattern(s, 30);
    want[0] += secondLength == 8 ? 2 : 1;
    s.EndEntry(false);
    Harness h;
    EXPECT_EQ(h.Run(s.TakeStream(), 1000), want) << secondLength;
  }
}

TEST(FilteredOutput, IncompleteBlockHoldsBackTheRest) {
  LzScript s;
  s.Header(LzTableSet::Flat());
  Rec r(Rec::kBlockLength);
  r.Number(10).Number(100).Code(IdentityProgram());
  s.FilterRecord(r.Bytes());
  Bytes want = Pattern(s, 50);
  s.EndEntry(false);
  Harness h;
  EXPECT_EQ(h.Run(s.TakeStream(), 1000), Bytes(want.begin(), want.begin() + 10));
}

TEST(FilteredOutput, NumberZeroDiscardsPendingFilters) {
  for (bool reset : {true, false}) {
    LzScript s;
    s.Header(LzTableSet::Flat());
    Rec a(Rec::kBlockLength);
    a.Number(50).Number(5).Code(IncrementFirstProgram());
    s.FilterRecord(a.Bytes());
    Bytes want = Pattern(s, 20);
    // Number value 0 resets and defines filter 0 anew; value 2 defines filter 1.
    Rec b(Rec::kNumber | Rec::kBlockLength);
    b.Number(reset ? 0 : 2).Number(80).Number(5).Code(IdentityProgram());
    s.FilterRecord(b.Bytes());
    Bytes more = Pattern(s, 200);
    want.insert(want.end(), more.begin(), more.end());
    if (!reset) want[50]++;
    s.EndEntry(false);
    Harness h;
    EXPECT_EQ(h.Run(s.TakeStream(), 1000), want) << reset;
  }
}

TEST(FilteredOutput, AfterWrapPassesTheNextFlush) {
  // At position 100 (nothing delivered yet) a block 0x400000 - 20 ahead lies
  // beyond the undelivered data: it is at position 80 of the next lap. The
  // flush at the end of the entry passes over it instead of filtering
  // positions 80.. of this lap.
  LzScript s;
  s.Header(LzTableSet::Flat());
  Bytes want = Pattern(s, 100);
  Rec r(Rec::kBlockLength);
  r.Number(0x400000 - 20).Number(5).Code(IncrementFirstProgram());
  s.FilterRecord(r.Bytes());
  Bytes more = Pattern(s, 100);
  want.insert(want.end(), more.begin(), more.end());
  s.EndEntry(false);
  Harness h;
  EXPECT_EQ(h.Run(s.TakeStream(), 1000), want);
}

TEST(FilteredOutput, BlockAcrossTheWindowEndIsContiguous) {
  std::mt19937 rng(3);
  LzScript s;
  s.Header(LzTableSet::Flat());
  for (uint32_t k = 0; k < 0x400000 - 10; k++) s.Lit(uint8_t(rng()));
  Rec r(Rec::kBlockLength);
  r.Number(0).Number(20).Code(IncrementFirstProgram());
  s.FilterRecord(r.Bytes());
  for (int k = 0; k < 40; k++) s.Lit(uint8_t(rng()));
  s.EndEntry(false);
  Bytes want = s.TakeOutput();
  want[0x400000 - 10]++;
  Harness h;
  Bytes got = h.Run(s.TakeStream(), want.size(), false);
  ASSERT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want);
}

}  // namespace
