#include "pack/lz_encoder.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "pack/filter_record_writer.h"
#include "pack/filter_transforms.h"
#include "pack/lz_match_finder.h"
#include "pack/lz_stream_writer.h"

using namespace lzcode;

namespace {

struct LevelParams {
  int hashBits;
  int depth;       // chain links searched per position
  u32 niceLength;  // a match this long ends the search
  bool lazy;       // look one position ahead before taking a match
  bool splitBlocks;
  bool fast;       // one candidate per hash, no chains
};

const LevelParams kLevels[6] = {
    {15, 1, 0, false, false, true},     // (0 is treated as 1)
    {15, 1, 0, false, false, true},     // 1: one candidate per position
    {17, 8, 32, true, true, false},     // 2
    {18, 24, 64, true, true, false},    // 3
    {20, 48, 160, true, true, false},   // 4
    {20, 96, 260, true, true, false},   // 5
};

constexpr u32 kMaxMatch = 260;
constexpr u32 kSplitChunk = 4096;
// Blocks are closed at this size even when the statistics stay the same, so
// that the symbols held in memory stay bounded.
constexpr size_t kMaxBlockSymbols = size_t(1) << 20;

inline int Log2(u32 v) { return 31 - __builtin_clz(v | 1); }

// A rough count of the bits a match saves against literals, for comparing
// candidates: eight bits per covered byte less the cost of the codes.
inline int MatchScore(u32 length, u32 distance) { return int(length) * 8 - 10 - Log2(distance); }
inline int RepScore(u32 length, int k) { return int(length) * 8 - 5 - k; }

// Symbol statistics of a run of symbols, for choosing block boundaries.
struct Histogram {
  u32 counts[kTableLengths];
  u32 total[4];

  void Clear() {
    memset(counts, 0, sizeof(counts));
    memset(total, 0, sizeof(total));
  }
  void Add(const LzSymbol& s) {
    counts[s.main]++;
    total[0]++;
    if (s.main >= kSymbolOldDistance && s.main < kSymbolShortMatch) {
      counts[kMainSymbols + kDistSymbols + kLowDistSymbols + s.slot]++;
      total[3]++;
    } else if (s.main >= kSymbolMatch) {
      counts[kMainSymbols + s.slot]++;
      total[1]++;
      if (s.slot > 9) {
        counts[kMainSymbols + kDistSymbols + s.lowValue]++;
        total[2]++;
      }
    }
  }
  void AddAll(const Histogram& o) {
    for (u32 i = 0; i < kTableLengths; i++) counts[i] += o.counts[i];
    for (int i = 0; i < 4; i++) total[i] += o.total[i];
  }
  // Entropy of the four alphabets in bits, and the rough size of a header.
  double Cost() const {
    static const int kStart[5] = {0, kMainSymbols, kMainSymbols + kDistSymbols,
                                  kMainSymbols + kDistSymbols + kLowDistSymbols, kTableLengths};
    double bits = 0;
    for (int a = 0; a < 4; a++) {
      if (total[a] == 0) continue;
      double t = total[a];
      bits += t * log2(t);
      for (int i = kStart[a]; i < kStart[a + 1]; i++)
        if (counts[i]) bits -= counts[i] * log2(double(counts[i]));
    }
    return bits;
  }
  double HeaderCost() const {
    int used = 0;
    for (u32 i = 0; i < kTableLengths; i++) used += counts[i] != 0;
    return 120 + 4.0 * used;
  }
};

}  // namespace

struct LzEncoder::Impl {
  explicit Impl(const LzEncoderSettings& s)
      : settings(s), params(kLevels[std::min(std::max(s.level, 1), 5)]), finder(params.hashBits, !params.fast) {}

  LzEncoderSettings settings;
  LevelParams params;
  LzMatchFinder finder;
  LzStreamWriter writer;
  LzEncoderStats stats;

  // Symbols parsed but not yet written, and the filter records they name.
  std::vector<LzSymbol> pending;
  std::vector<std::vector<u8>> records;
  bool entryFirstBlock = true;

  // Filter records of the entry being parsed: the plans, the next one to
  // write, and the buffer position of its block start (kNoRecord when it is
  // not in the chunk being parsed). The chunk starts at buffer position
  // chunkStart, which is byte chunkOffset of the entry's data.
  static constexpr u32 kNoRecord = ~0u;
  FilterRecordWriter recordWriter;
  const FilterRecordPlan* plans = nullptr;
  size_t planCount = 0;
  size_t nextPlan = 0;
  u32 nextRecordAt = kNoRecord;
  u32 chunkStart = 0;
  size_t chunkOffset = 0, chunkSize = 0;

