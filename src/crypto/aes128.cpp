// AES-128 tables, key schedule and CBC decryption.
//
// State and round keys are handled as four little-endian column words: byte r
// of column c is state byte 4c + r, so a column word's low byte is row 0. The
// equivalent inverse cipher makes each of rounds 9..1 one lookup per byte into
// gTd[r] (InvSubBytes and InvMixColumns together, InvShiftRows by the choice of
// the source column) plus the round key, which therefore has InvMixColumns
// applied. The last round uses the inverse S-box alone.
#include "crypto/aes128.h"

#include <string.h>

#include "crypto/cpu_features.h"
#include "crypto/wipe.h"

#if VAZ_X86_SIMD
#include <immintrin.h>
#endif

u8 gAesSbox[256];

namespace {

u8 gInvSbox[256];
// gTd[r][x]: InvMixColumns of a column holding InvSbox[x] in row r only.
u32 gTd[4][256];
bool gTablesReady = false;

// Decrypts `blocks` blocks in place; chain is updated.
typedef void (*AesCbcDecryptFn)(const u8 roundKeys[11][16], u8 chain[16], u8* data, size_t blocks);

inline u8 XTime(u8 x) { return u8((x << 1) ^ ((x & 0x80) ? 0x1B : 0)); }
inline u8 Rotl8(u8 x, int n) { return u8((x << n) | (x >> (8 - n))); }
inline u32 Rotl32(u32 x, int n) { return (x << n) | (x >> (32 - n)); }

inline u32 InvMixColumn(u32 w) {
  return gTd[0][gAesSbox[w & 0xFF]] ^ gTd[1][gAesSbox[(w >> 8) & 0xFF]] ^
         gTd[2][gAesSbox[(w >> 16) & 0xFF]] ^ gTd[3][gAesSbox[w >> 24]];
}

// One inner decryption round: t = InvMixColumns(InvSubBytes(InvShiftRows(s))) ^ k.
#define AES_DROUND(t0, t1, t2, t3, s0, s1, s2, s3, k)                                     \
  t0 = td0[s0 & 0xFF] ^ td1[(s3 >> 8) & 0xFF] ^ td2[(s2 >> 16) & 0xFF] ^ td3[s1 >> 24] ^ \
       GetLe32(k);                                                                        \
  t1 = td0[s1 & 0xFF] ^ td1[(s0 >> 8) & 0xFF] ^ td2[(s3 >> 16) & 0xFF] ^ td3[s2 >> 24] ^ \
       GetLe32(k + 4);                                                                    \
  t2 = td0[s2 & 0xFF] ^ td1[(s1 >> 8) & 0xFF] ^ td2[(s0 >> 16) & 0xFF] ^ td3[s3 >> 24] ^ \
       GetLe32(k + 8);                                                                    \
  t3 = td0[s3 & 0xFF] ^ td1[(s2 >> 8) & 0xFF] ^ td2[(s1 >> 16) & 0xFF] ^ td3[s0 >> 24] ^ \
       GetLe32(k + 12);

inline u32 LastColumn(u32 a, u32 b, u32 c, u32 d) {
  return u32(gInvSbox[a & 0xFF]) | (u32(gInvSbox[(b >> 8) & 0xFF]) << 8) |
         (u32(gInvSbox[(c >> 16) & 0xFF]) << 16) | (u32(gInvSbox[d >> 24]) << 24);
}

// Blocks are decrypted from the last to the first: the ciphertext that block i
// is chained with (block i - 1) is then still in place, so neither the
// ciphertext nor the chaining value has to be carried in registers.
void CbcDecryptPortable(const u8 roundKeys[11][16], u8 chain[16], u8* data, size_t blocks) {
  const u32* td0 = gTd[0];
  const u32* td1 = gTd[1];
  const u32* td2 = gTd[2];
  const u32* td3 = gTd[3];
  u8 lastCipher[16];
  memcpy(lastCipher, data + 16 * (blocks - 1), 16);
  for (size_t i = blocks; i-- > 0;) {
    u8* p = data + 16 * i;
    const u8* k = roundKeys[10];
    u32 s0 = GetLe32(p) ^ GetLe32(k), s1 = GetLe32(p + 4) ^ GetLe32(k + 4),
        s2 = GetLe32(p + 8) ^ GetLe32(k + 8), s3 = GetLe32(p + 12) ^ GetLe32(k + 12);
    u32 t0, t1, t2, t3;
    // Rounds 9..2 in pairs, then round 1. The size-built module keeps the
    // pairs as a loop (a quarter of the code, about 5 % slower where the
    // processor has no AES instructions); other builds unroll it.
#if !VAZ_SMALL_CODE
#pragma GCC unroll 4
#endif
    for (int r = 9; r > 1; r -= 2) {
      AES_DROUND(t0, t1, t2, t3, s0, s1, s2, s3, roundKeys[r])
      AES_DROUND(s0, s1, s2, s3, t0, t1, t2, t3, roundKeys[r - 1])
    }
    AES_DROUND(t0, t1, t2, t3, s0, s1, s2, s3, roundKeys[1])
    k = roundKeys[0];
    const u8* prev = i > 0 ? p - 16 : chain;
    PutLe32(p, LastColumn(t0, t3, t2, t1) ^ GetLe32(k) ^ GetLe32(prev));
    PutLe32(p + 4, LastColumn(t1, t0, t3, t2) ^ GetLe32(k + 4) ^ GetLe32(prev + 4));
    PutLe32(p + 8, LastColumn(t2, t1, t0, t3) ^ GetLe32(k + 8) ^ GetLe32(prev + 8));
    PutLe32(p + 12, LastColumn(t3, t2, t1, t0) ^ GetLe32(k + 12) ^ GetLe32(prev + 12));
  }
  memcpy(chain, lastCipher, 16);
}

#if VAZ_X86_SIMD
__attribute__((target("aes,sse2"))) VAZ_SIMD_ENTRY void CbcDecryptAesNi(
    const u8 roundKeys[11][16], u8 chain[16], u8* data, size_t blocks) {
  __m128i k[11];
  for (int r = 0; r < 11; r++) k[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(roundKeys[r]));
  __m128i iv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chain));
  __m128i* p = reinterpret_cast<__m128i*>(data);
  // CBC decryption has no dependency between blocks except the final XOR, so
  // several blocks go through the rounds side by side.
