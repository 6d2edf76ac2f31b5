/*
 * Finds earlier copies of the bytes at a buffer position and returns them as length and distance
 * pairs that the stream can code. Append adds a chunk, first sliding old history out when the
 * buffer would pass three windows. A search tries the three-byte table, then walks the four-byte
 * chain from newer to older positions. It also enters its own position, so a position must not be
 * searched or inserted a second time.
 */
#include "pack/lz_match_finder.h"

#include <string.h>

using namespace lzcode;

namespace {

// Bytes of a match that the stream can code at this distance: at least 3, one
// more from 0x2000 on and two more from 0x40000 on.
inline u32 MinLength(u32 distance) {
  return 3 + (distance >= 0x2000 ? 1 : 0) + (distance >= 0x40000 ? 1 : 0);
}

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

}  // namespace

LzMatchFinder::LzMatchFinder(int bits, bool chains)
    : hashBits(bits), head(size_t(1) << bits, 0), head3(size_t(1) << kHash3Bits, 0),
      prev(chains ? kWindowSize : 0, 0), streamStart(1) {
  buf.reserve(size_t(3) * kWindowSize + 1);
  buf.push_back(0);
}

void LzMatchFinder::Slide(u32 amount) {
  size_t keep = buf.size() - 1 - amount;
  memmove(buf.data() + 1, buf.data() + 1 + amount, keep);
  buf.resize(keep + 1);
  auto rebase = [amount](std::vector<u32>& t) {
    // Positions up to amount were dropped; their entries become 0, which is below every LowLimit
    // and so ends a chain walk.
    for (u32& v : t) v = v > amount ? v - amount : 0;
  };
  rebase(head);
  rebase(head3);
  rebase(prev);
  streamStart = streamStart > amount ? streamStart - amount : 1;
}

u32 LzMatchFinder::Append(const u8* data, u32 size) {
  u32 held = u32(buf.size() - 1);
  if (held + size > 3 * kWindowSize) {
    // Keep at least one window of history; drop whole windows.
    u32 amount = ((held - kWindowSize) / kWindowSize) * kWindowSize;
    // With 2.5 windows held and a full chunk coming, amount is one window, which leaves 1.5.
    Slide(amount);
  }
  u32 start = u32(buf.size());
  buf.insert(buf.end(), data, data + size);
  return start;
}

u32 LzMatchFinder::MatchLength(u32 p, u32 distance, u32 maxLength) const {
  // Testing p < distance first keeps the subtraction from wrapping.
  if (distance == 0 || p < distance || p - distance < LowLimit(p)) return 0;
  return CommonLength(buf.data() + p, buf.data() + p - distance, maxLength);
}

LzMatch LzMatchFinder::FindLongest(u32 p, u32 maxLength, int depth, u32 niceLength) {
  LzMatch best{0, 0};
  u32 low = LowLimit(p);
  const u8* cur = buf.data() + p;
  if (maxLength < 3) {
    if (p + 4 <= End()) Insert(p);
    return best;
  }
  u32 c3 = head3[Hash3(p)];
  if (c3 >= low && c3 < p && p - c3 < 0x2000) {
    u32 len = CommonLength(cur, buf.data() + c3, maxLength < 258 ? maxLength : 258);
    if (len >= 3) best = {len, p - c3};
  }
  if (maxLength >= 4 && p + 4 <= End()) {
    u32 h = Hash4(p);
    u32 cand = head[h];
    // The old head must be saved as the link before p replaces it.
    prev[p & kWindowMask] = cand;
    head[h] = p;
    head3[Hash3(p)] = p;
    while (depth-- > 0 && cand >= low && best.length < niceLength && best.length < maxLength) {
      const u8* m = buf.data() + cand;
      // A longer match must also agree at the byte just past the best length, so a mismatch there
      // skips the full comparison.
      if (m[best.length] == cur[best.length] && m[0] == cur[0]) {
        u32 len = CommonLength(cur, m, maxLength);
        u32 d = p - cand;
        // The cap is 258, 259 from 0x2000 and 260 from 0x40000, so 260 equal bytes at distance 100
        // count as 258.
        u32 cap = 258 + (MinLength(d) - 3);
        if (len > cap) len = cap;
        if (len > best.length && len >= MinLength(d)) best = {len, d};
      }
      cand = prev[cand & kWindowMask];
    }
  } else {
    head3[Hash3(p)] = p;
  }
  return best;
}

int LzMatchFinder::FindAll(u32 p, u32 maxLength, int depth, u32 niceLength, LzMatch* out) {
  int n = 0;
  u32 low = LowLimit(p);
  const u8* cur = buf.data() + p;
  if (maxLength < 3) {
    if (p + 4 <= End()) Insert(p);
    return 0;
  }
  u32 bestLen = 2;
  u32 c3 = head3[Hash3(p)];
  if (c3 >= low && c3 < p && p - c3 < 0x2000) {
    u32 len = CommonLength(cur, buf.data() + c3, maxLength < 258 ? maxLength : 258);
    if (len >= 3) {
      // The caller's array needs room for depth + 1 matches: this one and at most one per chain
      // link.
      out[n++] = {len, p - c3};
      bestLen = len;
    }
  }
  if (maxLength >= 4 && p + 4 <= End()) {
    u32 h = Hash4(p);
    u32 cand = head[h];
    prev[p & kWindowMask] = cand;
    head[h] = p;
    head3[Hash3(p)] = p;
    while (depth-- > 0 && cand >= low && bestLen < niceLength && bestLen < maxLength) {
      const u8* m = buf.data() + cand;
      if (m[bestLen] == cur[bestLen] && m[0] == cur[0]) {
        u32 len = CommonLength(cur, m, maxLength);
        u32 d = p - cand;
        u32 cap = 258 + (MinLength(d) - 3);
        if (len > cap) len = cap;
        // Requiring a strictly greater length keeps the nearer of two equally long matches.
        if (len > bestLen && len >= MinLength(d)) {
          out[n++] = {len, d};
          bestLen = len;
        }
      }
      cand = prev[cand & kWindowMask];
    }
  } else {
    head3[Hash3(p)] = p;
  }
  return n;
}