  void Encode(const u8* data, size_t size, const FilterRecordPlan* plans, size_t planCount, bool solid,
              std::vector<u8>& out);
  void LocateNextRecord();
  // Records whose block starts at one of the bytes [p, p + length) that the
  // next item writes go before it.
  void RecordsBefore(u32 p, u32 length) {
    if (p + length > nextRecordAt) WriteRecords(p, length);
  }
  void WriteRecords(u32 p, u32 length);
  void PushLiteral(u32 p) {
    RecordsBefore(p, 1);
    pending.push_back(LzStreamWriter::Literal(finder.Data()[p]));
  }
  void Parse(u32 begin, u32 end);
  void ParseGreedy(u32 begin, u32 end);
  void ParseFast(u32 begin, u32 end);
  void EmitMatch(u32 at, u32 length, u32 distance);
  void FlushBlocks(BitWriter& out, bool final);
  void EmitBlock(BitWriter& out, size_t a, size_t b, bool last);
};

void LzEncoder::Impl::LocateNextRecord() {
  nextRecordAt = kNoRecord;
  if (nextPlan >= planCount) return;
  const size_t start = plans[nextPlan].blockStart;
  if (start >= chunkOffset && start < chunkOffset + chunkSize) nextRecordAt = chunkStart + u32(start - chunkOffset);
}

// The item at p covers the block start: the record says how far after the
// write position (the item's first byte) the block begins, at most 259 bytes
// (the longest match less one). The decoder's window always has at least 260
// free bytes at an item, so such a block start never counts as beyond the
// undelivered data.
void LzEncoder::Impl::WriteRecords(u32 p, u32 length) {
  while (nextRecordAt != kNoRecord && nextRecordAt < p + length) {
    const FilterRecordPlan& plan = plans[nextPlan];
    const size_t definitions = recordWriter.Definitions();
    std::vector<u8> record = recordWriter.MakeRecord(plan, nextRecordAt - p);
    // A plan's record is a standard program with a few numbers: far below the
    // body limit. Without it the block would reach the output unfiltered.
    if (record.empty()) abort();
    LzSymbol s{};
    s.main = kSymbolFilter;
    s.distExtra = u32(records.size());
    records.push_back(std::move(record));
    pending.push_back(s);
    stats.filterRecords++;
    stats.filterDefinitions += recordWriter.Definitions() - definitions;
    nextPlan++;
    LocateNextRecord();
  }
}

void LzEncoder::Impl::EmitMatch(u32 at, u32 length, u32 distance) {
  RecordsBefore(at, length);
  LzSymbol s;
  if (writer.MakeMatch(length, distance, LzMatchForm::kAuto, &s)) {
    pending.push_back(s);
    return;
  }
  // The parsers only propose codable matches; should one slip through, its
  // bytes go out as literals.
  for (u32 i = 0; i < length; i++) PushLiteral(at + i);
}

// Greedy parse: the longest match at each position (or the last distance when
// it is at least as long), inserting every position into the chains.
void LzEncoder::Impl::ParseGreedy(u32 begin, u32 end) {
  u32 p = begin;
  while (p < end) {
    u32 maxLen = std::min(kMaxMatch, end - p);
    LzMatch m = finder.FindLongest(p, maxLen, params.depth, params.niceLength);
    u32 rep = writer.state.recentDistances[0];
    if (rep != 0) {
      u32 rl = finder.MatchLength(p, rep, std::min(maxLen, 257u));
      if (rl >= 2 && rl + 1 >= m.length) m = {rl, rep};
    }
    if (m.length < 2) {
      PushLiteral(p);
      p++;
      continue;
    }
    EmitMatch(p, m.length, m.distance);
    u32 stop = p + m.length;
    for (u32 q = p + 1; q < stop && q + 4 <= end; q++) finder.Insert(q);
    p = stop;
  }
}

// Fast parse: the last distance, then the one candidate of the hash table;
// in runs without matches the search steps over more and more positions.
void LzEncoder::Impl::ParseFast(u32 begin, u32 end) {
  const u8* buf = finder.Data();
  u32 p = begin;
  u32 misses = 0;
  while (p < end) {
    u32 maxLen = std::min(kMaxMatch, end - p);
    if (maxLen >= 5) {
      u32 rep = writer.state.recentDistances[0];
      if (rep != 0 && rep < p && p - rep >= finder.LowLimit(p) && buf[p] == buf[p - rep] &&
          buf[p + 1] == buf[p + 1 - rep] && buf[p + 2] == buf[p + 2 - rep]) {
        u32 rl = finder.MatchLength(p, rep, std::min(maxLen, 257u));
        if (rl >= 3) {
          EmitMatch(p, rl, rep);
          p += rl;
          misses = 0;
          continue;
        }
      }
      LzMatch m = finder.FindFast(p, maxLen);
      if (m.length != 0) {
        EmitMatch(p, m.length, m.distance);
        u32 stop = p + m.length;
        if (stop + 4 <= end) finder.InsertFast(stop - 2);
        p = stop;
        misses = 0;
        continue;
      }
    }
    u32 step = 1 + (misses >> 6);
    if (step > end - p) step = end - p;
    for (u32 i = 0; i < step; i++) PushLiteral(p + i);
    p += step;
    misses++;
  }
}

