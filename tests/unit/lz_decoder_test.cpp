#include "unpack/lz_decoder.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "support/bit_writer.h"
#include "support/filter_record.h"
#include "support/lz_memory_decoder.h"
#include "support/lz_script.h"

namespace {

typedef std::vector<uint8_t> Bytes;

typedef MemoryLzDecoder Harness;

Bytes Str(const char* s) { return Bytes(s, s + strlen(s)); }

// Decodes a stream with the item-start checks before every item and with the
// unchecked runs; both must give the same bytes.
Bytes DecodeBothWays(const Bytes& packed, uint64_t expected) {
  Harness fast;
  Bytes a = fast.Run(packed, expected, false);
  Harness checked;
  checked.decoder->forceCheckedPath = true;
  Bytes b = checked.Run(packed, expected, false);
  EXPECT_TRUE(a == b) << "fast and checked paths differ";
  return a;
}

TEST(LzTables, DistanceSlots) {
  EXPECT_EQ(DistBase[3], 3u);
  EXPECT_EQ(DistExtra[3], 0u);
  EXPECT_EQ(DistBase[4], 4u);
  EXPECT_EQ(DistExtra[4], 1u);
  EXPECT_EQ(DistBase[10], 32u);
  EXPECT_EQ(DistExtra[10], 4u);
  EXPECT_EQ(DistBase[32], 0x10000u);
  EXPECT_EQ(DistExtra[32], 15u);
  EXPECT_EQ(DistBase[33], 0x18000u);
  EXPECT_EQ(DistBase[34], 0x20000u);
  EXPECT_EQ(DistBase[47], 0xF0000u);
  EXPECT_EQ(DistExtra[47], 16u);
  EXPECT_EQ(DistBase[48], 0x100000u);
  EXPECT_EQ(DistBase[59], 0x3C0000u);
  EXPECT_EQ(DistExtra[59], 18u);
}

TEST(LzDecoder, Literals) {
  LzScript s;
  s.Header(LzTableSet::Flat());
  for (char c : std::string("hello")) s.Lit(uint8_t(c));
  s.EndEntry(true);
  EXPECT_EQ(DecodeBothWays(s.TakeStream(), 100), Str("hello"));
}

TEST(LzDecoder, ShortMatches) {
  // Symbol 263 + i: distance ShortDistBase[i] + 1 + extra bits, length 2.
  static const struct {
    uint32_t i, extra, distance;
  } kCases[] = {{0, 0, 1},   {0, 3, 4},    {1, 0, 5},    {1, 3, 8},    {2, 7, 16},
                {3, 15, 32}, {4, 31, 64}, {5, 63, 128}, {6, 63, 192}, {7, 63, 256}};
  for (const auto& c : kCases) {
    LzScript s;
    s.Header(LzTableSet::Flat());
    Bytes want;
    for (int b = 0; b < 256; b++) {
      s.Lit(uint8_t(b));
      want.push_back(uint8_t(b));
    }
    s.Short(c.i, c.extra);
    // Byte by byte, so distance 1 repeats the last byte twice.
    for (int k = 0; k < 2; k++) want.push_back(want[want.size() - c.distance]);
    s.EndEntry(false);
    EXPECT_EQ(DecodeBothWays(s.TakeStream(), 1000), want) << c.i << " " << c.extra;
  }
}

TEST(LzDecoder, OldDistancesAndRepeat) {
  LzScript s;
  s.Header(LzTableSet::Flat());
  Bytes want;
  for (int b = 0; b < 64; b++) {
    s.Lit(uint8_t(b));
    want.push_back(uint8_t(b));
  }
  auto copy = [&](uint32_t length, uint32_t d) {
    for (uint32_t k = 0; k < length; k++) want.push_back(want[want.size() - d]);
  };
  // Distances 1, 5, 9, 17 in turn: recent = 17, 9, 5, 1.
  s.Short(0, 0);
  copy(2, 1);
  s.Short(1, 0);
  copy(2, 5);
  s.Short(2, 0);
  copy(2, 9);
  s.Short(3, 0);
  copy(2, 17);
  // 261 takes entry 2 (distance 5), length slot 0: 2 bytes; recent = 5, 17, 9, 1.
  s.Old(2, 0, 0);
  copy(2, 5);
  // 262 takes entry 3 (distance 1), slot 8 with extra 1: 8 + 2 + 1 = 11; recent = 1, 5, 17, 9.
  s.Old(3, 8, 1);
  copy(11, 1);
  // 260 takes entry 1 (distance 5), slot 27 with extra 31: 224 + 2 + 31 = 257.
  s.Old(1, 27, 31);
  copy(257, 5);
  // 258 repeats 257 bytes from distance 5; 259 then takes entry 0 (5).
  s.Repeat();
  copy(257, 5);
  s.Old(0, 3, 0);
  copy(5, 5);
  // 262 now takes entry 3: recent was 5, 1, 17, 9 after 260, so distance 9.
  s.Old(3, 1, 0);
  copy(3, 9);
  s.EndEntry(false);
  Bytes got = DecodeBothWays(s.TakeStream(), 100000);
  EXPECT_EQ(got, want);
  EXPECT_EQ(got, s.out);
}

TEST(LzDecoder, RepeatBeforeAnyMatchDoesNothing) {
  LzScript s;
  s.Header(LzTableSet::Flat());
  s.Lit('a');
  s.Repeat();
  s.Lit('b');
  s.EndEntry(false);
  EXPECT_EQ(DecodeBothWays(s.TakeStream(), 100), Str("ab"));
}

TEST(LzDecoder, LongMatchesWithExtraBitsAndLowDistances) {
  LzScript s;
  s.Header(LzTableSet::Flat());
  Bytes want;
  for (int k = 0; k < 300; k++) {
    uint8_t b = uint8_t(k * 7 + k / 256);
    s.Lit(b);
    want.push_back(b);
  }
  auto copy = [&](uint32_t length, uint32_t d) {
    for (uint32_t k = 0; k < length; k++) want.push_back(want[want.size() - d]);
  };
  // Length slot 8 with extra 1: 8 + 3 + 1 = 12; slot 9 (base 24, 3 bits) with 5: 30.
  s.Match(8, 1, 9, 5, 0);
  copy(12, 30);
  // Slot 4 (base 4, 1 bit) with 1: distance 6; length slot 0: 3.
  s.Match(0, 0, 4, 1, 0);
  copy(3, 6);
  // Slot 10 (base 32, 4 bits, all from the low table): low 7 gives 40.
  s.Match(2, 0, 10, 0, 7);
  copy(5, 40);
  // Slot 13 (base 96, 5 bits): one high bit (16), low code 16 reuses 7: 120.
  s.Match(1, 0, 13, 1, 16);
  copy(4, 120);
  // The next 15 low-bit distances reuse 7 without a low code: slot 10 gives 40.
  for (int k = 0; k < 15; k++) {
    s.Match(0, 0, 10, 0, 0);
    copy(3, 40);
  }
  // Then the low table is read again: low 3 in slot 11 (base 48): 52.
  s.Match(0, 0, 11, 0, 3);
  copy(3, 52);
  // Slot 19 (base 768, 8 bits): high bits 3 and low 2: 768 + 1 + 48 + 2 = 819,
  // more than the data so far: reads the zeroed window before it.
  s.Match(0, 0, 19, 3, 2);
  for (int k = 0; k < 3; k++) want.push_back(0);
  // Length slot 27 with extra 31: 258 bytes; repeat code 258 repeats it.
  s.Match(27, 31, 0, 0, 0);
  copy(258, 1);
  s.Repeat();
  copy(258, 1);
  s.EndEntry(false);
  Bytes got = DecodeBothWays(s.TakeStream(), 100000);
  EXPECT_EQ(got, want);
  EXPECT_EQ(got, s.out);
}

TEST(LzDecoder, FarDistancesAddLength) {
  // 0x40010 bytes of history, then matches at distances around 0x2000 and
  // 0x40000 with length slot 0 (3 bytes before any bonus).
  LzScript s;
  s.Header(LzTableSet::Flat());
  Bytes want;
  for (uint32_t k = 0; k < 0x40010; k++) {
    uint8_t b = uint8_t(k ^ (k >> 8) ^ (k >> 16));
    s.Lit(b);
    want.push_back(b);
  }
  auto copy = [&](uint32_t length, uint32_t d) {
    for (uint32_t k = 0; k < length; k++) want.push_back(want[want.size() - d]);
  };
  // Slot 25: base 0x1800, 11 bits = 7 high bits + low four.
  s.Match(0, 0, 25, 0x7F, 0xE);  // 0x1800 + 1 + 0x7F0 + 0xE = 0x1FFF
  copy(3, 0x1FFF);
  s.Match(0, 0, 25, 0x7F, 0xF);  // 0x2000: one more byte
  copy(4, 0x2000);
  // Slot 35: base 0x30000, 16 bits = 12 high + low four.
  s.Match(0, 0, 35, 0xFFF, 0xE);  // 0x3FFFF
  copy(4, 0x3FFFF);
  s.Match(0, 0, 35, 0xFFF, 0xF);  // 0x40000: two more bytes
  copy(5, 0x40000);
  // Short and old-distance matches get no bonus: 259 reuses 0x40000.
  s.Old(0, 0, 0);
  copy(2, 0x40000);
  s.EndEntry(false);
  Bytes got = DecodeBothWays(s.TakeStream(), 1 << 20);
  ASSERT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want);
}

