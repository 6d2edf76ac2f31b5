// Round trips of the LZ encoder through the decoder, forced symbol choices
// through the low-level stream writer, and the Huffman code builder.
#include "pack/lz_encoder.h"

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <random>
#include <vector>

#include "pack/bit_writer.h"
#include "pack/huff_encoder.h"
#include "pack/lz_stream_writer.h"
#include "unpack/bit_reader.h"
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

u32 Rand(std::mt19937& rng, u32 n) { return u32(rng() % n); }

// Data with the structure real files have: words from a small vocabulary,
// runs, copies from near and far, and noise.
Bytes MakeMixed(size_t size, u32 seed) {
  std::mt19937 rng(seed);
  static const char* kWords[] = {"the ", "archive ", "window ", "table ", "code ", "length ",
                                 "distance ", "\n", ", ", "filter ", "0x", "block "};
  Bytes d;
  d.reserve(size);
  while (d.size() < size) {
    switch (Rand(rng, 6)) {
      case 0:
      case 1:
        for (int i = 0; i < 8; i++) {
          const char* w = kWords[Rand(rng, 12)];
          d.insert(d.end(), w, w + strlen(w));
        }
        break;
      case 2:
        d.insert(d.end(), 1 + Rand(rng, 300), u8(rng()));
        break;
      case 3:
        if (d.size() > 1000) {
          size_t from = d.size() - 1 - Rand(rng, u32(std::min<size_t>(d.size() - 1, 0x500000)));
          size_t n = 2 + Rand(rng, 400);
          for (size_t i = 0; i < n; i++) d.push_back(d[from + i]);
        }
        break;
      default:
        for (u32 i = 0, n = 1 + Rand(rng, 64); i < n; i++) d.push_back(u8(rng()));
        break;
    }
  }
  d.resize(size);
  return d;
}

Bytes MakeRandom(size_t size, u32 seed) {
  std::mt19937 rng(seed);
  Bytes d(size);
  for (u8& b : d) b = u8(rng());
  return d;
}

// ---- Huffman code construction -------------------------------------------

double KraftSum(const u8* lengths, int n) {
  double s = 0;
  for (int i = 0; i < n; i++)
    if (lengths[i]) s += 1.0 / double(1u << lengths[i]);
  return s;
}

// Plain Huffman code cost (no length limit), for comparison.
u64 UnlimitedHuffmanBits(std::vector<u64> w) {
  u64 total = 0;
  std::sort(w.begin(), w.end());
  while (w.size() > 1) {
    u64 a = w[0], b = w[1];
    w.erase(w.begin(), w.begin() + 2);
    total += a + b;
    w.insert(std::lower_bound(w.begin(), w.end(), a + b), a + b);
  }
  return total;
}

TEST(HuffEncoder, LengthLimitedCodes) {
  // Fibonacci frequencies want a depth of n - 1 without a limit.
  u32 fib[40];
  fib[0] = fib[1] = 1;
  for (int i = 2; i < 40; i++) fib[i] = fib[i - 1] + fib[i - 2];
  std::mt19937 rng(5);
  struct Case {
    int n;
    int maxLength;
    int kind;  // 0 Fibonacci, 1 random, 2 one symbol, 3 two symbols, 4 all equal,
               // 5 random over a wide range
  } cases[] = {{30, 15, 0}, {40, 15, 0}, {20, 7, 0}, {299, 15, 1}, {60, 15, 1}, {299, 15, 5},
               {17, 15, 1}, {299, 15, 2}, {28, 15, 3}, {256, 8, 4}, {20, 15, 0}};
  for (const Case& c : cases) {
    std::vector<u32> f(size_t(c.n), 0);
    for (int i = 0; i < c.n; i++) {
      if (c.kind == 0) f[size_t(i)] = fib[i];
      if (c.kind == 1) f[size_t(i)] = Rand(rng, 4) == 0 ? 0 : 1 + Rand(rng, 1000);
      if (c.kind == 5) f[size_t(i)] = Rand(rng, 4) == 0 ? 0 : 1 + Rand(rng, 1u << Rand(rng, 24));
      if (c.kind == 4) f[size_t(i)] = 7;
    }
    if (c.kind == 2) f[7] = 100;
    if (c.kind == 3) f[3] = 1, f[20] = 1000;
    std::vector<u8> len(size_t(c.n));
    BuildCodeLengths(f.data(), c.n, c.maxLength, len.data());
    int used = 0;
    std::vector<u64> w;
    for (int i = 0; i < c.n; i++) {
      EXPECT_EQ(f[size_t(i)] == 0, len[size_t(i)] == 0) << "symbol " << i;
      EXPECT_LE(len[size_t(i)], c.maxLength);
      if (f[size_t(i)]) used++, w.push_back(f[size_t(i)]);
    }
    if (used >= 2) {
      EXPECT_DOUBLE_EQ(KraftSum(len.data(), c.n), 1.0) << "n " << c.n;
      u64 bits = CodedBits(f.data(), len.data(), c.n);
      u64 best = UnlimitedHuffmanBits(w);
      EXPECT_GE(bits, best);
      // Without a binding limit the result is an optimal code.
      if (c.kind == 1 || c.kind == 4 || c.kind == 3) {
        EXPECT_EQ(bits, best) << "n " << c.n;
      }
    } else if (used == 1) {
      EXPECT_EQ(KraftSum(len.data(), c.n), 0.5);
    }
  }
}

