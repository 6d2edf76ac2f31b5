#include "unpack/standard_filters.h"

#include "crypto/cpu_features.h"
#include "crypto/crc32.h"
#include "unpack/audio_predictor.h"
#include "unpack/filter_vm.h"

#if VAZ_X86_SIMD
#include <immintrin.h>
#endif

const StandardFilterEntry kStandardFilterTable[7] = {
    {53, 0xAD576887u, kFilterX86Call},     {57, 0x3CD7E57Eu, kFilterX86CallJump},
    {120, 0x3769893Fu, kFilterItaniumBranch}, {29, 0x0E06077Du, kFilterChannelDelta},
    {149, 0x1C2C5DC8u, kFilterRgbPredict},  {216, 0xBC85E701u, kFilterAudioPredict},
    {40, 0x46B9C560u, kFilterCaseRestore},
};

StandardFilterType FindStandardFilter(const u8* code, u32 size) {
  bool lengthMatches = false;
  for (const StandardFilterEntry& e : kStandardFilterTable) lengthMatches |= e.length == size;
  if (!lengthMatches) return kFilterNone;
  const u32 crc = Crc32(code, size);
  for (const StandardFilterEntry& e : kStandardFilterTable)
    if (e.length == size && e.crc == crc) return e.type;
  return kFilterNone;
}

namespace {

// Block limits of the filters that work in place and of those that write
// their output after the block.
constexpr i32 kInPlaceLimit = i32(kVmGlobalAddress);
// Input and output lie one after the other below the global area, so each gets at most half.
constexpr i32 kCopyLimit = i32(kVmGlobalAddress / 2);

inline u8* Global(u8* memory) { return memory + kVmGlobalAddress; }

inline i32 Abs(i32 v) { return v < 0 ? -v : v; }

// The address after the marker that ends just before p (p is the position of
// the address field, one past the marker), converted. Without branches: the
// markers of machine code are too irregular for a predictor, and a field that
// keeps its value is stored unchanged.
inline u32 X86Converted(u32 a, u32 p, u32 fileOffset) {
  const u32 o = p + fileOffset;
  // All ones when a < 0 and a + o >= 0 (signed): add 0x1000000.
  const u32 negative = u32(i32(a) >> 31);
  const u32 up = negative & ~u32(i32(a + o) >> 31);
  // All ones when 0 <= a < 0x1000000: subtract o.
  const u32 down = ~negative & u32(i32(a - 0x1000000u) >> 31);
  return a + ((up & 0x1000000u) | (down & (0u - o)));
}

inline void X86ConvertAt(u8* m, u32 p, u32 fileOffset) { PutLe32(m + p, X86Converted(GetLe32(m + p), p, fileOffset)); }

// One byte at a time: the reference, and the path of processors without the
// extensions of the scans below.
void X86FilterBytes(u8* m, i64 end, u32 fileOffset, u8 secondMarker) {
  for (i64 p = 0; p < end;) {
    const u8 b = m[p++];
    if (b != 0xE8 && b != secondMarker) continue;
    X86ConvertAt(m, u32(p), fileOffset);
    p += 4;
  }
}

#if VAZ_X86_SIMD
// The scans below load whole groups of 64 bytes, up to 63 bytes past the
// scanned range: the block is shorter than 0x3C000 and lies in the machine's
// memory of 0x40000 bytes, so the loads stay inside it.

// The marker positions of the 64 bytes at m, one bit each.
__attribute__((target("sse2"), always_inline)) inline u64 MarkerMask(const u8* m, __m128i first, __m128i second) {
  u64 mask = 0;
  for (int k = 0; k < 4; k++) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + 16 * k));
    const u32 bits = u32(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, first), _mm_cmpeq_epi8(v, second))));
    mask |= u64(bits) << (16 * k);
  }
  return mask;
}