// Writes the 20 level lengths as 4-bit values.
void PutLevels(TestBitWriter& w, const std::vector<uint8_t>& levels) {
  for (uint8_t l : levels) w.Bits(l, 4);
}

TEST(LzDecoder, RepeatCodeAsFirstLengthRejectsTheTable) {
  for (uint32_t first : {16u, 17u}) {
    LzScript s;
    s.HeaderStart(false);
    std::vector<uint8_t> levels(20, 5);
    PutLevels(s.w, levels);
    Codebook level(levels);
    level.Put(s.w, first);
    s.w.Bits(0, first == 16 ? 3 : 7);
    for (int i = 0; i < 404; i++) level.Put(s.w, 9);
    s.UseTables(LzTableSet::Flat());
    s.Lit('x');
    s.EndEntry(false);
    EXPECT_EQ(DecodeBothWays(s.TakeStream(), 100), Bytes()) << first;
  }
}

TEST(LzDecoder, LevelRunsAndLevelLengthFifteen) {
  // Level lengths: symbol 0 gets 15 (15 then zero count 0); 15 then 1 clears
  // symbols 1 to 3; symbols 4..19 get 5. The main table is then sent as:
  // 0 (level symbol 0, the 15-bit code) for symbol 0, 9 for symbols 1..255
  // (9 once, then two runs of 17 repeating it 254 times), zeros by 19
  // for the rest of the main table, 6 for the distance table (runs of 16),
  // three zeros by 18 and then 5 for the low-distance table, 5 for the
  // repeat-length table.
  LzScript s;
  s.HeaderStart(false);
  s.w.Bits(15, 4);
  s.w.Bits(0, 4);
  s.w.Bits(15, 4);
  s.w.Bits(1, 4);
  for (int i = 4; i < 20; i++) s.w.Bits(5, 4);
  std::vector<uint8_t> levels(20, 5);
  levels[0] = 15;
  levels[1] = levels[2] = levels[3] = 0;
  Codebook level(levels);
  level.Put(s.w, 0);    // main[0] = 0
  level.Put(s.w, 9);    // main[1] = 9
  level.Put(s.w, 17);   // main[2..139] = 9: 138 = 11 + 127
  s.w.Bits(127, 7);
  level.Put(s.w, 17);   // main[140..255] = 9: 116 = 11 + 105
  s.w.Bits(105, 7);
  level.Put(s.w, 19);   // main[256..298] = 0: 43 = 11 + 32
  s.w.Bits(32, 7);
  level.Put(s.w, 6);    // dist[0] = 6
  level.Put(s.w, 16);   // dist[1..10] = 6: 10 = 3 + 7
  s.w.Bits(7, 3);
  for (int k = 0; k < 7; k++) {  // dist[11..59]: 7 runs of 7
    level.Put(s.w, 16);
    s.w.Bits(4, 3);
  }
  level.Put(s.w, 18);   // low: 3 zeros, then 14 fives
  s.w.Bits(0, 3);
  for (int k = 0; k < 14; k++) level.Put(s.w, 5);
  for (int k = 0; k < 28; k++) level.Put(s.w, 5);
  LzTableSet t;
  t.main.assign(299, 0);
  for (int k = 1; k < 256; k++) t.main[k] = 9;
  t.dist.assign(60, 6);
  t.low.assign(17, 5);
  t.low[0] = t.low[1] = t.low[2] = 0;
  t.rep.assign(28, 5);
  s.UseTables(t);
  for (char c : std::string("levels")) s.Lit(uint8_t(c));
  // Symbol 256 has no code: the stream ends by running out of input, where
  // zero bits decode as symbol 1 (the first 9-bit code).
  Bytes got = DecodeBothWays(s.TakeStream(), 6);
  EXPECT_EQ(got, Str("levels"));
}