TEST(HuffEncoder, CanonicalCodesInLengthThenSymbolOrder) {
  const u8 lengths[8] = {3, 3, 3, 3, 3, 2, 4, 4};
  u16 codes[8];
  AssignCodes(lengths, 8, codes);
  // Length 2: F = 00; length 3: A..E = 010..110; length 4: G, H = 1110, 1111.
  const u16 expect[8] = {2, 3, 4, 5, 6, 0, 14, 15};
  for (int i = 0; i < 8; i++) EXPECT_EQ(codes[i], expect[i]) << i;
}

TEST(BitWriter, EncodedNumbersReadBack) {
  const u32 values[] = {0, 1, 15, 16, 255, 256, 0xFFFF, 0x10000, 0x3C000, 0xFFFFFFFFu,
                        0xFFFFFF00u, 0xFFFFFF7Fu, 0x12345678u};
  const int sizes[] = {6, 6, 6, 10, 10, 18, 18, 34, 34, 14, 14, 14, 34};
  Bytes buf;
  BitWriter w(buf);
  w.PutBits(1, 3);  // start off the byte boundary
  for (u32 v : values) w.PutEncodedNumber(v);
  w.AlignToByte();
  BitReader r;
  r.LoadBytes(buf.data(), i32(buf.size()));
  r.SkipBits(3);
  for (size_t i = 0; i < CountOf(values); i++) {
    i32 before = r.bytePos * 8 + r.bitPos;
    EXPECT_EQ(r.ReadEncodedNumber(), values[i]);
    EXPECT_EQ(r.bytePos * 8 + r.bitPos - before, sizes[i]) << values[i];
  }
}

// ---- Forced symbols through the stream writer ------------------------------

// Builds entries symbol by symbol and keeps the bytes they must decode to,
// worked out from the meaning of each item (copy `length` bytes from
// `distance` back), not from the bits.
struct Script {
  LzStreamWriter writer;
  LzBlock block;
  LzBlock written;  // the last block, as WriteBlock coded it
  Bytes all;        // every byte of the stream so far (the window's history)
  size_t entryStart = 0;
  std::vector<Bytes> packed{Bytes()};
  std::unique_ptr<BitWriter> bits{new BitWriter(packed.back())};

