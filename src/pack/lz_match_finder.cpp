#include "pack/lz_match_finder.h"

#include <string.h>

#include <algorithm>

#include "platform/memory.h"

using namespace lzcode;

namespace {

inline u32 CommonLength(const u8* a, const u8* b, u32 max) {
  u32 n = 0;
  while (n + 8 <= max) {
    u64 x, y;
    memcpy(&x, a + n, 8);
    memcpy(&y, b + n, 8);
    // On a little-endian machine the lowest set bit lies in the first differing byte: bit 19 gives
    // 19 >> 3 = 2 equal bytes.
    if (x != y) return n + u32(__builtin_ctzll(x ^ y) >> 3);
    n += 8;
  }
  while (n < max && a[n] == b[n]) n++;
  return n;
}

// CommonLength from a count of bytes already known to agree.
inline u32 ExtendLength(const u8* a, const u8* b, u32 from, u32 max) {
  return from + CommonLength(a + from, b + from, max - from);
}

size_t HeadEntries(int bits, int ways) { return (size_t(1) << bits) * size_t(ways); }

int ClampWays(int ways) {
  return ways < 2 ? 2 : ways > LzMatchFinder::kMaxBucketWays ? LzMatchFinder::kMaxBucketWays : ways;
}

size_t LinkEntries(LzFinderKind kind) { return kind == LzFinderKind::kTree ? size_t(2) * kWindowSize : 0; }

}  // namespace

LzTable::LzTable(size_t entries) : data_(nullptr), size_(entries) {
  if (entries == 0) return;
  data_ = static_cast<u32*>(MemAllocTable(entries * sizeof(u32)));
  if (data_ == nullptr) MemoryErrorExit();
}

LzTable::~LzTable() { MemFreeTable(data_, size_ * sizeof(u32)); }

LzHistory::LzHistory(size_t capacity) : capacity_(capacity) {
  data_ = static_cast<u8*>(MemAlloc(capacity));
  if (data_ == nullptr) MemoryErrorExit();
}

LzHistory::~LzHistory() { MemFree(data_); }

void LzHistory::Append(const u8* p, size_t n) {
  if (n == 0) return;  // an empty entry may come without a buffer
  memcpy(data_ + size_, p, n);
  size_ += n;
}

LzMatchFinder::LzMatchFinder(int bits, LzFinderKind k, int bucketWays)
    : hashBits(bits), streamBits(bits), kind(k), ways(k == LzFinderKind::kBucket ? ClampWays(bucketWays) : 1),
      buf(size_t(3) * kWindowSize + 1), head(HeadEntries(bits, ways)), head3(k == LzFinderKind::kTree ? size_t(1) << kHash3Bits : 0),
      prev(LinkEntries(k)), headUsed(head.size()), streamStart(1) {
  const u8 dummy = 0;
  buf.Append(&dummy, 1);
}

size_t LzMatchFinder::MemoryUse() const {
  return buf.capacity() + 4 * (head.size() + head3.size() + prev.size());
}

// The hash bits for a stream of `size` bytes: at most a quarter of the slots
// of a bucket finder's table used per position, half a tree finder's heads.
void LzMatchFinder::StartStream(u64 size) {
  streamStart = u32(buf.size());
  if (!appended) headUsed = 0;  // nothing written yet
  streamBits = hashBits;
  // An unknown size, or one larger than any table.
  if (size < u64(1) << 40) {
    const u64 wanted = kind == LzFinderKind::kBucket ? size * 4 / u64(ways) : size * 2;
    int bits = hashBits < kMinStreamBits ? hashBits : kMinStreamBits;
    while (bits < hashBits && (u64(1) << bits) < wanted) bits++;
    streamBits = bits;
  }
  headUsed = std::max(headUsed, HeadEntries(streamBits, ways));
}

void LzMatchFinder::Slide(u32 amount) {
  size_t keep = buf.size() - 1 - amount;
  memmove(buf.data() + 1, buf.data() + 1 + amount, keep);
  buf.Truncate(keep + 1);
  // Only the part of head ever written: the rest is zero.
  auto rebase = [amount](LzTable& t, size_t used) {
    for (size_t i = 0; i < used; i++) t[i] = t[i] > amount ? t[i] - amount : 0;
  };
  rebase(head, headUsed);
  rebase(head3, head3.size());
  rebase(prev, prev.size());
  streamStart = streamStart > amount ? streamStart - amount : 1;
}

u32 LzMatchFinder::Append(const u8* data, u32 size) {
  u32 held = u32(buf.size() - 1);
  if (held + size > 3 * kWindowSize) {
    // Keep at least one window of history; drop whole windows.
    u32 amount = ((held - kWindowSize) / kWindowSize) * kWindowSize;
    Slide(amount);
  }
  u32 start = u32(buf.size());
  buf.Append(data, size);
  appended = true;
  return start;
}

u32 LzMatchFinder::MatchLength(u32 p, u32 distance, u32 maxLength) const {
  // Testing p < distance first keeps the subtraction from wrapping.
  if (distance == 0 || p < distance || p - distance < LowLimit(p)) return 0;
  return CommonLength(buf.data() + p, buf.data() + p - distance, maxLength);
}