TEST(LzDecoder, AllZeroTablesDecodeSymbolZeroWithFifteenBits) {
  LzScript s;
  s.HeaderStart(false);
  std::vector<uint8_t> levels(20, 5);
  PutLevels(s.w, levels);
  Codebook level(levels);
  for (int i = 0; i < 404; i++) level.Put(s.w, 0);
  size_t headerBits = s.w.BitCount();
  // Some bytes of anything follow; every 15 bits give a literal 0 until an
  // item would start past the last byte of input.
  s.w.Align();
  for (int k = 0; k < 40; k++) s.w.Byte(uint8_t(0xA5 ^ k));
  Bytes packed = s.TakeStream();
  size_t limitBits = 8 * (packed.size() + 1);
  size_t items = (limitBits - headerBits + 14) / 15;
  Bytes got = DecodeBothWays(packed, 10000);
  EXPECT_EQ(got, Bytes(items, 0));
}

TEST(LzDecoder, TableDeltasWithBitFourteen) {
  LzTableSet a = LzTableSet::Flat();
  LzTableSet b = LzTableSet::Flat();
  // Different main lengths: literals 'a'..'z' short, others long.
  for (int k = 0; k < 299; k++) b.main[k] = 12;
  for (int k = 'a'; k <= 'z'; k++) b.main[k] = 5;
  b.main[256] = 5;
  LzScript s;
  s.Header(a);
  s.Lit('x');
  s.NewTables(b, true);  // differences modulo 16 to the first set
  s.Lit('y');
  s.Lit('!');
  s.NewTables(a, true);
  s.Lit('z');
  s.NewTables(b, false);  // plain again
  s.Lit('q');
  s.EndEntry(false);
  EXPECT_EQ(DecodeBothWays(s.TakeStream(), 100), Str("xy!zq"));
}