#if defined(__x86_64__)
  constexpr size_t kLanes = 8;
#else
  constexpr size_t kLanes = 4;
#endif
  for (; blocks >= kLanes; blocks -= kLanes, p += kLanes) {
    __m128i c[kLanes], x[kLanes];
#pragma GCC unroll 8
    for (size_t i = 0; i < kLanes; i++) {
      c[i] = _mm_loadu_si128(p + i);
      x[i] = _mm_xor_si128(c[i], k[10]);
    }
#pragma GCC unroll 9
    for (int r = 9; r >= 1; r--) {
#pragma GCC unroll 8
      for (size_t i = 0; i < kLanes; i++) x[i] = _mm_aesdec_si128(x[i], k[r]);
    }
#pragma GCC unroll 8
    for (size_t i = 0; i < kLanes; i++) {
      x[i] = _mm_xor_si128(_mm_aesdeclast_si128(x[i], k[0]), iv);
      iv = c[i];
      _mm_storeu_si128(p + i, x[i]);
    }
  }
  for (; blocks > 0; blocks--, p++) {
    const __m128i c = _mm_loadu_si128(p);
    __m128i x = _mm_xor_si128(c, k[10]);
    for (int r = 9; r >= 1; r--) x = _mm_aesdec_si128(x, k[r]);
    _mm_storeu_si128(p, _mm_xor_si128(_mm_aesdeclast_si128(x, k[0]), iv));
    iv = c;
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(chain), iv);
}
#endif

// Chosen at the first use (zero until then, so that it needs no initialised
// data).
AesCbcDecryptFn gCbcDecrypt = nullptr;

}  // namespace

