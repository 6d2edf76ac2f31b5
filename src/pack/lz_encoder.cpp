#include "pack/lz_encoder.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "pack/entry_stream.h"
#include "pack/filter_record_writer.h"
#include "pack/filter_transforms.h"
#include "pack/lz_match_finder.h"
#include "pack/lz_prices.h"
#include "pack/lz_stream_writer.h"

using namespace lzcode;

namespace {

struct LevelParams {
  LzFinderKind kind;
  int hashBits;
  int ways;          // kBucket: candidates per hash
  int depth;         // kTree: nodes walked per position
  u32 niceLength;    // a match this long ends the search (and is taken at once)
  u32 lazyLength;    // kBucket: a match shorter than this waits for the next
                     // position's candidate (0: greedy)
  int missShift;     // kBucket: after runs of literals the search
                     // steps over 1 + (misses >> missShift) positions (0: never)
  int passes;        // kTree: price-based parses of each segment
  bool splitBlocks;
};

const LevelParams kLevels[6] = {
    {LzFinderKind::kBucket, 16, 2, 0, 0, 0, 5, 0, false},     // (0 is treated as 1)
    {LzFinderKind::kBucket, 16, 2, 0, 0, 0, 5, 0, false},     // 1: greedy over a two-way bucket
    {LzFinderKind::kBucket, 17, 8, 0, 0, 16, 6, 0, true},     // 2: lazy over an eight-way bucket
    {LzFinderKind::kBucket, 18, 16, 0, 0, 32, 7, 0, true},    // 3: lazy over a sixteen-way bucket
    {LzFinderKind::kTree, 20, 1, 8, 32, 0, 0, 1, true},       // 4: one priced parse over a tree
    {LzFinderKind::kTree, 21, 1, 20, 112, 0, 0, 2, true},     // 5: two priced parses
};

constexpr u32 kSplitChunk = 4096;
// Blocks are closed at this size even when the statistics stay the same, so
// that the symbols held in memory stay bounded.
// The filter trial: the level of its encoder and the gain a filter must bring.
constexpr int kFilterTrialLevel = 1;
constexpr int kFilterTrialLevelHigh = 3;  // for levels 4 and 5
// Entries up to this size that start a stream are packed with and without
// their filters, and the smaller is kept.
constexpr size_t kExactFilterCheck = 256 << 10;
constexpr size_t kFilterGainPercent = 1;
constexpr size_t kFilterClearGainPercent = 3;
constexpr u32 kFilterTrustAfter = 4;
constexpr u32 kFilterTypeCount = 16;
constexpr size_t kMaxBlockSymbols = size_t(1) << 18;
// Bytes parsed between two looks for finished blocks.
constexpr u32 kParseStep = 1 << 18;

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

struct LzOptimalState;

// The data of an entry for Impl::Encode, chunk by chunk: the bytes the
// decoder's window will hold (filtered where filters are planned) and the
// filter blocks (offsets in those bytes) that start in the chunks given so far.
struct LzChunkFeed {
  virtual ~LzChunkFeed() = default;
  // Up to n bytes, fewer only at the end; valid until the next call of
  // Next or AtEnd.
  virtual const u8* Next(size_t n, size_t* got) = 0;
  // Nothing follows the bytes given.
  virtual bool AtEnd() = 0;
  // The number of bytes the entry is expected to give (a stream of one
  // entry sizes the finder's table by it).
  virtual u64 SizeHint() const = 0;
  std::vector<FilterRecordPlan> plans;
  size_t plansTaken = 0;  // plans before this one are written (and may be dropped)
};

namespace {

struct MemoryFeed : LzChunkFeed {
  MemoryFeed(const u8* data, size_t size, const FilterRecordPlan* p, size_t count) : data(data), size(size) {
    plans.assign(p, p + count);
  }
  const u8* Next(size_t n, size_t* got) override {
    *got = size - pos < n ? size - pos : n;
    const u8* at = data + pos;
    pos += *got;
    return at;
  }
  bool AtEnd() override { return pos == size; }
  u64 SizeHint() const override { return size; }
  const u8* data;
  size_t size, pos = 0;
};

// The source as it is.
struct SourceFeed : LzChunkFeed {
  // chunk: the encoder's buffer, kept from entry to entry (it is cleared
  // only when it grows).
  SourceFeed(EntrySource& source, std::vector<u8>& chunk) : source(source), chunk(chunk) {}
  const u8* Next(size_t n, size_t* got) override {
    if (chunk.size() < n) chunk.resize(n);
    size_t have = 0;
    if (peeked && n > 0) {
      chunk[0] = peek;
      peeked = false;
      have = 1;
    }
    have += ReadFully(source, chunk.data() + have, n - have);
    ended = have < n;
    *got = have;
    return chunk.data();
  }
  u64 SizeHint() const override { return source.ExpectedSize(); }
  bool AtEnd() override {
    if (ended) return true;
    if (!peeked) {
      peeked = source.Read(&peek, 1) == 1;
      ended = !peeked;
    }
    return ended;
  }
  EntrySource& source;
  std::vector<u8>& chunk;
  u8 peek = 0;
  bool peeked = false, ended = false;
};

// The source through the filter planner.
struct FilterFeed : LzChunkFeed {
  FilterFeed(EntrySource& source, const FilterOptions& options,
             std::function<bool(const FilterRecordPlan&, const u8*, const u8*)> keep)
      : source(source),
        planner(source.ExpectedSize(), 0, options,
                [&source](u64 at, u8* out, size_t n) { return source.ReadAt(at, out, n); }) {
    planner.SetKeep(std::move(keep));
  }
  // Fills the filtered bytes until `want` are waiting or the data has ended.
  void Fill(size_t want) {
    while (out.data.size() - pos < want && !finished) {
      constexpr size_t kRead = size_t(1) << 20;
      size_t n = kRead;
      if (!plain && read + n > kMaxFiltered) n = size_t(kMaxFiltered - read);
      input.resize(n);
      const size_t got = n ? ReadFully(source, input.data(), n) : 0;
      read += got;
      if (plain) {
        out.data.insert(out.data.end(), input.begin(), input.begin() + ptrdiff_t(got));
        finished = got < n;
        continue;
      }
      if (got) planner.Feed(input.data(), got, out);
      if (got < n || read == kMaxFiltered) {
        planner.Finish(out);
        // The block offsets are 32-bit: what a growing file adds beyond the
        // limit goes unfiltered.
        if (got < n) finished = true;
        else plain = true;
      }
      for (FilterRecordPlan& p : out.blocks) plans.push_back(p);
      out.blocks.clear();
    }
  }
  // The bytes handed out last stay where they are until this call.
  const u8* Next(size_t n, size_t* got) override {
    if (pos > 0) {
      out.data.erase(out.data.begin(), out.data.begin() + ptrdiff_t(pos));
      pos = 0;
    }
    Fill(n);
    *got = out.data.size() < n ? out.data.size() : n;
    pos = *got;
    return out.data.data();
  }
  bool AtEnd() override {
    Fill(1);
    return out.data.size() == pos;
  }
  // Filters keep the length (case escaping, which does not, is off in vaz).
  u64 SizeHint() const override { return source.ExpectedSize(); }
  static constexpr u64 kMaxFiltered = 0x7FFFFFFF;
  EntrySource& source;
  FilterPlanner planner;
  FilteredData out;
  size_t pos = 0;
  std::vector<u8> input;
  u64 read = 0;
  bool finished = false, plain = false;
};

// Per filter type: trials so far, and how many of them gained (clearly).
struct FilterTrials {
  u32 trials[16] = {}, gains[16] = {}, clearGains[16] = {};
};

}  // namespace

struct LzEncoder::Impl {
  explicit Impl(const LzEncoderSettings& s)
      : settings(s), params(kLevels[std::min(std::max(s.level, 1), 5)]),
        finder(params.hashBits, params.kind, params.ways) {}