  void Lit(u8 b) {
    block.symbols.push_back(LzStreamWriter::Literal(b));
    all.push_back(b);
  }
  void Lits(const char* s) {
    while (*s) Lit(u8(*s++));
  }
  void Raw(u16 main) {
    LzSymbol sym{};
    sym.main = main;
    block.symbols.push_back(sym);
  }
  // Forces the form and checks the main symbol it gives.
  void Match(u32 length, u32 distance, LzMatchForm form, int symLow, int symHigh) {
    LzSymbol sym;
    ASSERT_TRUE(writer.MakeMatch(length, distance, form, &sym)) << length << " " << distance;
    EXPECT_GE(sym.main, symLow) << length << " " << distance;
    EXPECT_LE(sym.main, symHigh) << length << " " << distance;
    block.symbols.push_back(sym);
    ASSERT_LE(distance, all.size());
    for (u32 i = 0; i < length; i++) all.push_back(all[all.size() - distance]);
  }
  void End(LzEndMark mark, const LzBlockOptions& options = LzBlockOptions()) {
    block.symbols.push_back(LzStreamWriter::EndMark(mark));
    ASSERT_TRUE(writer.WriteBlock(*bits, block, options));
    written = block;
    block.Clear();
  }
  // Closes the entry's bytes; the next symbols form a new entry.
  Bytes EntryBytes() { return Bytes(all.begin() + ptrdiff_t(entryStart), all.end()); }
  void NextEntry() {
    bits->AlignToByte();
    entryStart = all.size();
    packed.push_back(Bytes());
    bits.reset(new BitWriter(packed.back()));
  }
};

