// CRC-32: carry-less multiply folding where the processor has it, eight
// bytes per table step otherwise.
//
// Table path: the byte rule is value = (value >> 8) ^ T[(value ^ b) & 0xFF].
// For eight bytes at an aligned address the two little-endian words are XORed
// into the value and the next value is the XOR of eight table lookups, one per
// byte position, where table k applies the byte rule followed by k steps of a
// zero byte. This gives the same result as eight byte steps.
//
// Folding path (PCLMULQDQ): the data is read as 128-bit lanes in the
// bit-reflected domain. The running value is XORed into the first lane; a lane
// D bits before the end is moved forward by multiplying its two halves with
// x^(D+32) and x^(D-32) modulo the polynomial, which keeps it congruent to the
// original modulo P, and XORing the products into the lane D bits later. Four
// (eight on x86-64) independent lanes are folded at a time so that the
// multiplier's latency overlaps; at the end they are folded into one, reduced
// to 64 and then 32 bits by a Barrett reduction. The tail of fewer than 16
// bytes goes through the tables.
#include "crypto/crc32.h"

#include <string.h>

#include "crypto/cpu_features.h"

#if VAZ_X86_SIMD
#include <immintrin.h>
#endif

u32 gCrcTables[8][256];

namespace {

// 0: not chosen yet, 1: tables, 2: folding.
int gCrcPath = 0;

// Smallest size for which the folding path is taken: below it the set-up and
// the final reduction cost more than table steps.
constexpr size_t kFoldMinimum = 64;

#if VAZ_X86_SIMD
// Folding constants, x^n mod P bit-reflected and shifted left by one (33-bit
// values): {x^(D+32), x^(D-32)} for a fold over D bits.
alignas(16) const u64 kFold1024[2] = {0x1E88EF372ull, 0x14A7FE880ull};
alignas(16) const u64 kFold512[2] = {0x154442BD4ull, 0x1C6E41596ull};
alignas(16) const u64 kFold128[2] = {0x1751997D0ull, 0x0CCAA009Eull};
// x^64 mod P, for 128 to 64 bits.
alignas(16) const u64 kFold64[2] = {0x163CD6124ull, 0};
// P' and mu = x^64 / P (reflected) for the Barrett reduction.
alignas(16) const u64 kBarrett[2] = {0x1DB710641ull, 0x1F7011641ull};

__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold(__m128i lane, __m128i k, __m128i next) {
  const __m128i lo = _mm_clmulepi64_si128(lane, k, 0x00);
  const __m128i hi = _mm_clmulepi64_si128(lane, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

inline __attribute__((target("sse2"))) __m128i Load(const u8* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// size >= kFoldMinimum and a multiple of 16.
__attribute__((target("pclmul,sse4.1"))) VAZ_SIMD_ENTRY u32 CrcFold(u32 crc, const u8* p, size_t size) {
  __m128i x0 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(int(crc)));
  __m128i x1 = Load(p + 16), x2 = Load(p + 32), x3 = Load(p + 48);
  p += 64;
  size -= 64;
#if defined(__x86_64__)
  // Eight lanes while at least 128 more bytes remain; x86-64 has the registers.
  if (size >= 128) {
    __m128i x4 = Load(p), x5 = Load(p + 16), x6 = Load(p + 32), x7 = Load(p + 48);
    p += 64;
    size -= 64;
    const __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold1024));
    while (size >= 128) {
      x0 = Fold(x0, k, Load(p));
      x1 = Fold(x1, k, Load(p + 16));
      x2 = Fold(x2, k, Load(p + 32));
      x3 = Fold(x3, k, Load(p + 48));
      x4 = Fold(x4, k, Load(p + 64));
      x5 = Fold(x5, k, Load(p + 80));
      x6 = Fold(x6, k, Load(p + 96));
      x7 = Fold(x7, k, Load(p + 112));
      p += 128;
      size -= 128;
    }
    const __m128i k4 = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold512));
    x0 = Fold(x0, k4, x4);
    x1 = Fold(x1, k4, x5);
    x2 = Fold(x2, k4, x6);
    x3 = Fold(x3, k4, x7);
  }