TEST(LzDecoder, EndMarksAndSolidContinuation) {
  // Bits 0,1: the next solid entry reads tables first; 0,0: it continues with
  // the current tables. A solid entry's matches reach into the entry before.
  for (bool newTables : {true, false}) {
    Harness h;
    LzScript s;
    s.Header(LzTableSet::Flat());
    for (char c : std::string("first entry")) s.Lit(uint8_t(c));
    s.EndEntry(newTables);
    EXPECT_EQ(h.Run(s.TakeStream(), 100), Str("first entry"));
    if (newTables) s.Header(LzTableSet::Flat());
    s.MatchTo(5, 11);  // "first" from the previous entry
    s.Lit('!');
    s.EndEntry(false);
    EXPECT_EQ(h.Run(s.TakeStream(), 100, true), Str("first!")) << newTables;
  }
}

TEST(LzDecoder, NonSolidEntryKeepsWindowContents) {
  Harness h;
  LzScript s;
  s.Header(LzTableSet::Flat());
  for (char c : std::string("abcdefghij")) s.Lit(uint8_t(c));
  s.EndEntry(false);
  EXPECT_EQ(h.Run(s.TakeStream(), 100), Str("abcdefghij"));
  // Positions restart at 0; a distance beyond the new data reads what the
  // window holds there: from position 2 - (0x400000 - 2) = 4 on, "efghi" of
  // the first entry (5 bytes: 3 plus 2 for the far distance).
  s.ResetEntry();
  s.Header(LzTableSet::Flat());
  s.Lit('x');
  s.Lit('y');
  s.MatchTo(5, 0x400000 - 2);
  s.EndEntry(false);
  EXPECT_EQ(h.Run(s.TakeStream(), 100), Str("xyefghi"));
}