TEST(LzStreamWriter, EverySymbolKind) {
  Script s;
  Decoder dec;
  std::mt19937 rng(11);
  // Entry 1, block 1: 258 before any match does nothing; then history.
  s.Raw(258);
  for (int i = 0; i < 300; i++) s.Lit(u8(rng()));
  // Short matches: both ends of every distance group.
  const u32 shortDists[] = {1, 4, 5, 8, 9, 16, 17, 32, 33, 64, 65, 128, 129, 192, 193, 256};
  for (u32 d : shortDists) s.Match(2, d, LzMatchForm::kShort, 263, 270);
  // Long matches over every length slot (lowest and highest length) at near
  // distances, building up history.
  for (u32 slot = 0; slot < 28; slot++) {
    u32 lo = LengthBase[slot] + 3, hi = lo + (1u << LengthExtra[slot]) - 1;
    s.Match(lo, 100 + slot, LzMatchForm::kLong, int(271 + slot), int(271 + slot));
    s.Match(hi, 300, LzMatchForm::kLong, int(271 + slot), int(271 + slot));
  }
  s.End(LzEndMark::kNewTables);

  // Block 2: fill past 4 MiB with long matches, then every distance slot at
  // both of its ends, the length bonuses, and the whole window.
  while (s.all.size() < kWindowSize + 1000) s.Match(258, 300 + u32(s.all.size() % 7), LzMatchForm::kLong, 271, 298);
  for (u32 slot = 0; slot < 60; slot++) {
    u32 first = DistBase[slot] + 1, last = DistBase[slot] + (1u << DistExtra[slot]);
    for (u32 d : {first, last}) {
      u32 len = 5 + (d >= 0x2000) + (d >= 0x40000);
      s.Match(len, d, LzMatchForm::kLong, 271, 298);
      s.Lit('.');  // keeps the next distance from being a recent one
    }
  }
  s.Match(258, 0x1FFF, LzMatchForm::kLong, 298, 298);
  s.Match(259, 0x2000, LzMatchForm::kLong, 298, 298);
  s.Match(260, 0x40000, LzMatchForm::kLong, 298, 298);
  s.Match(5, 0x400000, LzMatchForm::kLong, 271, 271);
  s.Match(3, 0x1FFF, LzMatchForm::kLong, 271, 271);
  s.Match(4, 0x2000, LzMatchForm::kLong, 271, 271);
  s.Match(5, 0x40000, LzMatchForm::kLong, 271, 271);
  s.End(LzEndMark::kNewTables, [] {
    LzBlockOptions o;
    o.deltaMode = 1;  // lengths as differences to the block before
    return o;
  }());

  // Block 3: old distances (each of the four, every repeat-length slot),
  // 258 after matches, and the low-distance repeat code.
  s.Match(10, 1000, LzMatchForm::kLong, 271, 298);
  s.Match(10, 2000, LzMatchForm::kLong, 271, 298);
  s.Match(10, 3000, LzMatchForm::kLong, 271, 298);
  s.Match(10, 4000, LzMatchForm::kLong, 271, 298);  // recent: 4000 3000 2000 1000
  s.Match(7, 1000, LzMatchForm::kOldDistance, 262, 262);
  s.Match(7, 1000, LzMatchForm::kRepeatLast, 258, 258);
  s.Match(2, 3000, LzMatchForm::kOldDistance, 261, 261);
  s.Match(257, 4000, LzMatchForm::kOldDistance, 261, 261);
  s.Match(9, 4000, LzMatchForm::kOldDistance, 259, 259);
  s.Match(9, 1000, LzMatchForm::kOldDistance, 261, 261);
  for (u32 slot = 0; slot < 28; slot++) {
    u32 lo = LengthBase[slot] + 2, hi = lo + (1u << LengthExtra[slot]) - 1;
    s.Match(lo, 1000, LzMatchForm::kOldDistance, 259, 260);
    s.Match(hi, 2000, LzMatchForm::kOldDistance, 260, 262);
  }
  s.Match(2, 5, LzMatchForm::kShort, 264, 264);
  s.Match(2, 5, LzMatchForm::kRepeatLast, 258, 258);
  // 17 long distances with the same low four bits (5): the first is coded
  // plainly, the second with the repeat code, the other 15 take it over.
  for (u32 k = 1; k <= 17; k++) {
    s.Match(6, 0x1000 * k + 6, LzMatchForm::kLong, 271, 298);
    s.Lit('-');
  }
  s.Match(6, 0x345, LzMatchForm::kLong, 271, 298);  // low bits read again
  s.End(LzEndMark::kEntryKeepTables);
  int repeats = 0, taken = 0;
  for (const LzSymbol& sym : s.written.symbols) {
    repeats += sym.main >= 271 && sym.slot > 9 && sym.lowCode == 16;
    taken += sym.main >= 271 && sym.slot > 9 && sym.lowCode == kLowFromRepeat;
  }
  EXPECT_EQ(repeats, 1);
  EXPECT_EQ(taken, 15);
  Bytes entry1 = s.EntryBytes();
  s.NextEntry();

  // Entry 2 (solid): continues with the tables of entry 1 (only symbols that
  // have codes there), matches reach into entry 1, and its end asks for new
  // tables.
  u32 recent = s.writer.state.recentDistances[0];
  s.Match(40, recent, LzMatchForm::kOldDistance, 259, 259);
  s.Match(40, recent, LzMatchForm::kRepeatLast, 258, 258);
  s.Lits("---");
  LzBlockOptions keep;
  keep.newTables = false;
  s.block.symbols.push_back(LzStreamWriter::EndMark(LzEndMark::kEntryNewTables));
  EXPECT_TRUE(s.writer.CanReuseTables(s.block));
  s.block.symbols.pop_back();
  s.End(LzEndMark::kEntryNewTables, keep);
  Bytes entry2 = s.EntryBytes();
  s.NextEntry();

  // Entry 3 (solid): new tables given explicitly, with level-code lengths
  // that need the 15 escape and zero runs.
  for (int i = 0; i < 40; i++) s.Lit(i % 3 ? 'x' : 'y');
  u8 lengths[kTableLengths] = {};
  lengths['x'] = 1;
  lengths['y'] = 2;
  lengths[256] = 2;
  u8 level[kLevelSymbols] = {};
  level[1] = 1;
  level[19] = 2;
  level[18] = 3;
  level[0] = 4;
  level[2] = 15;
  LzBlockOptions explicitTables;
  explicitTables.lengths = lengths;
  explicitTables.levelLengths = level;
  explicitTables.deltaMode = 0;
  s.End(LzEndMark::kEntryKeepTables, explicitTables);
  Bytes entry3 = s.EntryBytes();
  s.NextEntry();

  EXPECT_EQ(dec.Run(s.packed[0], entry1.size(), false), entry1);
  EXPECT_EQ(dec.Run(s.packed[1], entry2.size(), true), entry2);
  EXPECT_EQ(dec.Run(s.packed[2], entry3.size(), true), entry3);
}