// Lazy parse: before taking the best candidate at p, the candidate at p + 1 is
// looked at; when it scores higher, p becomes a literal.
void LzEncoder::Impl::Parse(u32 begin, u32 end) {
  if (params.fast) {
    ParseFast(begin, end);
    return;
  }
  if (!params.lazy) {
    ParseGreedy(begin, end);
    return;
  }
  struct Cand {
    u32 length, distance;
    int score;
  };
  auto search = [&](u32 p) {
    Cand c{0, 0, 0};
    u32 maxLen = std::min(kMaxMatch, end - p);
    LzMatch m = finder.FindLongest(p, maxLen, params.depth, params.niceLength);
    if (m.length) c = {m.length, m.distance, MatchScore(m.length, m.distance)};
    const LzCoderState& st = writer.state;
    for (int k = 0; k < 4; k++) {
      u32 d = st.recentDistances[k];
      if (d == 0) continue;
      u32 rl = finder.MatchLength(p, d, std::min(maxLen, 257u));
      if (rl < 2) continue;
      int sc = RepScore(rl, k);
      if (k == 0 && st.repeatLength != 0 && rl >= st.repeatLength && d == st.repeatDistance) {
        int s258 = int(st.repeatLength) * 8 - 3;
        if (s258 > sc && s258 > c.score) {
          c = {st.repeatLength, d, s258};
          continue;
        }
      }
      if (sc > c.score) c = {rl, d, sc};
    }
    return c;
  };

  u32 p = begin;
  u32 inserted = begin;  // positions below this are in the chains
  Cand cur{0, 0, 0};
  bool haveCur = false;
  while (p < end) {
    if (!haveCur) {
      cur = search(p);
      inserted = p + 1;
    }
    haveCur = false;
    if (cur.score <= 0) {
      PushLiteral(p);
      p++;
      continue;
    }
    if (p + 1 < end && cur.length < params.niceLength) {
      Cand next = search(p + 1);
      inserted = p + 2;
      if (next.score > cur.score + 2) {
        PushLiteral(p);
        p++;
        cur = next;
        haveCur = true;
        continue;
      }
    }
    EmitMatch(p, cur.length, cur.distance);
    u32 stop = p + cur.length;
    for (u32 q = inserted; q < stop && q + 4 <= end; q++) finder.Insert(q);
    if (inserted < stop) inserted = stop;
    p = stop;
  }
}

void LzEncoder::Impl::EmitBlock(BitWriter& out, size_t a, size_t b, bool last) {
  LzBlock block;
  block.symbols.reserve(b - a + 1);
  for (size_t i = a; i < b; i++) {
    LzSymbol s = pending[i];
    if (s.main == kSymbolFilter) {
      u32 index = u32(block.records.size());
      block.records.push_back(records[s.distExtra]);
      s.distExtra = index;
    }
    block.symbols.push_back(s);
  }
  LzEndMark mark = !last ? LzEndMark::kNewTables
                   : settings.announceNewTables ? LzEndMark::kEntryNewTables
                                                : LzEndMark::kEntryKeepTables;
  block.symbols.push_back(LzStreamWriter::EndMark(mark));

  LzBlockOptions options;
  options.newTables = true;
  if (entryFirstBlock && writer.state.haveTables) {
    // A solid entry whose predecessor kept its tables: continue with them when
    // that is cheaper than a new-table mark and a new header.
    u64 reuse = writer.EstimateReuse(block);
    u64 fresh = writer.EstimateNewTables(block) + writer.currentLengths[kSymbolEndOfBlock] + 1;
    if (reuse <= fresh) {
      options.newTables = false;
      stats.reusedTables++;
    } else {
      LzBlock mark;
      mark.symbols.push_back(LzStreamWriter::EndMark(LzEndMark::kNewTables));
      LzBlockOptions keep;
      keep.newTables = false;
      writer.WriteBlock(out, mark, keep);
    }
  }
  bool ok = writer.WriteBlock(out, block, options);
  (void)ok;
  if (options.newTables) stats.blocks++;
  entryFirstBlock = false;
}