TEST(LzDecoder, InputExhaustionEndsTheEntry) {
  // No end mark: items go on while they start within the input; past the
  // last byte the reader sees zero bits, which decode as literal 0 (the first
  // 9-bit code), one every 9 bits.
  LzScript s;
  s.Header(LzTableSet::Flat());
  for (char c : std::string("truncated")) s.Lit(uint8_t(c));
  size_t bits = s.w.BitCount();
  Bytes packed = s.TakeStream();
  size_t zeros = (8 * (packed.size() + 1) - bits + 8) / 9;
  Bytes want = Str("truncated");
  want.insert(want.end(), zeros, 0);
  EXPECT_EQ(DecodeBothWays(packed, 100000), want);
  // An input that ends inside the header produces nothing.
  Bytes cut(packed.begin(), packed.begin() + 100);
  EXPECT_EQ(DecodeBothWays(cut, 100000), Bytes());
}

TEST(LzDecoder, OutputIsClampedToExpectedSize) {
  LzScript s;
  s.Header(LzTableSet::Flat());
  for (char c : std::string("0123456789")) s.Lit(uint8_t(c));
  s.EndEntry(false);
  EXPECT_EQ(DecodeBothWays(s.TakeStream(), 5), Str("01234"));
}

TEST(LzDecoder, MethodsTwentyNineAndThirtySixOnly) {
  LzScript s;
  s.Header(LzTableSet::Flat());
  for (char c : std::string("method")) s.Lit(uint8_t(c));
  s.EndEntry(false);
  Bytes packed = s.TakeStream();
  for (uint32_t method : {29u, 36u, 20u, 0u, 26u}) {
    Harness h;
    Bytes want = (method == 29 || method == 36) ? Str("method") : Bytes();
    EXPECT_EQ(h.Run(packed, 100, false, method), want) << method;
  }
}

TEST(LzDecoder, AlignedBytesPastTheDataStayInTheBuffer) {
  // Input consumed past its end near the buffer's end: the refill fails, the
  // bytes up to the buffer's end are what the buffer holds, then zeros, and
  // the position stops at the end of the buffer.
  Harness h;
  LzDecoder& d = *h.decoder;
  for (int k = 0; k < BitReader::kBufferSize; k++) d.buffer[k] = uint8_t(k);
  d.inputTop = 100;
  d.bytePos = BitReader::kBufferSize - 8;
  for (int k = 0; k < 8; k++) EXPECT_EQ(d.ReadAlignedByte(), uint32_t((BitReader::kBufferSize - 8 + k) & 0xFF));
  for (int k = 0; k < 100; k++) EXPECT_EQ(d.ReadAlignedByte(), 0u);
  EXPECT_EQ(d.bytePos, BitReader::kBufferSize);
}