TEST(LzStreamWriter, RefusesWhatTheFormCannotSay) {
  LzStreamWriter w;
  LzSymbol sym;
  EXPECT_FALSE(w.MakeMatch(3, 1, LzMatchForm::kRepeatLast, &sym));
  EXPECT_FALSE(w.MakeMatch(3, 1, LzMatchForm::kOldDistance, &sym));
  EXPECT_FALSE(w.MakeMatch(3, 200, LzMatchForm::kShort, &sym));
  EXPECT_FALSE(w.MakeMatch(2, 257, LzMatchForm::kShort, &sym));
  EXPECT_FALSE(w.MakeMatch(3, 0x2000, LzMatchForm::kLong, &sym));   // needs 4 from 0x2000
  EXPECT_FALSE(w.MakeMatch(4, 0x40000, LzMatchForm::kLong, &sym));  // needs 5 from 0x40000
  EXPECT_FALSE(w.MakeMatch(259, 0x1FFF, LzMatchForm::kLong, &sym));
  EXPECT_FALSE(w.MakeMatch(5, 0x400001, LzMatchForm::kLong, &sym));
  EXPECT_TRUE(w.MakeMatch(260, 0x40000, LzMatchForm::kLong, &sym));
  EXPECT_EQ(sym.main, 298);
  EXPECT_FALSE(w.MakeMatch(258, 0x40000, LzMatchForm::kOldDistance, &sym));  // longest is 257

  // A block must end with an end mark, and reusing tables needs tables.
  LzBlock block;
  block.symbols.push_back(LzStreamWriter::Literal('a'));
  Bytes out;
  BitWriter bits(out);
  EXPECT_FALSE(w.WriteBlock(bits, block, LzBlockOptions()));
  block.symbols.push_back(LzStreamWriter::EndMark(LzEndMark::kEntryKeepTables));
  LzBlockOptions keep;
  keep.newTables = false;
  EXPECT_FALSE(w.WriteBlock(bits, block, keep));
  EXPECT_TRUE(out.empty());
}

// ---- Encoder round trips ----------------------------------------------------

Bytes Encode(LzEncoder& enc, const Bytes& data, bool solid) {
  Bytes packed;
  enc.EncodeEntry(data.data(), data.size(), solid, packed);
  return packed;
}

TEST(LzEncoder, SmallSizesAtEveryLevel) {
  const size_t sizes[] = {0, 1, 2, 3, 4, 5, 259, 260, 261, 262, 1000};
  for (int level = 1; level <= 5; level++) {
    LzEncoderSettings settings;
    settings.level = level;
    for (size_t size : sizes) {
      for (int kind = 0; kind < 3; kind++) {
        Bytes data = kind == 0 ? Bytes(size, 'a') : kind == 1 ? MakeRandom(size, u32(size)) : MakeMixed(size, 3);
        LzEncoder enc(settings);
        Decoder dec;
        EXPECT_EQ(dec.Run(Encode(enc, data, false), data.size(), false), data)
            << "level " << level << " size " << size << " kind " << kind;
      }
    }
  }
}

// Matches of exactly the longest lengths (258 near, 259 from 0x2000, 260
// from 0x40000) and runs that need more than one match.
TEST(LzEncoder, LongestMatches) {
  Bytes data = MakeRandom(0x50000, 8);
  Bytes unit = MakeRandom(300, 9);
  for (size_t at : {size_t(100), size_t(0x2100), size_t(0x40100)}) {
    for (size_t i = 0; i < 300; i++) data[at + i] = unit[i];
  }
  for (size_t i = 0; i < 300; i++) data.push_back(unit[i]);
  data.insert(data.end(), 5000, 'z');
  for (int level = 1; level <= 5; level++) {
    LzEncoderSettings settings;
    settings.level = level;
    LzEncoder enc(settings);
    Decoder dec;
    EXPECT_EQ(dec.Run(Encode(enc, data, false), data.size(), false), data) << "level " << level;
  }
}

// More than a window of data: the decoder's window wraps, and matches reach
// back exactly 4 MiB.
TEST(LzEncoder, DataBeyondTheWindow) {
  Bytes data = MakeMixed(kWindowSize + 0x60000, 21);
  Bytes marker = MakeRandom(4000, 22);
  for (size_t i = 0; i < marker.size(); i++) {
    data[0x1000 + i] = marker[i];
    data[0x1000 + kWindowSize + i] = marker[i];
  }
  for (int level : {1, 3, 5}) {
    LzEncoderSettings settings;
    settings.level = level;
    LzEncoder enc(settings);
    Bytes packed = Encode(enc, data, false);
    EXPECT_LT(packed.size(), data.size());
    Decoder dec;
    EXPECT_TRUE(dec.Run(packed, data.size(), false) == data) << "level " << level;
  }
}