#endif
  const __m128i k4 = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold512));
  while (size >= 64) {
    x0 = Fold(x0, k4, Load(p));
    x1 = Fold(x1, k4, Load(p + 16));
    x2 = Fold(x2, k4, Load(p + 32));
    x3 = Fold(x3, k4, Load(p + 48));
    p += 64;
    size -= 64;
  }
  const __m128i k1 = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold128));
  x0 = Fold(x0, k1, x1);
  x0 = Fold(x0, k1, x2);
  x0 = Fold(x0, k1, x3);
  while (size >= 16) {
    x0 = Fold(x0, k1, Load(p));
    p += 16;
    size -= 16;
  }
  // 128 to 64 bits: the low half times x^(128-32) onto the high half, then
  // the low 32 bits of that times x^64 onto the rest.
  const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
  __m128i t = _mm_clmulepi64_si128(x0, k1, 0x10);
  x0 = _mm_xor_si128(_mm_srli_si128(x0, 8), t);
  const __m128i k64 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kFold64));
  t = _mm_srli_si128(x0, 4);
  x0 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x0, low32), k64, 0x00), t);
  // Barrett reduction to 32 bits.
  const __m128i kb = _mm_load_si128(reinterpret_cast<const __m128i*>(kBarrett));
  t = _mm_clmulepi64_si128(_mm_and_si128(x0, low32), kb, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), kb, 0x00);
  return u32(_mm_extract_epi32(_mm_xor_si128(x0, t), 1));
}
#endif

void ChoosePath() {
#if VAZ_X86_SIMD
  gCrcPath = GetCpuFeatures().pclmul ? 2 : 1;
#else
  gCrcPath = 1;
#endif
}

}  // namespace

bool CrcUseHardware(bool wanted) {
#if VAZ_X86_SIMD
  gCrcPath = wanted && GetCpuFeatures().pclmul ? 2 : 1;
#else
  (void)wanted;
  gCrcPath = 1;
#endif
  return gCrcPath == 2;
}

void CrcInit() {
  if (gCrcPath == 0) ChoosePath();
  if (gCrcTables[0][1] != 0) return;
  for (u32 i = 0; i < 256; i++) {
    u32 c = i;
    for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    gCrcTables[0][i] = c;
  }
  for (u32 i = 0; i < 256; i++) {
    u32 c = gCrcTables[0][i];
    for (int t = 1; t < 8; t++) {
      c = (c >> 8) ^ gCrcTables[0][c & 0xFF];
      gCrcTables[t][i] = c;
    }
  }
}

static inline u32 LoadLe32(const u8* p) {
  u32 v;
  memcpy(&v, p, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap32(v);
#endif
  return v;
}

u32 CrcUpdate(u32 crc, const void* data, size_t size) {
  if (gCrcTables[0][1] == 0 || gCrcPath == 0) CrcInit();
  const u8* p = static_cast<const u8*>(data);
  const u32(*t)[256] = gCrcTables;
#if VAZ_X86_SIMD
  if (size >= kFoldMinimum && gCrcPath == 2) {
    const size_t whole = size & ~size_t(15);
    crc = CrcFold(crc, p, whole);
    p += whole;
    size -= whole;
  }
#endif
  for (; size > 0 && (reinterpret_cast<uintptr_t>(p) & 7) != 0; size--, p++)
    crc = (crc >> 8) ^ t[0][(crc ^ *p) & 0xFF];
  for (; size >= 8; size -= 8, p += 8) {
    u32 a = LoadLe32(p) ^ crc;
    u32 b = LoadLe32(p + 4);
    crc = t[7][a & 0xFF] ^ t[6][(a >> 8) & 0xFF] ^ t[5][(a >> 16) & 0xFF] ^ t[4][a >> 24] ^
          t[3][b & 0xFF] ^ t[2][(b >> 8) & 0xFF] ^ t[1][(b >> 16) & 0xFF] ^ t[0][b >> 24];
  }
  for (; size > 0; size--, p++) crc = (crc >> 8) ^ t[0][(crc ^ *p) & 0xFF];
  return crc;
}
