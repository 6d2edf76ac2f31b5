// SHA-1 compression, buffering and padding.
//
// The portable transform keeps the schedule in a 16-word ring (word t mod 16
// holds Wt once step t has begun) and names the five working variables through
// macro arguments, so no values move between steps. After step 79 the ring
// holds W64..W79, which is exactly what the in-place mode leaves in the data.
#include "crypto/sha1.h"

#include <string.h>

#include "crypto/cpu_features.h"
#include "crypto/wipe.h"

#if VAZ_X86_SIMD
#include <immintrin.h>
#endif

namespace {

// Transforms `blocks` consecutive 64-byte blocks at p; with writeBack each
// block receives its W64..W79 as host-order words.
typedef void (*Sha1BlocksFn)(u32 state[5], u8* p, size_t blocks, bool writeBack);

inline u32 Rol(u32 x, int n) { return (x << n) | (x >> (32 - n)); }

inline u32 LoadBe32(const u8* p) {
  return (u32(p[0]) << 24) | (u32(p[1]) << 16) | (u32(p[2]) << 8) | u32(p[3]);
}

inline void PutBe32(u8* p, u32 v) {
  p[0] = u8(v >> 24);
  p[1] = u8(v >> 16);
  p[2] = u8(v >> 8);
  p[3] = u8(v);
}

#define SHA1_W(i) \
  (w[(i)&15] = Rol(w[((i) + 13) & 15] ^ w[((i) + 8) & 15] ^ w[((i) + 2) & 15] ^ w[(i)&15], 1))
#define SHA1_CH(b, c, d) ((((c) ^ (d)) & (b)) ^ (d))
#define SHA1_PARITY(b, c, d) ((b) ^ (c) ^ (d))
#define SHA1_MAJ(b, c, d) (((b) & (c)) + ((d) & ((b) ^ (c))))
#define SHA1_STEP(f, k, wt, a, b, c, d, e) \
  e += f(b, c, d) + (wt) + (k) + Rol(a, 5); \
  b = Rol(b, 30);
#define SHA1_FIVE(f, k, W, i)                    \
  SHA1_STEP(f, k, W(i), a, b, c, d, e)           \
  SHA1_STEP(f, k, W((i) + 1), e, a, b, c, d)     \
  SHA1_STEP(f, k, W((i) + 2), d, e, a, b, c)     \
  SHA1_STEP(f, k, W((i) + 3), c, d, e, a, b)     \
  SHA1_STEP(f, k, W((i) + 4), b, c, d, e, a)

// Each function's twenty steps are a loop of four five-step groups, which
// builds for speed unroll (the fastest form). The self-extracting module,
// built for size, runs the 80 steps as one plain loop: a fifth of the code,
// for a key derivation about twice as slow on processors without the SHA
// extensions (tens of milliseconds, once per password). The first 16
// schedule words come straight from the block.
#define SHA1_WX(i) ((i) < 16 ? w[i] : SHA1_W(i))
#if VAZ_SMALL_CODE
#define SHA1_GROUPS
#else
#define SHA1_GROUPS _Pragma("GCC unroll 4")
#endif

void Sha1BlocksPortable(u32 state[5], u8* p, size_t blocks, bool writeBack) {
  for (; blocks > 0; blocks--, p += 64) {
    u32 w[16];
    for (int i = 0; i < 16; i++) w[i] = LoadBe32(p + 4 * i);
    u32 a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
#if VAZ_SMALL_CODE
    for (int i = 0; i < 80; i++) {
      u32 f, k;
      if (i < 20) {
        f = SHA1_CH(b, c, d), k = 0x5A827999u;
      } else if (i < 40) {
        f = SHA1_PARITY(b, c, d), k = 0x6ED9EBA1u;
      } else if (i < 60) {
        f = SHA1_MAJ(b, c, d), k = 0x8F1BBCDCu;
      } else {
        f = SHA1_PARITY(b, c, d), k = 0xCA62C1D6u;
      }
      const u32 t = Rol(a, 5) + f + e + k + SHA1_WX(i);
      e = d;
      d = c;
      c = Rol(b, 30);
      b = a;
      a = t;
    }
#else
    SHA1_GROUPS for (int i = 0; i < 20; i += 5) {
      SHA1_FIVE(SHA1_CH, 0x5A827999u, SHA1_WX, i)
    }
    SHA1_GROUPS for (int i = 20; i < 40; i += 5) {
      SHA1_FIVE(SHA1_PARITY, 0x6ED9EBA1u, SHA1_W, i)
    }
    SHA1_GROUPS for (int i = 40; i < 60; i += 5) {
      SHA1_FIVE(SHA1_MAJ, 0x8F1BBCDCu, SHA1_W, i)
    }
    SHA1_GROUPS for (int i = 60; i < 80; i += 5) {
      SHA1_FIVE(SHA1_PARITY, 0xCA62C1D6u, SHA1_W, i)
    }
#endif
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    if (writeBack) memcpy(p, w, 64);
  }
}

#if VAZ_X86_SIMD
// Four steps with the SHA extensions: eCur (E plus the schedule words) drives
// the rounds, eNext keeps the state for the next group's E.
#define SHA1NI_ROUNDS(eCur, eNext, msg, f)    \
  eCur = _mm_sha1nexte_epu32(eCur, msg);      \
  eNext = abcd;                               \
  abcd = _mm_sha1rnds4_epu32(abcd, eCur, f);
// Schedule: msg1, then the XOR with the words eight back, then msg2 complete
// the four words that are used four groups later.
#define SHA1NI_MSG1(dst, src) dst = _mm_sha1msg1_epu32(dst, src);
#define SHA1NI_XOR(dst, src) dst = _mm_xor_si128(dst, src);
#define SHA1NI_MSG2(dst, src) dst = _mm_sha1msg2_epu32(dst, src);

__attribute__((target("sha,ssse3,sse4.1"))) VAZ_SIMD_ENTRY void Sha1BlocksShaNi(
    u32 state[5], u8* p, size_t blocks, bool writeBack) {
  const __m128i kByteSwap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
  __m128i e0 = _mm_set_epi32(int(state[4]), 0, 0, 0);
  for (; blocks > 0; blocks--, p += 64) {
    const __m128i abcdSave = abcd;
    const __m128i eSave = e0;
    __m128i e1;
    __m128i m0 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), kByteSwap);
    __m128i m1 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), kByteSwap);
    __m128i m2 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)), kByteSwap);
    __m128i m3 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48)), kByteSwap);

    e0 = _mm_add_epi32(e0, m0);  // steps 0-3
    e1 = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, e0, 0);
    SHA1NI_ROUNDS(e1, e0, m1, 0) SHA1NI_MSG1(m0, m1)  // steps 4-7
    SHA1NI_ROUNDS(e0, e1, m2, 0) SHA1NI_MSG1(m1, m2) SHA1NI_XOR(m0, m2)  // steps 8-11
    SHA1NI_MSG2(m0, m3) SHA1NI_ROUNDS(e1, e0, m3, 0) SHA1NI_MSG1(m2, m3) SHA1NI_XOR(m1, m3)  // steps 12-15
    SHA1NI_MSG2(m1, m0) SHA1NI_ROUNDS(e0, e1, m0, 0) SHA1NI_MSG1(m3, m0) SHA1NI_XOR(m2, m0)  // steps 16-19
    SHA1NI_MSG2(m2, m1) SHA1NI_ROUNDS(e1, e0, m1, 1) SHA1NI_MSG1(m0, m1) SHA1NI_XOR(m3, m1)  // steps 20-23
    SHA1NI_MSG2(m3, m2) SHA1NI_ROUNDS(e0, e1, m2, 1) SHA1NI_MSG1(m1, m2) SHA1NI_XOR(m0, m2)  // steps 24-27
    SHA1NI_MSG2(m0, m3) SHA1NI_ROUNDS(e1, e0, m3, 1) SHA1NI_MSG1(m2, m3) SHA1NI_XOR(m1, m3)  // steps 28-31
    SHA1NI_MSG2(m1, m0) SHA1NI_ROUNDS(e0, e1, m0, 1) SHA1NI_MSG1(m3, m0) SHA1NI_XOR(m2, m0)  // steps 32-35
    SHA1NI_MSG2(m2, m1) SHA1NI_ROUNDS(e1, e0, m1, 1) SHA1NI_MSG1(m0, m1) SHA1NI_XOR(m3, m1)  // steps 36-39
    SHA1NI_MSG2(m3, m2) SHA1NI_ROUNDS(e0, e1, m2, 2) SHA1NI_MSG1(m1, m2) SHA1NI_XOR(m0, m2)  // steps 40-43
    SHA1NI_MSG2(m0, m3) SHA1NI_ROUNDS(e1, e0, m3, 2) SHA1NI_MSG1(m2, m3) SHA1NI_XOR(m1, m3)  // steps 44-47
    SHA1NI_MSG2(m1, m0) SHA1NI_ROUNDS(e0, e1, m0, 2) SHA1NI_MSG1(m3, m0) SHA1NI_XOR(m2, m0)  // steps 48-51
    SHA1NI_MSG2(m2, m1) SHA1NI_ROUNDS(e1, e0, m1, 2) SHA1NI_MSG1(m0, m1) SHA1NI_XOR(m3, m1)  // steps 52-55
    SHA1NI_MSG2(m3, m2) SHA1NI_ROUNDS(e0, e1, m2, 2) SHA1NI_MSG1(m1, m2) SHA1NI_XOR(m0, m2)  // steps 56-59
    SHA1NI_MSG2(m0, m3) SHA1NI_ROUNDS(e1, e0, m3, 3) SHA1NI_MSG1(m2, m3) SHA1NI_XOR(m1, m3)  // steps 60-63
    SHA1NI_MSG2(m1, m0) SHA1NI_ROUNDS(e0, e1, m0, 3) SHA1NI_MSG1(m3, m0) SHA1NI_XOR(m2, m0)  // steps 64-67
    SHA1NI_MSG2(m2, m1) SHA1NI_ROUNDS(e1, e0, m1, 3) SHA1NI_XOR(m3, m1)  // steps 68-71
    SHA1NI_MSG2(m3, m2) SHA1NI_ROUNDS(e0, e1, m2, 3)  // steps 72-75
    SHA1NI_ROUNDS(e1, e0, m3, 3)  // steps 76-79

    e0 = _mm_sha1nexte_epu32(e0, eSave);
    abcd = _mm_add_epi32(abcd, abcdSave);
    if (writeBack) {
      // m0..m3 hold W64..W79, the first word of each group in the top lane.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_shuffle_epi32(m0, 0x1B));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), _mm_shuffle_epi32(m1, 0x1B));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 32), _mm_shuffle_epi32(m2, 0x1B));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 48), _mm_shuffle_epi32(m3, 0x1B));
    }
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
  state[4] = u32(_mm_extract_epi32(e0, 3));
}
#endif