// ---- Window wrap and large outputs -------------------------------------------

// Fills the model's window with `count` bytes: random literals, then long
// matches over them.
void Fill(LzScript& s, uint32_t count, std::mt19937& rng) {
  uint32_t start = s.pos;
  while (s.pos - start < count) {
    uint32_t left = count - (s.pos - start);
    if (s.pos - start < 3000 || left < 300 || rng() % 4 == 0) {
      s.Lit(uint8_t(rng()));
    } else {
      uint32_t d = 1 + rng() % std::min<uint32_t>(s.pos, 0x3FFFFF);
      uint32_t bonus = (d >= 0x2000) + (d >= 0x40000);
      uint32_t length = 3 + bonus + rng() % 256;
      if (length > left) length = left;
      if (length < 3 + bonus) {
        s.Lit(uint8_t(rng()));
        continue;
      }
      s.MatchTo(length, d);
    }
  }
}

TEST(LzDecoder, WindowWrapAndSolidEntriesAcrossIt) {
  std::mt19937 rng(99);
  LzScript s;
  s.Header(LzTableSet::Flat());
  // First entry: up to 3 bytes before the window's end, then a match whose
  // destination crosses the end.
  Fill(s, 0x400000 - 3, rng);
  s.MatchTo(10, 100);
  // Source crossing the end: 20 bytes from 30 back at position 7.
  s.MatchTo(20, 30);
  // The largest distance reads the byte 4 MiB back.
  s.MatchTo(40, 0x400000);
  Fill(s, 5000, rng);
  s.EndEntry(false);
  Bytes first = s.TakeOutput();
  Bytes firstPacked = s.TakeStream();
  Harness h;
  Bytes got = h.Run(firstPacked, first.size(), false);
  ASSERT_EQ(got.size(), first.size());
  EXPECT_TRUE(got == first);

  // Solid continuation: a match into the first entry's data across the wrap.
  s.MatchTo(200, 0x3FFF00);
  s.MatchTo(100, 0x400000);
  Fill(s, 1000, rng);
  s.EndEntry(false);
  Bytes second = s.TakeOutput();
  got = h.Run(s.TakeStream(), second.size(), true);
  EXPECT_TRUE(got == second);

  Harness checked;
  checked.decoder->forceCheckedPath = true;
  Bytes c = checked.Run(firstPacked, first.size(), false);
  EXPECT_TRUE(c == first);
}

TEST(LzDecoder, StopsAfterTheFlushThatPassesExpectedSize) {
  // About 8.5 MiB of output: the window is flushed when nearly full, at about
  // 4 MiB and 8 MiB. With expectedSize 5 MiB the second flush passes it, the
  // decoder stops there (input left unread) with exactly 5 MiB written.
  std::mt19937 rng(5);
  LzScript s;
  s.Header(LzTableSet::Flat());
  Fill(s, 0x880000, rng);
  s.EndEntry(false);
  Bytes all = s.TakeOutput();
  Bytes packed = s.TakeStream();
  Harness h;
  Bytes got = h.Run(packed, 0x500000, false);
  ASSERT_EQ(got.size(), 0x500000u);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), all.begin()));
  EXPECT_GT(h.source.left, 0u);
  // The whole stream with its real size.
  Harness full;
  got = full.Run(packed, all.size(), false);
  EXPECT_TRUE(got == all);
}

// The parts of a table that decoding reads.
bool SameTable(const HuffTable& a, const HuffTable& b) {
  return a.symbolCount == b.symbolCount && memcmp(a.limits, b.limits, sizeof a.limits) == 0 &&
         memcmp(a.firstIndex, b.firstIndex, sizeof a.firstIndex) == 0 &&
         memcmp(a.symbols, b.symbols, a.symbolCount * sizeof a.symbols[0]) == 0 &&
         memcmp(a.quick, b.quick, sizeof a.quick) == 0;
}