// Writes the pending symbols as blocks. A block ends where the symbols of the
// next chunk of kSplitChunk would cost clearly less with tables of their own
// than together with the block (estimated by entropy and a header size). The
// last, still open block stays pending unless this is the end of the entry.
void LzEncoder::Impl::FlushBlocks(BitWriter& out, bool final) {
  std::vector<size_t> ends;
  size_t n = pending.size();
  u32 maxBlock = settings.maxBlockSymbols;
  size_t chunk = kSplitChunk;
  if (maxBlock != 0 && maxBlock < chunk) chunk = maxBlock;
  {
    Histogram block, piece, merged;
    block.Clear();
    size_t blockStart = 0;
    for (size_t c = 0; c < n; c += chunk) {
      size_t ce = std::min(n, c + chunk);
      bool split = false;
      if (params.splitBlocks) {
        piece.Clear();
        for (size_t i = c; i < ce; i++) piece.Add(pending[i]);
      }
      if (c > blockStart) {
        if ((maxBlock != 0 && ce - blockStart > maxBlock) || ce - blockStart > kMaxBlockSymbols) {
          split = true;
        } else if (params.splitBlocks) {
          merged = block;
          merged.AddAll(piece);
          split = merged.Cost() > block.Cost() + piece.Cost() + piece.HeaderCost();
        }
      }
      if (split) {
        ends.push_back(c);
        blockStart = c;
        if (params.splitBlocks) block = piece;
      } else if (params.splitBlocks) {
        block.AddAll(piece);
      }
    }
  }
  size_t a = 0;
  for (size_t e : ends) {
    EmitBlock(out, a, e, false);
    a = e;
  }
  if (final) {
    EmitBlock(out, a, n, true);
    pending.clear();
    records.clear();
  } else {
    pending.erase(pending.begin(), pending.begin() + ptrdiff_t(a));
  }
}

void LzEncoder::Impl::Encode(const u8* data, size_t size, const FilterRecordPlan* entryPlans, size_t count,
                             bool solid, std::vector<u8>& out) {
  if (!solid) {
    writer.state.Reset();
    finder.StartStream();
    // The decoder discards its filter definitions at a full reset.
    recordWriter.Reset();
  }
  entryFirstBlock = true;
  plans = entryPlans;
  planCount = count;
  nextPlan = 0;
  pending.reserve(std::min(size, size_t(LzMatchFinder::kChunkSize)) / 2 + 16);
  BitWriter bits(out);
  size_t offset = 0;
  do {
    u32 n = u32(std::min(size - offset, size_t(LzMatchFinder::kChunkSize)));
    u32 start = finder.Append(data + offset, n);
    chunkStart = start;
    chunkOffset = offset;
    chunkSize = n;
    LocateNextRecord();
    Parse(start, start + n);
    offset += n;
    FlushBlocks(bits, offset == size);
  } while (offset < size);
  bits.AlignToByte();
  plans = nullptr;
  planCount = nextPlan = 0;
  nextRecordAt = kNoRecord;
}

LzEncoder::LzEncoder(const LzEncoderSettings& settings) : impl(new Impl(settings)) {}
LzEncoder::~LzEncoder() = default;

// Entries are filtered as whole files; the plan's offsets are 32-bit, and a
// case-escaped text may grow to twice its size.
constexpr size_t kMaxFilteredEntry = 0x7FFFFFFF;

void LzEncoder::EncodeEntry(const u8* data, size_t size, bool solid, std::vector<u8>& out) {
  const LzEncoderSettings& s = impl->settings;
  if (s.filters && s.level >= 3 && size > 0 && size <= kMaxFilteredEntry) {
    FilterOptions options;
    options.allowCase = s.caseFilter;
    // Each entry's output starts at 0 for the decoder's filters (solid or not).
    FilteredData f = PlanFilters(data, size, 0, options);
    if (!f.blocks.empty()) {
      impl->Encode(f.data.data(), f.data.size(), f.blocks.data(), f.blocks.size(), solid, out);
      return;
    }
  }
  impl->Encode(data, size, nullptr, 0, solid, out);
}

void LzEncoder::EncodeFilteredEntry(const u8* data, size_t size, const std::vector<FilterRecordPlan>& plans,
                                    bool solid, std::vector<u8>& out) {
  impl->Encode(data, size, plans.data(), plans.size(), solid, out);
}

const LzEncoderSettings& LzEncoder::Settings() const { return impl->settings; }
const LzEncoderStats& LzEncoder::Stats() const { return impl->stats; }