#if VAZ_SMALL_CODE
// The module's smaller scan, in one pass: a mask of the marker positions in
// each group, and a conversion for each marker in turn. A conversion changes
// only the four bytes after its marker, which are skipped in the mask as they
// are in the byte loop, so one mask serves the whole group.
__attribute__((target("sse2"))) VAZ_SIMD_ENTRY void X86FilterSse2(u8* m, i64 end, u32 fileOffset,
                                                                  u8 secondMarker) {
  const __m128i first = _mm_set1_epi8(char(0xE8));
  const __m128i second = _mm_set1_epi8(char(secondMarker));
  u32 p = 0;
  const u32 stop = u32(end);
  while (p < stop) {
    u64 mask = MarkerMask(m + p, first, second);
    if (stop - p < 64) mask &= (u64(1) << (stop - p)) - 1;
    u32 next = p + 64;
    while (mask != 0) {
      const u32 at = p + u32(__builtin_ctzll(mask));
      X86ConvertAt(m, at + 1, fileOffset);
      next = at + 5;
      // Markers inside the converted address are not markers.
      const u32 skip = next - p;
      mask = skip >= 64 ? 0 : mask & ~((u64(1) << skip) - 1);
    }
    p = next > p + 64 ? next : p + 64;
  }
}
#else
// The fast scans work in two passes over pieces of the block, so that neither
// depends on the irregular placing of the markers in machine code (a branch
// per marker mispredicts about once per group). The first lists the markers
// that count, group by group; the second converts the fields after them, each
// independent of the others.
constexpr u32 kPiece = 4096;
// A piece's counting markers, as positions from its start, and room for the
// whole vectors that the scans store past the last.
using MarkerList = u16[kPiece + 32];

// The markers of a group that count, from the mask of all its marker bytes: a
// marker counts unless it lies in the address field of an earlier marker that
// counts. cover holds how many of the group's first bytes are the field of the
// previous group's last marker, and becomes the same for the next group.
inline u64 CountingMarkers(u64 mask, u32& cover) {
  mask &= ~((u64(1) << cover) - 1);
  // Mostly no two markers are closer than five bytes, and all count.
  if ((mask & ((mask << 1) | (mask << 2) | (mask << 3) | (mask << 4))) != 0) {
    u64 counted = 0;
    while (mask != 0) {
      const u64 first = mask & (0 - mask);
      counted |= first;
      // Clears the marker and the four bytes after it (all, from bit 59 on).
      mask &= ~((first << 5) - 1);
    }
    mask = counted;
  }
  const u32 high = 63 - u32(__builtin_clzll(mask | 1));
  cover = high >= 60 ? high - 59 : 0;
  return mask;
}

// With SSE2 and POPCNT: four positions written for each group whatever it
// holds and the count added (a group with more is rare and takes a loop).
__attribute__((target("sse2,popcnt"))) VAZ_SIMD_ENTRY void X86FilterSse2(u8* m, i64 end, u32 fileOffset,
                                                                         u8 secondMarker) {
  constexpr u64 kTop = u64(1) << 63;
  const __m128i first = _mm_set1_epi8(char(0xE8));
  const __m128i second = _mm_set1_epi8(char(secondMarker));
  MarkerList at;
  const u32 stop = u32(end);
  u32 cover = 0;
  for (u32 base = 0; base < stop; base += kPiece) {
    const u32 limit = stop - base < kPiece ? stop : base + kPiece;
    u32 count = 0;
    for (u32 p = base; p < limit; p += 64) {
      u64 mask = MarkerMask(m + p, first, second);
      if (limit - p < 64) mask &= (u64(1) << (limit - p)) - 1;
      mask = CountingMarkers(mask, cover);
      // In two halves: 32-bit x86 has no 64-bit count.
      const u32 found = u32(__builtin_popcount(u32(mask)) + __builtin_popcount(u32(mask >> 32)));
      u16* out = at + count;
      const u32 from = p - base;
      // With the top bit added an empty mask gives position 63, which lies
      // past the count and is not read.
      for (int k = 0; k < 4; k++) {
        out[k] = u16(from + u32(__builtin_ctzll(mask | kTop)));
        mask &= mask - 1;
      }
      for (u32 k = 4; mask != 0; k++) {
        out[k] = u16(from + u32(__builtin_ctzll(mask)));
        mask &= mask - 1;
      }
      count += found;
    }
    for (u32 i = 0; i < count; i++) X86ConvertAt(m, base + at[i] + 1, fileOffset);
  }
}