// A decoder cleared for reuse holds the tables of a fresh one: a header that
// fails after its lengths leaves haveTables set, and a later solid entry
// decodes with whatever tables the decoder holds.
TEST(LzDecoder, ClearAllLeavesTheTablesOfAFreshDecoder) {
  LzScript s;
  s.Header(LzTableSet::Flat());
  for (char c : std::string("tables")) s.Lit(uint8_t(c));
  s.EndEntry(true);
  Harness used;
  EXPECT_EQ(used.Run(s.TakeStream(), 6), Str("tables"));
  used.decoder->ClearAll();
  Harness fresh;
  const LzDecoder& a = *used.decoder;
  const LzDecoder& b = *fresh.decoder;
  EXPECT_TRUE(SameTable(a.mainTable, b.mainTable));
  EXPECT_TRUE(SameTable(a.distTable, b.distTable));
  EXPECT_TRUE(SameTable(a.lowDistTable, b.lowDistTable));
  EXPECT_TRUE(SameTable(a.repLenTable, b.repLenTable));
  EXPECT_TRUE(SameTable(a.levelTable, b.levelTable));
  EXPECT_EQ(memcmp(a.previousLengths, b.previousLengths, sizeof a.previousLengths), 0);
  EXPECT_EQ(a.haveTables, b.haveTables);
  EXPECT_EQ(a.blockType, b.blockType);
  EXPECT_EQ(a.lowBitsLast, b.lowBitsLast);
  EXPECT_EQ(a.lowBitsRepeat, b.lowBitsRepeat);
}

// ---- Answers of a decoding run -----------------------------------------------

const char* Name(DecodeResult r) {
  switch (r) {
    case DecodeResult::kDone:
      return "done";
    case DecodeResult::kDamaged:
      return "damaged";
    case DecodeResult::kStopped:
      return "stopped";
    case DecodeResult::kOutOfMemory:
      return "out of memory";
  }
  return "?";
}

TEST(LzDecoderAnswers, DoneOnlyWhenTheEntryGaveItsSize) {
  LzScript s;
  s.Header(LzTableSet::Flat());
  for (char c : std::string("hello")) s.Lit(uint8_t(c));
  s.EndEntry(true);
  const Bytes packed = s.TakeStream();
  const Bytes cut(packed.begin(), packed.begin() + 3);
  static const struct {
    const char* what;
    bool cutStream;
    u64 size;
    u32 method;
    int failAt;
    DecodeResult want;
  } kCases[] = {
      {"whole entry", false, 5, 29, -1, DecodeResult::kDone},
      {"method 36 alike", false, 5, 36, -1, DecodeResult::kDone},
      {"declared size larger than the data", false, 6, 29, -1, DecodeResult::kDamaged},
      {"declared size smaller", false, 4, 29, -1, DecodeResult::kDamaged},
      {"stream cut short", true, 5, 29, -1, DecodeResult::kDamaged},
      {"unknown method", false, 5, 20, -1, DecodeResult::kDamaged},
      {"source fails at once", false, 5, 29, 0, DecodeResult::kDamaged},
  };
  for (const auto& c : kCases) {
    Harness h;
    h.source.failAt = c.failAt;
    h.Run(c.cutStream ? cut : packed, c.size, false, c.method);
    EXPECT_STREQ(Name(h.result), Name(c.want)) << c.what;
    if (c.method == 20 || c.failAt == 0) {
      EXPECT_TRUE(h.sink.bytes.empty()) << c.what;
    }
  }
}

