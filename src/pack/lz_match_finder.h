// Match finders over the 4 MiB window.
//
// The finder owns the history buffer. Data is appended in chunks; the buffer
// keeps at least the last 4 MiB before the current chunk and drops older data
// in steps of the window size, so that the links, indexed by position modulo
// the window size, stay valid. Position 0 of the buffer is a dummy byte: table
// entries of 0 mean "empty".
//
// Two kinds:
//
//   kBucket  several candidates per hash of four bytes, newest first, in a
//            bucket of one or a few cache lines (FindBucket): a bounded
//            search whose cost does not grow with the window's contents
//   kTree    a binary search tree per four-byte hash over the window, sorted
//            by the bytes that follow (FindAll): every position is inserted
//            as the root of its hash's tree while the walk from the old root
//            collects matches of increasing length, so one walk both finds
//            and inserts; the walk is cut after `depth` nodes
#pragma once

#include <vector>

#include "pack/lz_code_tables.h"
#include "platform/base.h"

struct LzMatch {
  u32 length;
  u32 distance;
};

// Bytes of a match that the stream can code at this distance as an explicit
// match: at least 3, one more from 0x2000 on and two more from 0x40000 on.
inline u32 LzMinMatchLength(u32 distance) {
  return 3 + (distance >= kLengthBonusDistance1 ? 1 : 0) + (distance >= kLengthBonusDistance2 ? 1 : 0);
}
// The longest explicit match at this distance (258 plus the bonus bytes).
inline u32 LzMaxMatchLength(u32 distance) { return 255 + LzMinMatchLength(distance); }

enum class LzFinderKind : u8 { kBucket, kTree };

// A table of u32, all zero at first (MemAllocTable).
class LzTable {
 public:
  explicit LzTable(size_t entries);
  ~LzTable();
  LzTable(const LzTable&) = delete;
  LzTable& operator=(const LzTable&) = delete;
  u32& operator[](size_t i) { return data_[i]; }
  const u32& operator[](size_t i) const { return data_[i]; }
  size_t size() const { return size_; }

 private:
  u32* data_;
  size_t size_;
};

// The history: a buffer of a fixed capacity, whose pages the system supplies
// as the data reaches them.
class LzHistory {
 public:
  explicit LzHistory(size_t capacity);
  ~LzHistory();
  LzHistory(const LzHistory&) = delete;
  LzHistory& operator=(const LzHistory&) = delete;
  u8* data() { return data_; }
  const u8* data() const { return data_; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  u8 operator[](size_t i) const { return data_[i]; }
  // Keeps the first n bytes (n <= size()).
  void Truncate(size_t n) { size_ = n; }
  // Appends n bytes; size() + n must not exceed the capacity.
  void Append(const u8* p, size_t n);

 private:
  u8* data_;
  size_t size_ = 0;
  size_t capacity_;
};

class LzMatchFinder {
 public:
  static constexpr u32 kChunkSize = kWindowSize;
  static constexpr int kMaxBucketWays = 16;
  // Most matches FindAll reports for one position.
  static constexpr int kMaxMatches = 32;

  // bucketWays: candidates per hash for kBucket (2..kMaxBucketWays; 2, 4, 8
  // and 16 are the fast ones).
  LzMatchFinder(int hashBits, LzFinderKind kind, int bucketWays = 4);

  // Forgets the history: matches never reach before the next appended byte.
  // A stream known to hold about `expectedSize` bytes hashes into only as
  // much of the table as that many positions need (the leading part), so
  // that a small stream keeps its searches in a few cache lines and pages;
  // an unknown size (a solid stream goes on past its first entry) takes the
  // whole table. Entries of earlier streams are never found either way, so
  // the stream's matches depend only on its bytes and this size.
  static constexpr u64 kUnknownSize = ~u64(0);
  void StartStream(u64 expectedSize = kUnknownSize);
  // Appends up to kChunkSize bytes; returns the buffer position of the first.
  u32 Append(const u8* data, u32 size);
  u8* Data() { return buf.data(); }
  u32 End() const { return u32(buf.size()); }

  // Bytes of memory the finder holds (buffer capacity and tables).
  size_t MemoryUse() const;

  // kBucket: the longest codable match among the bucket's candidates (length
  // 0 when none); records p. Ties go to the nearer candidate.
  LzMatch FindBucket(u32 p, u32 maxLength);
  // kBucket: records p without searching.
  void InsertBucket(u32 p) {
    u32* b = &head[size_t(Hash4(p)) * u32(ways)];
    PushFront(b, p);
  }

  // kTree: the matches at p in order of increasing length (each longer than
  // the one before), at most kMaxMatches; inserts p. Lengths are capped at
  // what an explicit match at the distance can code; a match shorter than
  // that distance's minimum is not reported.
  int FindAll(u32 p, u32 maxLength, int depth, u32 niceLength, LzMatch* out);
  // kTree: inserts p (the same walk, nothing reported).
  void SkipTree(u32 p, u32 maxLength, int depth, u32 niceLength);

  // Starts loading the table entry that a search at p reads (p + 4 <= End()).
  void Prefetch(u32 p) const { __builtin_prefetch(&head[size_t(Hash4(p)) * u32(ways)]); }

  // Length of the match at p with the given distance, at most maxLength.
  u32 MatchLength(u32 p, u32 distance, u32 maxLength) const;
  // The lowest position a match at p may start from.
  u32 LowLimit(u32 p) const {
    u32 w = p > kWindowSize - 1 ? p - (kWindowSize - 1) : 1;
    return w > streamStart ? w : streamStart;
  }

 private:
  u32 Hash4(u32 p) const {
    u32 v;
    __builtin_memcpy(&v, buf.data() + p, 4);
    return (v * 2654435761u) >> (32 - streamBits);
  }
  u32 Hash3(u32 p) const {
    u32 v = u32(buf[p]) | (u32(buf[p + 1]) << 8) | (u32(buf[p + 2]) << 16);
    return (v * 2654435761u) >> (32 - kHash3Bits);
  }
  // Moves the bucket's entries one place back (dropping the oldest) and puts
  // p first. The copies have sizes known to the compiler, so that they are a
  // few vector moves rather than a call.
  void PushFront(u32* b, u32 p) const {
    switch (ways) {
      case 2: b[1] = b[0]; break;
      case 4: Shift<4>(b); break;
      case 8: Shift<8>(b); break;
      case 16: Shift<16>(b); break;
      default:
        for (int i = ways - 1; i > 0; i--) b[i] = b[i - 1];
        break;
    }
    b[0] = p;
  }
  template <int kWays>
  static void Shift(u32* b) {
    u32 t[kWays - 1];
    __builtin_memcpy(t, b, sizeof t);
    __builtin_memcpy(b + 1, t, sizeof t);
  }
  template <bool kReport>
  int TreeWalk(u32 p, u32 maxLength, int depth, u32 niceLength, LzMatch* out);
  void Slide(u32 amount);

  static constexpr int kHash3Bits = 14;
  static constexpr int kMinStreamBits = 10;
  int hashBits;
  int streamBits;  // of hashBits, the ones the current stream uses
  LzFinderKind kind;
  int ways;
  LzHistory buf;
  LzTable head;
  LzTable head3;
  LzTable prev;  // kTree: two links per window position
  // The entries of head that streams since the start may have written: what
  // Slide must rebase.
  size_t headUsed;
  bool appended = false;
  u32 streamStart;
};