// GCC's AVX-512 intrinsics start some results from an undefined vector, which
// its own analysis then reports as maybe uninitialised.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// With AVX-512: the positions of a group compressed out of a vector of 0..63,
// and the fields converted sixteen at a time, gathered and scattered (the
// fields of counting markers never overlap).
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi2,popcnt"))) VAZ_SIMD_ENTRY void X86FilterAvx512(
    u8* m, i64 end, u32 fileOffset, u8 secondMarker) {
  // 0xE8, or 0xE8 and 0xE9 as one compare with the low bit set.
  const __m512i low = _mm512_set1_epi8(char(secondMarker & 1));
  const __m512i marker = _mm512_set1_epi8(char(0xE8 | (secondMarker & 1)));
  alignas(64) u16 lanes[32];
  for (u32 i = 0; i < 32; i++) lanes[i] = u16(i);
  const __m512i lower = _mm512_load_si512(lanes);
  const __m512i upper = _mm512_add_epi16(lower, _mm512_set1_epi16(32));
  const __m512i offset = _mm512_set1_epi32(i32(fileOffset));
  const __m512i upStep = _mm512_set1_epi32(0x1000000);
  MarkerList at;
  const u32 stop = u32(end);
  u32 cover = 0;
  for (u32 base = 0; base < stop; base += kPiece) {
    const u32 limit = stop - base < kPiece ? stop : base + kPiece;
    u32 count = 0;
    for (u32 p = base; p < limit; p += 64) {
      const __m512i v = _mm512_loadu_si512(m + p);
      u64 mask = _mm512_cmpeq_epi8_mask(_mm512_or_si512(v, low), marker);
      if (limit - p < 64) mask &= (u64(1) << (limit - p)) - 1;
      mask = CountingMarkers(mask, cover);
      const __m512i from = _mm512_set1_epi16(i16(p - base));
      const u32 lo = u32(mask), hi = u32(mask >> 32);
      _mm512_storeu_si512(at + count, _mm512_maskz_compress_epi16(lo, _mm512_add_epi16(lower, from)));
      count += u32(__builtin_popcount(lo));
      _mm512_storeu_si512(at + count, _mm512_maskz_compress_epi16(hi, _mm512_add_epi16(upper, from)));
      count += u32(__builtin_popcount(hi));
    }
    // Field positions: base + 1 + the listed marker positions.
    const __m512i fieldBase = _mm512_set1_epi32(i32(base + 1));
    for (u32 i = 0; i < count; i += 16) {
      const __mmask16 k = count - i >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << (count - i)) - 1);
      const __m512i p = _mm512_add_epi32(_mm512_cvtepu16_epi32(_mm256_maskz_loadu_epi16(k, at + i)), fieldBase);
      const __m512i a = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), k, p, m, 1);
      // X86Converted, sixteen lanes at a time.
      const __m512i o = _mm512_add_epi32(p, offset);
      const __m512i negative = _mm512_srai_epi32(a, 31);
      const __m512i up = _mm512_andnot_si512(_mm512_srai_epi32(_mm512_add_epi32(a, o), 31), negative);
      const __m512i down = _mm512_andnot_si512(negative, _mm512_srai_epi32(_mm512_sub_epi32(a, upStep), 31));
      const __m512i change = _mm512_or_si512(_mm512_and_si512(up, upStep),
                                             _mm512_and_si512(down, _mm512_sub_epi32(_mm512_setzero_si512(), o)));
      _mm512_mask_i32scatter_epi32(m, k, p, _mm512_add_epi32(a, change), 1);
    }
  }
}
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif
#endif

void X86Filter(u8* m, u32 n, u32 fileOffset, u8 secondMarker) {
  const i32 len = i32(n);
  if (len >= kInPlaceLimit) return;
  // A marker in the last four bytes is not examined; signed, so that a block
  // shorter than 5 bytes is left alone.
  const i64 end = i64(len) - 4;
  if (end <= 0) return;
#if VAZ_X86_SIMD
  const CpuFeatures& cpu = GetCpuFeatures();
#if VAZ_SMALL_CODE
  if (cpu.sse2) return X86FilterSse2(m, end, fileOffset, secondMarker);
#else
  if (gX86Scan >= kX86ScanAvx512 && cpu.avx512) return X86FilterAvx512(m, end, fileOffset, secondMarker);
  if (gX86Scan >= kX86ScanSse2 && cpu.popcnt) return X86FilterSse2(m, end, fileOffset, secondMarker);
#endif
#endif
  X86FilterBytes(m, end, fileOffset, secondMarker);
}