// Chosen at the first use (zero until then, so that it needs no initialised
// data).
Sha1BlocksFn gSha1Blocks = nullptr;

void Sha1Blocks(u32 state[5], u8* p, size_t blocks, bool writeBack) {
  if (gSha1Blocks == nullptr) Sha1UseHardware(true);
  gSha1Blocks(state, p, blocks, writeBack);
}

}  // namespace

bool Sha1UseHardware(bool wanted) {
#if VAZ_X86_SIMD
  if (wanted && GetCpuFeatures().shaNi) {
    gSha1Blocks = Sha1BlocksShaNi;
    return true;
  }
#else
  (void)wanted;
#endif
  gSha1Blocks = Sha1BlocksPortable;
  return false;
}

void Sha1Init(Sha1Context& ctx) {
  ctx.state[0] = 0x67452301u;
  ctx.state[1] = 0xEFCDAB89u;
  ctx.state[2] = 0x98BADCFEu;
  ctx.state[3] = 0x10325476u;
  ctx.state[4] = 0xC3D2E1F0u;
  ctx.bitCount[0] = 0;
  ctx.bitCount[1] = 0;
}

void Sha1Update(Sha1Context& ctx, u8* data, u32 size, bool handsOff) {
  u32 used = (ctx.bitCount[0] >> 3) & 63;
  const u32 bits = size << 3;
  ctx.bitCount[0] += bits;
  if (ctx.bitCount[0] < bits) ctx.bitCount[1]++;
  ctx.bitCount[1] += size >> 29;
  u32 pos = 0;
  if (size >= 64 - used) {
    pos = 64 - used;
    memcpy(ctx.block + used, data, pos);
    Sha1Blocks(ctx.state, ctx.block, 1, !handsOff);
    const u32 direct = (size - pos) / 64;
    if (direct > 0) {
      Sha1Blocks(ctx.state, data + pos, direct, !handsOff);
      pos += direct * 64;
    }
    used = 0;
  }
  if (size > pos) memcpy(ctx.block + used, data + pos, size - pos);
}

void Sha1Final(Sha1Context& ctx, u32 digest[5], bool handsOff) {
  u8 length[8];
  PutBe32(length, ctx.bitCount[1]);
  PutBe32(length + 4, ctx.bitCount[0]);
  // 0x80 and zeros up to 56 bytes modulo 64. The padding never contains a
  // whole block beyond the one it completes, so it is never written to.
  u8 padding[64] = {0x80};
  const u32 used = (ctx.bitCount[0] >> 3) & 63;
  Sha1Update(ctx, padding, used < 56 ? 56 - used : 120 - used, handsOff);
  Sha1Update(ctx, length, 8, handsOff);
  for (int i = 0; i < 5; i++) digest[i] = ctx.state[i];
  WipeMemory(&ctx, sizeof(ctx));
  WipeMemory(length, sizeof(length));
}