LzMatch LzMatchFinder::FindBucket(u32 p, u32 maxLength) {
  LzMatch best{0, 0};
  if (p + 4 > End()) return best;
  u32* b = &head[size_t(Hash4(p)) * u32(ways)];
  const u32 low = LowLimit(p);
  const u8* cur = buf.data() + p;
  u32 first;
  memcpy(&first, cur, 4);
  if (maxLength >= 4) {
    for (int i = 0; i < ways; i++) {
      const u32 cand = b[i];
      if (cand < low) break;  // older entries are older still
      // Nothing is longer than the longest allowed; the byte after such a
      // match may lie past the data held.
      if (best.length >= maxLength) break;
      const u8* m = buf.data() + cand;
      u32 x;
      memcpy(&x, m, 4);
      if (x != first || (best.length >= 4 && m[best.length] != cur[best.length])) continue;
      const u32 d = p - cand;
      u32 cap = LzMaxMatchLength(d);
      if (cap > maxLength) cap = maxLength;
      const u32 len = ExtendLength(cur, m, 4, cap);
      if (len > best.length && len >= LzMinMatchLength(d)) best = {len, d};
    }
  }
  PushFront(b, p);
  return best;
}

// The walk of a binary-tree finder. The tree of a hash holds its positions
// ordered by the bytes from each position on; the new position p becomes the
// root, and the old nodes are split into its left subtree (smaller bytes) and
// its right one (larger bytes) while walking down. len0 and len1 are the
// lengths already known to agree with p on each side, so the comparison of a
// node can start at their minimum.
template <bool kReport>
int LzMatchFinder::TreeWalk(u32 p, u32 maxLength, int depth, u32 niceLength, LzMatch* out) {
  int n = 0;
  if (p + 4 > End() || maxLength < 4) {
    // Too close to the end to hash; such positions are never searched again
    // (the next chunk starts after them).
    if (kReport && maxLength >= 3 && p >= 1) {
      u32 c3 = head3[Hash3(p)];
      const u32 low = LowLimit(p);
      if (c3 >= low && c3 < p && p - c3 < kLengthBonusDistance1) {
        u32 len = CommonLength(buf.data() + p, buf.data() + c3, maxLength);
        if (len >= 3) out[n++] = {len, p - c3};
      }
    }
    return n;
  }
  const u32 low = LowLimit(p);
  const u8* cur = buf.data() + p;
  // The tree compares every position over the same niceLength bytes: its
  // order, and the lengths the walk takes as known (len0, len1), hold only
  // for that one limit. A shorter limit (the end of the caller's segment)
  // only caps what is reported. Only the end of the data held so far can
  // shorten the comparison; a position that reaches it there takes no
  // subtrees over (they would be ordered beyond what was compared).
  const u32 held = End() - p;
  const u32 limit = niceLength < held ? niceLength : held;
  const bool fullLimit = limit == niceLength;
  u32 bestLen = 2;
  const u32 h3 = Hash3(p);
  if (kReport) {
    const u32 c3 = head3[h3];
    if (c3 >= low && c3 < p && p - c3 < kLengthBonusDistance1) {
      u32 cap = maxLength < 258 ? maxLength : 258;
      u32 len = CommonLength(cur, buf.data() + c3, cap);
      if (len >= 3) {
        out[n++] = {len, p - c3};
        bestLen = len;
      }
    }
  }
  head3[h3] = p;
  const u32 h = Hash4(p);
  u32 cand = head[h];
  head[h] = p;
  u32* ptr0 = &prev[2 * size_t(p & kWindowMask) + 1];
  u32* ptr1 = &prev[2 * size_t(p & kWindowMask)];
  u32 len0 = 0, len1 = 0;
  for (;;) {
    if (cand < low || depth-- <= 0) {
      *ptr0 = *ptr1 = 0;
      break;
    }
    u32* pair = &prev[2 * size_t(cand & kWindowMask)];
    const u8* m = buf.data() + cand;
    u32 len = len0 < len1 ? len0 : len1;
    if (m[len] == cur[len]) {
      len = ExtendLength(cur, m, len + 1, limit);
      if (kReport && len > bestLen) {
        const u32 d = p - cand;
        u32 coded = len < maxLength ? len : maxLength;
        if (coded > LzMaxMatchLength(d)) coded = LzMaxMatchLength(d);
        if (coded > bestLen && coded >= LzMinMatchLength(d) && n < kMaxMatches) {
          out[n++] = {coded, d};
          bestLen = coded;
        }
      }
      if (len >= limit) {
        if (fullLimit) {
          // The node's subtrees become p's: p replaces it.
          *ptr1 = pair[0];
          *ptr0 = pair[1];
        } else {
          *ptr0 = *ptr1 = 0;
        }
        break;
      }
    }
    if (m[len] < cur[len]) {
      *ptr1 = cand;
      ptr1 = pair + 1;
      cand = *ptr1;
      len1 = len;
    } else {
      *ptr0 = cand;
      ptr0 = pair;
      cand = *ptr0;
      len0 = len;
    }
  }
  return n;
}

int LzMatchFinder::FindAll(u32 p, u32 maxLength, int depth, u32 niceLength, LzMatch* out) {
  return TreeWalk<true>(p, maxLength, depth, niceLength, out);
}

void LzMatchFinder::SkipTree(u32 p, u32 maxLength, int depth, u32 niceLength) {
  TreeWalk<false>(p, maxLength, depth, niceLength, nullptr);
}
