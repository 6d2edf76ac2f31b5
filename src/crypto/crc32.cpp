// CRC-32, eight bytes per step.
//
// The byte rule is value = (value >> 8) ^ T[(value ^ b) & 0xFF]. For eight
// bytes at an aligned address the two little-endian words are XORed into the
// value and the next value is the XOR of eight table lookups, one per byte
// position, where table k applies the byte rule followed by k steps of a zero
// byte. This gives the same result as eight byte steps.
#include "crypto/crc32.h"

#include <string.h>

u32 gCrcTables[8][256];

void CrcInit() {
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
  if (gCrcTables[0][1] == 0) CrcInit();
  const u8* p = static_cast<const u8*>(data);
  const u32(*t)[256] = gCrcTables;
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