const u8 kItaniumMasks[16] = {4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0};

}  // namespace

X86Scan gX86Scan = kX86ScanBest;

u32 GetBitField(const u8* data, u32 pos, u32 count) {
  const u32 x = GetLe32(data + pos / 8);
  const u32 mask = count >= 32 ? 0xFFFFFFFFu : (1u << count) - 1;
  return (x >> (pos & 7)) & mask;
}

void SetBitField(u8* data, u32 value, u32 pos, u32 count) {
  u8* p = data + pos / 8;
  const u32 shift = pos & 7;
  const u32 field = count >= 32 ? 0xFFFFFFFFu : (1u << count) - 1;
  u32 mask = ~(field << shift);
  value <<= shift;
  for (int k = 0; k < 4; k++) {
    p[k] = u8((p[k] & mask) | value);
    // Ones enter from the top so that bits beyond the field are kept. The value is not masked, so
    // the caller must pass one that fits in count bits.
    mask = (mask >> 8) | 0xFF000000u;
    value >>= 8;
  }
}

void X86Call(u8* memory, u32 n, u32 fileOffset) { X86Filter(memory, n, fileOffset, 0xE8); }

void X86CallJump(u8* memory, u32 n, u32 fileOffset) { X86Filter(memory, n, fileOffset, 0xE9); }

void ItaniumBranch(u8* m, u32 n, u32 fileOffset) {
  const i32 len = i32(n);
  if (len >= kInPlaceLimit) return;
  u32 f = fileOffset >> 4;
  // A bundle is converted only while 22 bytes remain from its start (the bit
  // fields read up to 19 bytes into it).
  const i64 end = i64(len) - 21;
  for (i64 p = 0; p < end; p += 16) {
    u8* bundle = m + p;
    const i32 t = i32(bundle[0] & 0x1F) - 16;
    if (t >= 0) {
      const u32 mask = kItaniumMasks[t];
      for (u32 i = 0; i < 3; i++) {
        if (((mask >> i) & 1) == 0) continue;
        // The three 41-bit slots follow a 5-bit field, so they begin at bits 5, 46 and 87.
        const u32 s = i * 41 + 5;
        if (GetBitField(bundle, s + 37, 4) != 5) continue;
        const u32 v = GetBitField(bundle, s + 13, 20);
        // Turns an absolute bundle number into a distance modulo 2^20: 5 seen from bundle 7
        // becomes 0xFFFFE.
        SetBitField(bundle, (v - f) & 0xFFFFF, s + 13, 20);
      }
    }
    f++;
  }
}

void ChannelDelta(u8* m, u32 n, u32 channels) {
  PutLe32(Global(m) + kVmGlobalBlockPos, n);
  const i32 len = i32(n);
  if (len >= kCopyLimit || len < 0) return;
  const i32 c = i32(channels);
  if (c <= 0) {
    PutLe32(Global(m) + kVmGlobalBlockPos, 0);
    return;
  }
  // Channels beyond the block length have no bytes.
  const u32 used = u32(c) < n ? u32(c) : n;
  u32 src = 0;
  for (u32 k = 0; k < used; k++) {
    u8 prev = 0;
    // The input holds one channel after another and the output interleaves them: with 6 bytes and
    // 2 channels, inputs 0 to 2 go to 6, 8 and 10, the rest to 7, 9 and 11.
    for (u32 d = n + k; d < 2 * n; d += u32(c)) {
      prev = u8(prev - m[src++]);
      m[d] = prev;
    }
  }
}

