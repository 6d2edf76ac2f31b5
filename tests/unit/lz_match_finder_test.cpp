// The writer's match finders against a brute-force search, the prices of the
// priced parse against the format's bit counts, and the encoder's output as a
// function of the stream alone.
#include "pack/lz_match_finder.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "pack/lz_encoder.h"
#include "pack/lz_prices.h"

namespace {

typedef std::vector<u8> Bytes;

// Bytes from a small alphabet with copies at all distances: many matches of
// every length, and hash collisions among them.
Bytes MatchRichData(size_t n, u32 seed) {
  std::mt19937 rng(seed);
  Bytes d;
  while (d.size() < n) {
    if (d.size() > 64 && rng() % 3 != 0) {
      size_t dist = 1 + rng() % (rng() % 4 == 0 ? d.size() : std::min<size_t>(d.size(), 300));
      size_t len = 3 + rng() % (rng() % 8 == 0 ? 300 : 12);
      size_t from = d.size() - dist;
      for (size_t i = 0; i < len && d.size() < n; i++) d.push_back(d[from + i]);
    } else {
      d.push_back(u8('a' + rng() % 4));
    }
  }
  return d;
}

// The longest codable match at p by brute force (lengths capped as the
// finders cap them).
LzMatch Longest(const Bytes& d, size_t p, u32 maxLen) {
  LzMatch best{0, 0};
  for (size_t c = 0; c < p; c++) {
    const u32 dist = u32(p - c);
    const u32 cap = std::min(maxLen, LzMaxMatchLength(dist));
    u32 len = 0;
    while (len < cap && d[c + len] == d[p + len]) len++;
    if (len >= LzMinMatchLength(dist) && len > best.length) best = {len, dist};
  }
  return best;
}

TEST(LzMatchFinder, TreeFindsTheLongestMatchAndOnlyRealOnes) {
  const Bytes d = MatchRichData(20000, 1);
  LzMatchFinder f(12, LzFinderKind::kTree);
  const u32 start = f.Append(d.data(), u32(d.size()));
  const u8* buf = f.Data();
  LzMatch out[LzMatchFinder::kMaxMatches];
  int checked = 0;
  for (u32 i = 0; i < d.size(); i++) {
    const u32 maxLen = std::min<u32>(260, u32(d.size()) - i);
    // A walk deep enough to see every node and a nice length that never cuts.
    const int n = f.FindAll(start + i, maxLen, 1 << 20, 260, out);
    u32 prevLen = 0;
    for (int k = 0; k < n; k++) {
      ASSERT_GT(out[k].length, prevLen) << "at " << i;
      prevLen = out[k].length;
      ASSERT_LE(out[k].distance, i);
      ASSERT_GE(out[k].length, LzMinMatchLength(out[k].distance));
      ASSERT_LE(out[k].length, LzMaxMatchLength(out[k].distance));
      for (u32 b = 0; b < out[k].length; b++)
        ASSERT_EQ(buf[start + i + b], buf[start + i + b - out[k].distance]) << "at " << i;
    }
    // The brute force over a sample of positions (it is quadratic).
    if (i % 97 == 0 && maxLen >= 4) {
      const LzMatch want = Longest(d, i, maxLen);
      EXPECT_EQ(n ? out[n - 1].length : 0, want.length) << "at " << i;
      checked++;
    }
  }
  EXPECT_GT(checked, 100);
}

// The priced parse asks for matches up to the end of its segment, which
// comes long before the end of the data. A short maximum must only cap what
// is reported: when it also shortened the tree's comparisons, a position near
// a segment end took over a node's subtrees ordered beyond what was compared,
// and later walks reported "matches" whose bytes differ.
TEST(LzMatchFinder, TreeStaysSoundWhenSegmentsEndEarly) {
  const Bytes d = MatchRichData(200000, 3);
  LzMatchFinder f(12, LzFinderKind::kTree);
  const u32 start = f.Append(d.data(), u32(d.size()));
  const u8* buf = f.Data();
  LzMatch out[LzMatchFinder::kMaxMatches];
  const u32 kSegment = 37;
  for (u32 i = 0; i < d.size(); i++) {
    const u32 segmentEnd = std::min<u32>(u32(d.size()), (i / kSegment + 1) * kSegment);
    const u32 maxLen = std::min<u32>(260, segmentEnd - i);
    const int n = f.FindAll(start + i, maxLen, 20, 32, out);
    for (int k = 0; k < n; k++) {
      ASSERT_LE(out[k].length, maxLen) << "at " << i;
      ASSERT_LE(out[k].distance, i);
      for (u32 b = 0; b < out[k].length; b++)
        ASSERT_EQ(buf[start + i + b], buf[start + i + b - out[k].distance])
            << "at " << i << ", match of " << out[k].length << " at distance " << out[k].distance;
    }
  }
}

TEST(LzMatchFinder, BucketReportsRealMatches) {
  const Bytes d = MatchRichData(50000, 2);
  for (int ways : {2, 16}) {
    LzMatchFinder f(10, LzFinderKind::kBucket, ways);
    const u32 start = f.Append(d.data(), u32(d.size()));
    const u8* buf = f.Data();
    u32 found = 0;
    for (u32 i = 0; i + 4 <= d.size(); i++) {
      const u32 maxLen = std::min<u32>(260, u32(d.size()) - i);
      const LzMatch m = f.FindBucket(start + i, maxLen);
      if (m.length == 0) continue;
      found++;
      ASSERT_LE(m.distance, i);
      ASSERT_GE(m.length, LzMinMatchLength(m.distance));
      ASSERT_LE(m.length, std::min(maxLen, LzMaxMatchLength(m.distance)));
      for (u32 b = 0; b < m.length; b++) ASSERT_EQ(buf[start + i + b], buf[start + i + b - m.distance]);
    }
    // Nearly every position of this data has a match of three bytes or more.
    EXPECT_GT(found, d.size() / 2) << ways << " ways";
  }
}

// The prices of an explicit match: symbol prices plus the extra bits, as the
// stream writes them (a table of worked cases).
TEST(LzPrices, ExplicitMatchesCountTheFormatsBits) {
  u32 counts[kTableLengths];
  for (u32& c : counts) c = 1;  // every symbol of a table the same price
  LzPrices pr;
  pr.Set(counts);
  const u32 s = LzPrices::kScale;
  const u32 mainBits = pr.main[0], distBits = pr.dist[0], lowBits = pr.low[0], repBits = pr.repLen[0];
  struct Case {
    u32 distance, length, extraBits;  // extra bits of distance and length together
    bool low;                         // the distance's low bits come from the low-distance table
  };
  const Case cases[] = {
      {1, 3, 0, false},          // slot 0, length slot 0
      {5, 11, 1 + 1, false},     // slot 4 (1 bit), length 11: slot 8 (1 bit)
      {33, 3, 0, true},          // slot 10: 4 bits, all of them low bits
      {0x2000, 4, 7, true},      // slot 25 (11 bits), one bonus byte: coded length 3
      {0x40000, 5, 12, true},    // slot 35 (16 bits), two bonus bytes
      {0x400000 - 1, 260, 14 + 5, true},  // slot 59 (18 bits); coded 258 in slot 27 (5 bits)
  };
  for (const Case& c : cases) {
    const u32 bonus = LzMinMatchLength(c.distance) - 3;
    const u32 price = pr.Distance(c.distance) + pr.Long(c.length, bonus);
    EXPECT_EQ(price, mainBits + distBits + (c.low ? lowBits : 0) + c.extraBits * s)
        << "distance " << c.distance << " length " << c.length;
  }
  // Old distances: symbol, length symbol and its extra bits (length 9: slot 7,
  // 0 bits; length 10: slot 8, 1 bit).
  EXPECT_EQ(pr.Old(2, 9), mainBits + repBits);
  EXPECT_EQ(pr.Old(0, 10), mainBits + repBits + s);
  // Short matches: distance 1 (group 0, 2 bits) and 256 (group 7, 6 bits).
  EXPECT_EQ(pr.Short(1), mainBits + 2 * s);
  EXPECT_EQ(pr.Short(256), mainBits + 6 * s);
}

// The bytes of an entry that starts a stream depend on the entry alone, not
// on what the encoder object packed before: that is what lets several threads
// pack the entries of one archive with encoders of their own. With streams
// of one entry the finder hashes each into a part of its table sized to the
// entry, so a small entry after a large one (and the reverse) uses parts that
// hold older positions.
TEST(LzEncoder, StreamOutputDependsOnTheStreamOnly) {
  const Bytes a = MatchRichData(300000, 3), b = MatchRichData(200000, 4), c = MatchRichData(5000, 5);
  for (bool single : {false, true}) {
    for (int level = 1; level <= 5; level++) {
      LzEncoderSettings settings;
      settings.level = level;
      settings.singleEntryStreams = single;
      LzEncoder fresh(settings), used(settings);
      std::vector<u8> first, again, other, small, smallAgain;
      used.EncodeEntry(a.data(), a.size(), false, other);
      used.EncodeEntry(b.data(), b.size(), true, other);
      used.EncodeEntry(c.data(), c.size(), false, smallAgain);
      used.EncodeEntry(b.data(), b.size(), false, again);
      fresh.EncodeEntry(b.data(), b.size(), false, first);
      EXPECT_EQ(first, again) << "level " << level << " single " << single;
      LzEncoder freshSmall(settings);
      freshSmall.EncodeEntry(c.data(), c.size(), false, small);
      EXPECT_EQ(small, smallAgain) << "level " << level << " single " << single;
    }
  }
}

// The same after the history has moved down in the buffer (more than three
// windows held), which rebases the table entries of earlier streams: here
// the move comes while a small stream is packed, after two large ones.
TEST(LzEncoder, StreamOutputDependsOnTheStreamOnlyAfterTheHistoryMoves) {
  const Bytes big = MatchRichData(size_t(6) << 20, 6), c = MatchRichData(5000, 5);
  for (int level : {1, 3}) {
    LzEncoderSettings settings;
    settings.level = level;
    settings.singleEntryStreams = true;
    LzEncoder fresh(settings), used(settings);
    std::vector<u8> bigOut, smallOut, bigAgain, smallAgain, other;
    fresh.EncodeEntry(big.data(), big.size(), false, bigOut);
    fresh.EncodeEntry(c.data(), c.size(), false, smallOut);
    used.EncodeEntry(big.data(), big.size(), false, other);
    used.EncodeEntry(big.data(), big.size(), false, other);
    used.EncodeEntry(c.data(), c.size(), false, smallAgain);
    used.EncodeEntry(big.data(), big.size(), false, bigAgain);
    EXPECT_EQ(smallOut, smallAgain) << "level " << level;
    EXPECT_EQ(bigOut, bigAgain) << "level " << level;
  }
}

}  // namespace