// Entries of a solid set decoded one after another by one decoder; with and
// without announced new tables, with small blocks that force table changes
// inside an entry, and a non-solid entry in between that must decode alone.
TEST(LzEncoder, SolidSets) {
  std::vector<Bytes> entries;
  for (u32 i = 0; i < 6; i++) entries.push_back(MakeMixed(20000 + 7000 * i, 40 + i % 2));
  entries.push_back(Bytes());
  entries.push_back(Bytes(entries[2].begin(), entries[2].begin() + 5000));
  for (int level : {1, 2, 3, 5}) {
    for (int variant = 0; variant < 3; variant++) {
      LzEncoderSettings settings;
      settings.level = level;
      settings.announceNewTables = variant == 1;
      settings.maxBlockSymbols = variant == 2 ? 3000 : 0;
      LzEncoder enc(settings);
      Decoder dec;
      for (size_t i = 0; i < entries.size(); i++) {
        bool solid = i != 0 && i != 4;
        Bytes packed = Encode(enc, entries[i], solid);
        EXPECT_EQ(dec.Run(packed, entries[i].size(), solid), entries[i])
            << "level " << level << " variant " << variant << " entry " << i;
        if (!solid) {
          Decoder alone;
          EXPECT_EQ(alone.Run(packed, entries[i].size(), false), entries[i]);
        }
      }
      const LzEncoderStats& st = enc.Stats();
      if (variant == 1) {
        EXPECT_EQ(st.reusedTables, 0u);
      } else if (variant == 0) {
        EXPECT_GT(st.reusedTables, 0u) << "level " << level;
      } else {
        EXPECT_GT(st.blocks, entries.size()) << "level " << level;
      }
    }
  }
}

#ifndef _WIN32
// Regular files under a folder, largest first up to a total.
std::vector<Bytes> ReadTree(const char* root, size_t maxFile, size_t total) {
  std::vector<std::string> names;
  std::vector<std::string> stack{root};
  while (!stack.empty() && names.size() < 20000) {
    std::string dir = stack.back();
    stack.pop_back();
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) continue;
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::string path = dir + "/" + e->d_name;
      struct stat st;
      if (lstat(path.c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) stack.push_back(path);
      if (S_ISREG(st.st_mode) && st.st_size > 0) names.push_back(path);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  std::vector<Bytes> files;
  size_t sum = 0;
  for (const std::string& n : names) {
    if (sum >= total) break;
    FILE* f = fopen(n.c_str(), "rb");
    if (f == nullptr) continue;
    Bytes b(maxFile);
    size_t got = fread(b.data(), 1, b.size(), f);
    fclose(f);
    b.resize(got);
    if (got == 0) continue;
    sum += got;
    files.push_back(std::move(b));
  }
  return files;
}

// Files of this machine, one solid set per folder, at every level.
TEST(LzEncoder, FilesOfThisMachine) {
  struct Source {
    const char* root;
    size_t maxFile;
    size_t total;
  } sources[] = {{"/usr/share/doc", 200000, 1500000}, {"/usr/bin", 400000, 2000000}};
  for (const Source& src : sources) {
    std::vector<Bytes> files = ReadTree(src.root, src.maxFile, src.total);
    if (files.empty()) continue;
    for (int level = 1; level <= 5; level++) {
      LzEncoderSettings settings;
      settings.level = level;
      LzEncoder solidEnc(settings), plainEnc(settings);
      Decoder solidDec, plainDec;
      size_t in = 0, out = 0;
      for (size_t i = 0; i < files.size(); i++) {
        Bytes packed = Encode(solidEnc, files[i], i != 0);
        ASSERT_TRUE(solidDec.Run(packed, files[i].size(), i != 0) == files[i])
            << src.root << " level " << level << " file " << i;
        in += files[i].size();
        out += packed.size();
        if (i % 4 == 0) {
          Bytes alone = Encode(plainEnc, files[i], false);
          ASSERT_TRUE(plainDec.Run(alone, files[i].size(), false) == files[i]);
        }
      }
      EXPECT_LT(out, in);
    }
  }
}
#endif

}  // namespace