void RgbPredict(u8* m, u32 n, u32 lineParam, u32 colourPos) {
  PutLe32(Global(m) + kVmGlobalBlockPos, n);
  const i32 len = i32(n);
  if (len >= kCopyLimit || len < 0) return;
  // Distance back to the byte above. A width of zero or below would read bytes
  // not yet produced, far enough down to leave the memory.
  const i32 w = i32(lineParam - 3);
  const i32 r = i32(colourPos);
  if (w < 1 || r < 0 || r > 2) {
    PutLe32(Global(m) + kVmGlobalBlockPos, 0);
    return;
  }
  u8* d = m + n;
  u32 src = 0;
  for (u32 k = 0; k < 3; k++) {
    i32 prev = 0;
    for (u32 i = k; i < n; i += 3) {
      const i64 u = i64(i) - w;
      i32 predicted = prev;
      if (u >= 3) {
        const i32 up = d[u], upLeft = d[u - 3];
        // Distances of left, up and upper left from the estimate left + up - upLeft. For 10, 20
        // and 12 the estimate is 18 and the distances are 8, 2 and 6, so up is chosen; a tie
        // prefers left, then up.
        const i32 pa = Abs(up - upLeft), pb = Abs(prev - upLeft), pc = Abs(prev + up - 2 * upLeft);
        if (pa <= pb && pa <= pc)
          predicted = prev;
        else if (pb <= pc)
          predicted = up;
        else
          predicted = upLeft;
      }
      prev = (predicted - m[src++]) & 0xFF;
      d[i] = u8(prev);
    }
  }
  // Must wait until all three planes are done, because the prediction uses the values before the
  // middle byte is added.
  for (i64 i = r; i < i64(len) - 2; i += 3) {
    const u8 g = d[i + 1];
    d[i] = u8(d[i] + g);
    d[i + 2] = u8(d[i + 2] + g);
  }
}

void AudioPredict(u8* m, u32 n, u32 channels) {
  PutLe32(Global(m) + kVmGlobalBlockPos, n);
  const i32 len = i32(n);
  if (len >= kCopyLimit || len < 0) return;
  const i32 c = i32(channels);
  if (c <= 0) {
    PutLe32(Global(m) + kVmGlobalBlockPos, 0);
    return;
  }
  const u32 used = u32(c) < n ? u32(c) : n;
  u8* out = m + n;
  u32 src = 0;
  for (u32 k = 0; k < used; k++) {
    AudioPredictor channel;
    for (u32 i = k; i < n; i += u32(c)) {
      const u32 residual = m[src++];
      const u32 sample = (channel.Predict() - residual) & 0xFF;
      out[i] = u8(sample);
      channel.Update(sample, residual);
    }
  }
}

void CaseRestore(u8* m, u32 n) {
  const i32 len = i32(n);
  if (len >= kCopyLimit || len < 0) return;
  u32 s = 0, d = n;
  while (s < n) {
    u8 b = m[s++];
    // A 2 marks the next byte: 2 then 'a' gives 'A', and 2 then 2 gives a plain 2. The output can
    // thus be shorter than the block, so its length is stored too.
    if (b == 2) {
      b = m[s++];  // a lone 2 at the end takes the byte after the block
      if (b != 2) b = u8(b - 32);
    }
    m[d++] = b;
  }
  PutLe32(Global(m) + kVmGlobalBlockLength, d - n);
  PutLe32(Global(m) + kVmGlobalBlockPos, n);
}

// regs[4] holds the block length, regs[6] the file offset, and regs[0] and regs[1] the filter's
// own parameters. An unknown type leaves the memory as it is.
void RunStandardFilter(u32 type, u8* memory, const u32* regs) {
  const u32 n = regs[4];
  switch (type) {
    case kFilterX86Call: X86Call(memory, n, regs[6]); break;
    case kFilterX86CallJump: X86CallJump(memory, n, regs[6]); break;
    case kFilterItaniumBranch: ItaniumBranch(memory, n, regs[6]); break;
    case kFilterRgbPredict: RgbPredict(memory, n, regs[0], regs[1]); break;
    case kFilterAudioPredict: AudioPredict(memory, n, regs[0]); break;
    case kFilterChannelDelta: ChannelDelta(memory, n, regs[0]); break;
    case kFilterCaseRestore: CaseRestore(memory, n); break;
    default: break;
  }
}
