// Match finder over the 4 MiB window: hash chains on four-byte prefixes plus a
// direct-mapped table of three-byte prefixes for short, near matches.
//
// The finder owns the history buffer. Data is appended in chunks; the buffer
// keeps at least the last 4 MiB before the current chunk and drops older data
// in steps of the window size, so that the chain links, indexed by position
// modulo the window size, stay valid. Position 0 of the buffer is a dummy
// byte: table entries of 0 mean "empty".
#pragma once

#include <vector>

#include "pack/lz_code_tables.h"
#include "platform/base.h"

struct LzMatch {
  u32 length;
  u32 distance;
};

class LzMatchFinder {
 public:
  static constexpr u32 kChunkSize = kWindowSize;

  // Without chains the finder keeps only the newest position per hash (the
  // fast mode: FindFast, no Insert history).
  LzMatchFinder(int hashBits, bool chains);

  // Forgets the history: matches never reach before the next appended byte.
  void StartStream() { streamStart = u32(buf.size()); }
  // Appends up to kChunkSize bytes; returns the buffer position of the first.
  u32 Append(const u8* data, u32 size);
  u8* Data() { return buf.data(); }
  u32 End() const { return u32(buf.size()); }

  // Adds position p to the chains (needs 4 bytes at p, i.e. p + 4 <= End()).
  void Insert(u32 p) {
    u32 h = Hash4(p);
    prev[p & kWindowMask] = head[h];
    head[h] = p;
    head3[Hash3(p)] = p;
  }
  // Fast mode: the match with the newest position of the same hash, if its
  // first four bytes agree (length 0 otherwise); records p.
  LzMatch FindFast(u32 p, u32 maxLength) {
    u32 h = Hash4(p);
    u32 cand = head[h];
    head[h] = p;
    LzMatch m{0, 0};
    if (cand < LowLimit(p) || maxLength < 5) return m;
    u32 a, b;
    __builtin_memcpy(&a, buf.data() + p, 4);
    __builtin_memcpy(&b, buf.data() + cand, 4);
    if (a != b) return m;
    u32 d = p - cand;
    u32 cap = 258 + (d >= 0x2000 ? 1 : 0) + (d >= 0x40000 ? 1 : 0);
    u32 len = 4 + MatchLength(p + 4, d, (maxLength < cap ? maxLength : cap) - 4);
    if (len < 3u + (d >= 0x2000 ? 1 : 0) + (d >= 0x40000 ? 1 : 0)) return m;
    m.length = len;
    m.distance = d;
    return m;
  }
  // Fast mode: records p for later searches.
  void InsertFast(u32 p) { head[Hash4(p)] = p; }
  // The longest match at p of at most maxLength bytes, searching depth chain
  // links and stopping at niceLength; inserts p. Result length 0 when none of
  // at least 3 bytes that can be coded is found.
  LzMatch FindLongest(u32 p, u32 maxLength, int depth, u32 niceLength);
  // All useful matches at p in order of increasing length (each longer than
  // the one before, at the smallest distance found for it); inserts p.
  int FindAll(u32 p, u32 maxLength, int depth, u32 niceLength, LzMatch* out);
  // Length of the match at p with the given distance, at most maxLength.
  u32 MatchLength(u32 p, u32 distance, u32 maxLength) const;
  // The lowest position a match at p may start from.
  u32 LowLimit(u32 p) const {
    u32 w = p > kWindowSize ? p - kWindowSize : 1;
    return w > streamStart ? w : streamStart;
  }

 private:
  u32 Hash4(u32 p) const {
    u32 v;
    __builtin_memcpy(&v, buf.data() + p, 4);
    return (v * 2654435761u) >> (32 - hashBits);
  }
  u32 Hash3(u32 p) const {
    u32 v = u32(buf[p]) | (u32(buf[p + 1]) << 8) | (u32(buf[p + 2]) << 16);
    return (v * 2654435761u) >> (32 - kHash3Bits);
  }
  void Slide(u32 amount);

  static constexpr int kHash3Bits = 14;
  int hashBits;
  std::vector<u8> buf;
  std::vector<u32> head;
  std::vector<u32> head3;
  std::vector<u32> prev;
  u32 streamStart;
};