  LzEncoderSettings settings;
  LevelParams params;
  LzMatchFinder finder;
  LzStreamWriter writer;
  LzEncoderStats stats;
  const std::function<void(u64)>* progress = nullptr;
  std::unique_ptr<LzOptimalState> opt;  // kTree: the parse's buffers and prices
  std::unique_ptr<LzEncoder> trial;      // packs planned filter blocks both ways
  // The buffers streamed entries are read into, kept from entry to entry.
  std::vector<u8> feedChunk, headBytes;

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
              std::vector<u8>& out) {
    MemoryFeed feed(data, size, plans, planCount);
    Encode(feed, solid, out, nullptr);
  }
  // With a sink, the packed bytes go there as they are made (out holds only
  // the bytes of the chunk being written).
  void Encode(LzChunkFeed& feed, bool solid, std::vector<u8>& out, PackedSink* sink);
  // Drops the planned filters that do not pay, restoring their bytes.
  void KeepPayingFilters(const u8* original, FilteredData& f);
  // The same choice for one block, in the order of the blocks.
  bool KeepFilter(FilterTrials& t, const FilterRecordPlan& plan, const u8* original, const u8* filtered);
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
  // Parses from begin on until an item ends at or after stopAt; matches may
  // reach up to end (the end of the data in the finder). Returns where the
  // last item ends.
  u32 Parse(u32 begin, u32 stopAt, u32 end);
  u32 ParseLazy(u32 begin, u32 stopAt, u32 end);
  u32 ParseOptimal(u32 begin, u32 stopAt, u32 end);
  u32 OptimalSegment(u32 begin, u32 n, u32 end, bool find, const LzPrices& prices, std::vector<u32>& counts);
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

// Lazy parse over the bucket finder: before taking the best candidate
// at p, the candidate at p + 1 is looked at (unless the match at p is long
// enough already); when it scores higher, p becomes a literal. Without a
// lazy length the parse is greedy. The recent distances are checked once per
// searched position. In long runs without matches (packed or random data)
// the search steps over more and more positions, which are then neither
// searched nor inserted.
u32 LzEncoder::Impl::ParseLazy(u32 begin, u32 stopAt, u32 end) {
  struct Cand {
    u32 length, distance;
    int score;
  };
  auto search = [&](u32 p) {
    Cand c{0, 0, 0};
    const u32 maxLen = std::min(kMaxLzMatch, end - p);
    if (p + 5 <= end) finder.Prefetch(p + 1);
    const LzMatch m = finder.FindBucket(p, maxLen);
    if (m.length) c = {m.length, m.distance, MatchScore(m.length, m.distance)};
    const LzCoderState& st = writer.state;
    const u8* buf = finder.Data();
    for (int k = 0; k < 4; k++) {
      const u32 d = st.recentDistances[k];
      if (d == 0 || d >= p || maxLen < 2 || buf[p] != buf[p - d] || buf[p + 1] != buf[p + 1 - d]) continue;
      const u32 rl = finder.MatchLength(p, d, std::min(maxLen, kMaxOldDistanceMatch));
      if (rl < 2) continue;
      const int sc = RepScore(rl, k);
      if (k == 0 && st.repeatLength != 0 && rl >= st.repeatLength && d == st.repeatDistance) {
        const int s258 = int(st.repeatLength) * 8 - 3;
        if (s258 > sc && s258 > c.score) {
          c = {st.repeatLength, d, s258};
          continue;
        }
      }
      if (sc > c.score) c = {rl, d, sc};
    }
    return c;
  };

  const bool lazy = params.lazyLength != 0;
  u32 p = begin;
  u32 inserted = begin;  // positions below this are in the finder
  u32 misses = 0;
  Cand cur{0, 0, 0};
  bool haveCur = false;
  while (p < stopAt) {
    if (!haveCur) {
      cur = search(p);
      inserted = p + 1;
    }
    haveCur = false;
    if (cur.score <= 0) {
      u32 step = params.missShift ? 1 + (misses >> params.missShift) : 1;
      if (step > end - p) step = end - p;
      for (u32 i = 0; i < step; i++) PushLiteral(p + i);
      p += step;
      misses++;
      continue;
    }
    misses = 0;
    if (lazy && p + 1 < end && cur.length < params.lazyLength) {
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
    const u32 stop = p + cur.length;
    // A greedy parse inserts only the end of a long match: what follows is
    // most often found from there.
    u32 from = inserted;
    if (!lazy && stop - from > 16) from = stop - 8;
    for (u32 q = from; q < stop && q + 4 <= end; q++) finder.InsertBucket(q);
    if (inserted < stop) inserted = stop;
    p = stop;
  }
  return p;
}

// Price-based parse over the tree finder, segment by segment. The matches of
// every position of a segment are collected first; then a shortest path over
// the segment's positions chooses among literals, old distances, the repeat
// of the last match, short matches and explicit matches of every length up
// to each match found, with prices from the symbol statistics of what was
// parsed before (see LzPrices). Each node of the path carries the recent
// distances that its best path leaves, which the coding of the following
// items depends on. With two passes the segment is parsed again with the
// prices of its own first parse. A match or old distance of the nice length
// or longer is taken whole.
namespace {

constexpr u32 kSegment = 1 << 15;
constexpr u32 kInfinite = 0xFFFFFFFFu;

enum : u8 { kFormLiteral, kFormRepeat, kFormOld0, kFormOld1, kFormOld2, kFormOld3, kFormShort, kFormLong };

struct PathNode {
  u32 cost;
  u32 from;      // node the best path comes from
  u32 distance;  // of the item that reaches this node (0: literal)
  u32 reps[4];   // recent distances after that item
  u16 length;
  u16 repeatLength;  // the last match's length after that item
  u8 form;
};

}  // namespace

struct LzOptimalState {
  std::vector<LzMatch> matches;
  std::vector<u32> first;  // matches of position i: [first[i], first[i + 1])
  std::vector<PathNode> nodes;
  std::vector<u32> path;
  LzPrices prices;
  std::vector<u32> counts;
  bool haveCounts = false;
};

u32 LzEncoder::Impl::ParseOptimal(u32 begin, u32 stopAt, u32 end) {
  if (!opt) opt.reset(new LzOptimalState);
  LzOptimalState& o = *opt;
  if (!o.haveCounts) {
    o.prices.SetDefault();
    o.counts.assign(kTableLengths, 0);
  }
  u32 s = begin;
  while (s < stopAt) {
    const u32 n = std::min(kSegment, stopAt - s);
    o.matches.clear();
    o.first.assign(n + 1, 0);
    std::vector<u32> counts(kTableLengths, 0);
    u32 taken = OptimalSegment(s, n, end, true, o.prices, counts);
    for (int pass = 1; pass < params.passes; pass++) {
      // Prices of this segment's own parse, with what came before as a floor.
      std::vector<u32> mixed(kTableLengths);
      for (u32 i = 0; i < kTableLengths; i++) mixed[i] = counts[i] * 2 + o.counts[i] / 4;
      LzPrices own;
      own.Set(mixed.data());
      std::fill(counts.begin(), counts.end(), 0);
      taken = OptimalSegment(s, n, end, false, own, counts);
    }
    // Emit the path.
    const u8* buf = finder.Data();
    (void)buf;
    for (size_t j = o.path.size(); j-- > 0;) {
      const PathNode& node = o.nodes[o.path[j]];
      const u32 at = s + node.from;
      if (node.form == kFormLiteral) {
        PushLiteral(at);
      } else {
        EmitMatch(at, node.length, node.distance);
      }
    }
    // Statistics for the next segment's prices: this segment weighs most.
    for (u32 i = 0; i < kTableLengths; i++) o.counts[i] = o.counts[i] / 2 + counts[i];
    o.prices.Set(o.counts.data());
    o.haveCounts = true;
    s += taken;
  }
  return s;
}

// One shortest-path parse of the n positions from s; leaves the chosen items
// (node indices, last first) in opt->path, adds their symbols to counts and
// returns n. With `find` the matches of each position are searched (and
// kept for another pass) as the parse reaches it; positions inside a match
// of the nice length are then neither searched nor inserted: their bytes are
// a copy of earlier ones, which the finder holds already.
u32 LzEncoder::Impl::OptimalSegment(u32 s, u32 n, u32 end, bool find, const LzPrices& pr,
                                    std::vector<u32>& counts) {
  LzOptimalState& o = *opt;
  o.nodes.resize(n + 1);
  PathNode* nodes = o.nodes.data();
  for (u32 i = 1; i <= n; i++) nodes[i].cost = kInfinite;
  {
    const LzCoderState& st = writer.state;
    PathNode& n0 = nodes[0];
    n0.cost = 0;
    n0.from = 0;
    n0.distance = 0;
    n0.length = 0;
    n0.form = kFormLiteral;
    for (int k = 0; k < 4; k++) n0.reps[k] = st.recentDistances[k];
    n0.repeatLength = u16(st.repeatLength);
  }
  const u8* buf = finder.Data();
  const u32 nice = params.niceLength;
  u32 skipUntil = 0;
  LzMatch found[LzMatchFinder::kMaxMatches];

  for (u32 i = 0; i < n; i++) {
    if (find) {
      o.first[i] = u32(o.matches.size());
      if (i >= skipUntil) {
        const u32 p = s + i;
        if (p + 5 <= end) finder.Prefetch(p + 1);
        const int k = finder.FindAll(p, std::min(kMaxLzMatch, end - p), params.depth, nice, found);
        o.matches.insert(o.matches.end(), found, found + k);
      }
      o.first[i + 1] = u32(o.matches.size());
    }
    const PathNode& at = nodes[i];
    const u32 c = at.cost;
    const u32 p = s + i;
    const u32 maxLen = std::min(kMaxLzMatch, n - i);
    auto relax = [&](u32 len, u32 cost, u8 form, u32 d) {
      PathNode& t = nodes[i + len];
      if (cost >= t.cost) return;
      t.cost = cost;
      t.from = i;
      t.distance = d;
      t.length = u16(len);
      t.form = form;
      const PathNode& f = nodes[i];
      switch (form) {
        case kFormLiteral:
        case kFormRepeat:
          memcpy(t.reps, f.reps, sizeof t.reps);
          t.repeatLength = f.repeatLength;
          break;
        case kFormOld0:
        case kFormOld1:
        case kFormOld2:
        case kFormOld3: {
          const int k = form - kFormOld0;
          t.reps[0] = f.reps[k];
          for (int j = 1; j < 4; j++) t.reps[j] = f.reps[j <= k ? j - 1 : j];
          t.repeatLength = u16(len);
          break;
        }
        default:
          t.reps[0] = d;
          t.reps[1] = f.reps[0];
          t.reps[2] = f.reps[1];
          t.reps[3] = f.reps[2];
          t.repeatLength = u16(len);
          break;
      }
    };
    relax(1, c + pr.Literal(buf[p]), kFormLiteral, 0);
    if (maxLen < 2) continue;

    // Old distances.
    u32 longestRep = 0;
    for (int k = 0; k < 4; k++) {
      const u32 d = at.reps[k];
      if (d == 0 || d >= p || p - d < finder.LowLimit(p)) continue;
      bool dup = false;
      for (int j = 0; j < k; j++) dup |= at.reps[j] == d;
      if (dup || buf[p] != buf[p - d] || buf[p + 1] != buf[p + 1 - d]) continue;
      const u32 rl = finder.MatchLength(p, d, std::min(maxLen, kMaxOldDistanceMatch));
      if (rl < 2) continue;
      if (k == 0 && at.repeatLength != 0 && rl >= at.repeatLength)
        relax(at.repeatLength, c + pr.RepeatLast(), kFormRepeat, d);
      const u32 base = c + pr.main[kSymbolOldDistance + k];
      if (rl >= nice) {
        relax(rl, base + pr.oldLength[rl], u8(kFormOld0 + k), d);
      } else {
        for (u32 l = 2; l <= rl; l++) relax(l, base + pr.oldLength[l], u8(kFormOld0 + k), d);
      }
      if (rl > longestRep) longestRep = rl;
    }

    // Explicit matches.
    const LzMatch* m = o.matches.data() + o.first[i];
    const int count = int(o.first[i + 1] - o.first[i]);
    const u32 longest = count ? std::min(m[count - 1].length, maxLen) : 0;
    if (std::max(longest, longestRep) >= nice) skipUntil = i + std::max(longest, longestRep);
    if (count == 0) continue;
    if (longestRep >= nice && longestRep >= longest) continue;
    u32 prevLen = 1;
    bool shortDone = false;
    for (int j = 0; j < count; j++) {
      const u32 d = m[j].distance;
      u32 len = std::min(m[j].length, maxLen);
      if (len <= prevLen) continue;
      const bool isRep = d == at.reps[0] || d == at.reps[1] || d == at.reps[2] || d == at.reps[3];
      if (isRep) {
        prevLen = len;
        continue;
      }
      if (!shortDone && d <= 256) {
        relax(2, c + pr.Short(d), kFormShort, d);
        shortDone = true;
      }
      const u32 bonus = LzMinMatchLength(d) - 3;
      const u32 dc = c + pr.Distance(d);
      u32 from = std::max(prevLen + 1, LzMinMatchLength(d));
      if (len >= nice) from = len;
      for (u32 l = from; l <= len; l++) relax(l, dc + pr.Long(l, bonus), kFormLong, d);
      prevLen = len;
    }
  }

  // Back from the end: the chosen nodes, last first, and their symbols.
  o.path.clear();
  for (u32 i = n; i > 0; i = nodes[i].from) o.path.push_back(i);
  for (size_t j = o.path.size(); j-- > 0;) {
    const PathNode& t = nodes[o.path[j]];
    const PathNode& f = nodes[t.from];
    switch (t.form) {
      case kFormLiteral:
        counts[buf[s + t.from]]++;
        break;
      case kFormRepeat:
        counts[kSymbolRepeatMatch]++;
        break;
      case kFormShort:
        counts[kSymbolShortMatch + lzcode::ShortDistGroupOf(t.distance - 1)]++;
        break;
      case kFormLong: {
        const u32 bonus = LzMinMatchLength(t.distance) - 3;
        counts[kSymbolMatch + lzcode::LengthSlotOf(t.length - bonus - 3)]++;
        const u32 v = t.distance - 1;
        const u32 slot = lzcode::DistSlotOf(v);
        counts[LzPrices::kDistAt + slot]++;
        if (slot > 9) counts[LzPrices::kLowAt + ((v - kDistSlots.base[slot]) & 15)]++;
        break;
      }
      default: {
        const int k = t.form - kFormOld0;
        if (k == 0 && t.length == f.repeatLength) {
          counts[kSymbolRepeatMatch]++;
        } else {
          counts[kSymbolOldDistance + k]++;
          counts[LzPrices::kRepLenAt + lzcode::LengthSlotOf(t.length - 2)]++;
        }
        break;
      }
    }
  }
  return n;
}

u32 LzEncoder::Impl::Parse(u32 begin, u32 stopAt, u32 end) {
  if (params.kind == LzFinderKind::kTree) return ParseOptimal(begin, stopAt, end);
  return ParseLazy(begin, stopAt, end);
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

void LzEncoder::Impl::Encode(LzChunkFeed& feed, bool solid, std::vector<u8>& out, PackedSink* sink) {
  if (!solid) {
    writer.state.Reset();
    finder.StartStream(settings.singleEntryStreams ? feed.SizeHint() : LzMatchFinder::kUnknownSize);
    // The decoder discards its filter definitions at a full reset.
    recordWriter.Reset();
    // A stream's output depends on nothing before it (also not on the prices
    // learnt from another stream), so that the same entry packs the same way
    // in whichever encoder object and thread packs it.
    if (opt) opt->haveCounts = false;
  }
  entryFirstBlock = true;
  nextPlan = 0;
  BitWriter bits(out);
  size_t offset = 0;
  bool final;
  do {
    size_t got = 0;
    const u8* chunk = feed.Next(LzMatchFinder::kChunkSize, &got);
    const u32 n = u32(got);
    // (An empty chunk may come as a null pointer, which copying must not see.)
    static const u8 kNothing = 0;
    u32 start = finder.Append(n != 0 ? chunk : &kNothing, n);
    // (AtEnd may move the bytes Next gave.)
    final = feed.AtEnd();
    if (pending.capacity() == 0) pending.reserve((final ? n : LzMatchFinder::kChunkSize) / 2 + 16);
    // Plans written already are dropped; the ones of this chunk are known.
    feed.plans.erase(feed.plans.begin(), feed.plans.begin() + ptrdiff_t(nextPlan));
    nextPlan = 0;
    plans = feed.plans.data();
    planCount = feed.plans.size();
    chunkStart = start;
    chunkOffset = offset;
    chunkSize = n;
    LocateNextRecord();
    // The chunk is parsed in steps, each followed by the blocks it
    // completes, so that the symbols held stay few.
    for (u32 p = start; p < start + n;) {
      p = Parse(p, std::min(start + n, p + kParseStep), start + n);
      if (p < start + n) FlushBlocks(bits, false);
    }
    offset += n;
    FlushBlocks(bits, final);
    if (sink != nullptr) Drain(out, *sink);
    if (progress != nullptr && *progress) (*progress)(n);
  } while (!final);
  bits.AlignToByte();
  if (sink != nullptr) Drain(out, *sink);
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
    if (!f.blocks.empty()) impl->KeepPayingFilters(data, f);
    if (!f.blocks.empty() && !solid && size <= kExactFilterCheck) {
      // A small entry that starts a stream is packed both ways for real and
      // the smaller kept; the encoder is left in the state of the one kept,
      // which a solid continuation builds on.
      std::vector<u8> plain;
      impl->Encode(data, size, nullptr, 0, false, plain);
      const size_t mark = out.size();
      impl->Encode(f.data.data(), f.data.size(), f.blocks.data(), f.blocks.size(), false, out);
      if (out.size() - mark < plain.size()) return;
      out.resize(mark);
      impl->Encode(data, size, nullptr, 0, false, out);
      return;
    }
    if (!f.blocks.empty()) {
      impl->Encode(f.data.data(), f.data.size(), f.blocks.data(), f.blocks.size(), solid, out);
      return;
    }
  }
  impl->Encode(data, size, nullptr, 0, solid, out);
}

// Each planned block is packed by a fast encoder from a fresh state, once as
// it is and once filtered; the filter stays only when it makes the block at
// least kFilterGainPercent smaller. Once the first kFilterTrustAfter blocks
// of a type have all gained kFilterClearGainPercent or more (the sections of
// one program), the entry's further blocks of that type are kept untried;
// once they have all failed to gain, further ones are dropped untried. The entropy-based choice of PlanFilters
// does not predict what LZ gains (a delta filter lowers the byte entropy of a
// table whose rows LZ would have matched whole), and running a filter costs
// decoding time, which a gain below that margin does not pay for. Blocks that
// change length (case escaping) are kept as planned.
void LzEncoder::Impl::KeepPayingFilters(const u8* original, FilteredData& f) {
  std::vector<FilterRecordPlan> kept;
  FilterTrials t;
  for (const FilterRecordPlan& plan : f.blocks) {
    u8* block = f.data.data() + plan.blockStart;
    const u8* src = original + plan.outputStart;
    if (KeepFilter(t, plan, src, block))
      kept.push_back(plan);
    else
      memcpy(block, src, plan.outputLength);
  }
  f.blocks.swap(kept);
}

bool LzEncoder::Impl::KeepFilter(FilterTrials& t, const FilterRecordPlan& plan, const u8* src, const u8* block) {
  if (!trial) {
    LzEncoderSettings s;
    s.level = settings.level >= 4 ? kFilterTrialLevelHigh : kFilterTrialLevel;
    s.filters = false;
    s.singleEntryStreams = true;
    trial.reset(new LzEncoder(s));
  }
  const u32 type = u32(plan.type) < kFilterTypeCount ? u32(plan.type) : 0;
  if (plan.blockLength != plan.outputLength ||
      (t.trials[type] >= kFilterTrustAfter && t.clearGains[type] == t.trials[type]))
    return true;
  if (t.trials[type] >= kFilterTrustAfter && t.gains[type] == 0) return false;
  std::vector<u8> plain, filtered;
  trial->EncodeEntry(src, plan.outputLength, false, plain);
  trial->EncodeEntry(block, plan.blockLength, false, filtered);
  t.trials[type]++;
  if (filtered.size() * 100 <= plain.size() * (100 - kFilterClearGainPercent)) t.clearGains[type]++;
  if (filtered.size() * 100 <= plain.size() * (100 - kFilterGainPercent)) {
    t.gains[type]++;
    return true;
  }
  return false;
}

void LzEncoder::EncodeStream(EntrySource& source, bool solid, PackedSink& sink) {
  const LzEncoderSettings& s = impl->settings;
  std::vector<u8> out;
  if (!(s.filters && s.level >= 3)) {
    SourceFeed feed(source, impl->feedChunk);
    impl->Encode(feed, solid, out, &sink);
    return;
  }
  std::unique_ptr<HeadSource> head;
  EntrySource* from = &source;
  if (!solid) {
    // A small entry that starts a stream is tried with and without its
    // filters (EncodeEntry) and needs all of its bytes.
    std::vector<u8>& bytes = impl->headBytes;
    if (bytes.size() < kExactFilterCheck + 1) bytes.resize(kExactFilterCheck + 1);
    const size_t got = ReadFully(source, bytes.data(), kExactFilterCheck + 1);
    if (got <= kExactFilterCheck) {
      EncodeEntry(bytes.data(), got, false, out);
      Drain(out, sink);
      return;
    }
    head.reset(new HeadSource(std::vector<u8>(bytes.begin(), bytes.begin() + ptrdiff_t(got)), source));
    from = head.get();
  }
  if (source.ExpectedSize() > kMaxFilteredEntry) {
    SourceFeed feed(*from, impl->feedChunk);
    impl->Encode(feed, solid, out, &sink);
    return;
  }
  FilterOptions options;
  options.allowCase = s.caseFilter;
  FilterTrials trials;
  Impl* impl = this->impl.get();
  FilterFeed feed(*from, options, [&trials, impl](const FilterRecordPlan& plan, const u8* original, const u8* block) {
    return impl->KeepFilter(trials, plan, original, block);
  });
  impl->Encode(feed, solid, out, &sink);
}

void LzEncoder::EncodeFilteredEntry(const u8* data, size_t size, const std::vector<FilterRecordPlan>& plans,
                                    bool solid, std::vector<u8>& out) {
  impl->Encode(data, size, plans.data(), plans.size(), solid, out);
}

void LzEncoder::SetProgress(const std::function<void(u64)>* hook) { impl->progress = hook; }

const LzEncoderSettings& LzEncoder::Settings() const { return impl->settings; }
const LzEncoderStats& LzEncoder::Stats() const { return impl->stats; }