TEST(LzDecoderAnswers, ASinkThatAnswersStopEndsTheEntryAtOnce) {
  // About 8.5 MiB of output is flushed in pieces of nearly 4 MiB; the sink
  // stops after the first piece, so the decoder neither writes again nor
  // reads the rest of its input.
  std::mt19937 rng(9);
  LzScript s;
  s.Header(LzTableSet::Flat());
  Fill(s, 0x880000, rng);
  s.EndEntry(false);
  Bytes all = s.TakeOutput();
  Bytes packed = s.TakeStream();
  Harness h;
  h.sink.stopAfter = 1;
  Bytes got = h.Run(packed, all.size());
  EXPECT_STREQ(Name(h.result), "stopped");
  ASSERT_EQ(h.sink.writes.size(), 1u);
  EXPECT_LT(got.size(), all.size());
  EXPECT_TRUE(std::equal(got.begin(), got.end(), all.begin()));
  EXPECT_GT(h.source.left, 0u);
  // The same decoder goes on with the next entry as usual.
  h.sink.stopAfter = 0;
  EXPECT_EQ(h.Run(packed, all.size()), all);
  EXPECT_STREQ(Name(h.result), "done");
}

// Allocation limits are set after the decoder's own setup, so that only the
// allocation under test fails.
struct MemoryLimit {
  explicit MemoryLimit(size_t bytes) { gMemFailAbove = bytes; }
  ~MemoryLimit() { gMemFailAbove = 0; }
};

TEST(LzDecoderAnswers, AllocationFailuresAreAnswersNotExits) {
  {
    // No window: Init fails, and every entry answers out of memory.
    LzDecoder d;
    MemoryLimit limit(1 << 20);
    EXPECT_FALSE(d.Init());
    MemorySource src;
    MemorySink sink;
    Bytes packed = {0x00};
    src.Set(packed);
    EXPECT_STREQ(Name(d.DecodeEntry(src, sink, 5, 29, false)), "out of memory");
  }
  {
    // A PPM block asking for 2 MiB of model memory.
    Harness h;
    Bytes packed = {0xA5, 0x01, 0x12, 0x34, 0x56, 0x78, 0, 0, 0, 0};
    MemoryLimit limit(1 << 20);
    h.Run(packed, 100);
    EXPECT_STREQ(Name(h.result), "out of memory");
  }
  {
    // A filter record: the machine's 256 KiB memory is allocated with the
    // first record.
    LzScript s;
    s.Header(LzTableSet::Flat());
    FilterRecordBuilder r(FilterRecordBuilder::kBlockLength);
    r.Number(0).Number(4).Code(IdentityProgram());
    s.FilterRecord(r.Bytes());
    for (char c : std::string("abcdefgh")) s.Lit(uint8_t(c));
    s.EndEntry(true);
    Harness h;
    Bytes packed = s.TakeStream();
    MemoryLimit limit(100000);
    h.Run(packed, 8);
    EXPECT_STREQ(Name(h.result), "out of memory");
  }
}

// ---- Differential runs over arbitrary input ------------------------------------

TEST(LzDecoder, FastAndCheckedPathsAgreeOnArbitraryInput) {
  std::mt19937 rng(2024);
  for (int round = 0; round < 60; round++) {
    // A valid header with random complete-ish tables, then random bytes: the
    // items are arbitrary but decodable.
    LzScript s;
    LzTableSet t;
    for (auto& l : t.main) l = uint8_t(rng() % 3 ? 6 + rng() % 10 : 0);
    for (auto& l : t.dist) l = uint8_t(4 + rng() % 8);
    for (auto& l : t.low) l = uint8_t(3 + rng() % 5);
    for (auto& l : t.rep) l = uint8_t(3 + rng() % 6);
    s.Header(t);
    size_t n = 200 + rng() % 40000;
    for (size_t k = 0; k < n; k++) s.w.Byte(uint8_t(rng() % (round % 3 == 0 ? 256 : 7)));
    Bytes packed = s.TakeStream();
    DecodeBothWays(packed, round % 2 ? 1 << 22 : 5000);
    // Raw random input too.
    Bytes raw(100 + rng() % 3000);
    for (auto& b : raw) b = uint8_t(rng());
    raw[0] &= 0x7F;
    DecodeBothWays(raw, 1 << 22);
  }
}

}  // namespace