void AesInitTables() {
  if (gTablesReady) return;
  // Powers of the generator 3 give logarithms, and with them inverses.
  u8 exp[256], log[256];
  u8 x = 1;
  for (int i = 0; i < 255; i++) {
    exp[i] = x;
    log[x] = u8(i);
    x = u8(x ^ XTime(x));
  }
  for (int i = 0; i < 256; i++) {
    const u8 inv = i == 0 ? 0 : exp[(255 - log[i]) % 255];
    const u8 s = u8(inv ^ Rotl8(inv, 1) ^ Rotl8(inv, 2) ^ Rotl8(inv, 3) ^ Rotl8(inv, 4) ^ 0x63);
    gAesSbox[i] = s;
    gInvSbox[s] = u8(i);
  }
  for (int i = 0; i < 256; i++) {
    const u8 s = gInvSbox[i];
    const u8 s2 = XTime(s), s4 = XTime(s2), s8 = XTime(s4);
    const u32 m9 = s8 ^ s, mB = s8 ^ s2 ^ s, mD = s8 ^ s4 ^ s, mE = s8 ^ s4 ^ s2;
    const u32 w = mE | (m9 << 8) | (mD << 16) | (mB << 24);
    gTd[0][i] = w;
    gTd[1][i] = Rotl32(w, 8);
    gTd[2][i] = Rotl32(w, 16);
    gTd[3][i] = Rotl32(w, 24);
  }
  gTablesReady = true;
}

void AesExpandKey(const u8 key[16], u8 roundKeys[11][16]) {
  u32 w[44];
  for (int i = 0; i < 4; i++) w[i] = GetLe32(key + 4 * i);
  u8 rcon = 1;
  for (int i = 4; i < 44; i++) {
    u32 t = w[i - 1];
    if (i % 4 == 0) {
      t = (t >> 8) | (t << 24);  // RotWord: row 1 moves to row 0
      t = u32(gAesSbox[t & 0xFF]) | (u32(gAesSbox[(t >> 8) & 0xFF]) << 8) |
          (u32(gAesSbox[(t >> 16) & 0xFF]) << 16) | (u32(gAesSbox[t >> 24]) << 24);
      t ^= rcon;
      rcon = XTime(rcon);
    }
    w[i] = w[i - 4] ^ t;
  }
  for (int i = 0; i < 44; i++) PutLe32(roundKeys[i / 4] + 4 * (i % 4), w[i]);
  WipeMemory(w, sizeof(w));
}

CryptContext::CryptContext() {
  memset(chain, 0, sizeof(chain));
  memset(roundKeys, 0, sizeof(roundKeys));
  memset(aesKey, 0, sizeof(aesKey));
  memset(aesIv, 0, sizeof(aesIv));
}

CryptContext::~CryptContext() { WipeMemory(this, sizeof(*this)); }

size_t CryptContext::DecryptBlocks(u8* data, size_t size) {
  const size_t blocks = size / 16;
  if (data == nullptr || blocks == 0) return 0;
  if (gCbcDecrypt == nullptr) AesUseHardware(true);
  gCbcDecrypt(roundKeys, chain, data, blocks);
  return blocks * 16;
}

void AesInit(CryptContext& ctx, const u8 key[16], const u8 iv[16]) {
  AesInitTables();
  memcpy(ctx.chain, iv, 16);
  AesExpandKey(key, ctx.roundKeys);
  for (int r = 1; r <= 9; r++) {
    u8* k = ctx.roundKeys[r];
    for (int c = 0; c < 16; c += 4) PutLe32(k + c, InvMixColumn(GetLe32(k + c)));
  }
}

i32 AesCbcDecrypt(CryptContext& ctx, u8* data, i32 size) {
  if (data == nullptr || size <= 0) return 0;
  return i32(ctx.DecryptBlocks(data, size_t(size)));
}

bool AesUseHardware(bool wanted) {
#if VAZ_X86_SIMD
  if (wanted && GetCpuFeatures().aesNi) {
    gCbcDecrypt = CbcDecryptAesNi;
    return true;
  }
#else
  (void)wanted;
#endif
  gCbcDecrypt = CbcDecryptPortable;
  return false;
}
