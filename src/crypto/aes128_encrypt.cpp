// AES-128 encryption for the writer: one lookup table (the other three columns
// are rotations of it), the shared S-box for the last round, CBC chaining.
#include <string.h>

#include "crypto/aes128.h"
#include "crypto/wipe.h"

namespace {

// gTe[x]: MixColumns of a column holding Sbox[x] in row 0 only.
u32 gTe[256];
bool gTeReady = false;

inline u32 Rotl32(u32 x, int n) { return (x << n) | (x >> (32 - n)); }
inline u8 XTime(u8 x) { return u8((x << 1) ^ ((x & 0x80) ? 0x1B : 0)); }

// AesInitTables must come first, because the S-box is computed at run time and would still be all
// zeros.
void InitEncryptTable() {
  if (gTeReady) return;
  AesInitTables();
  for (int i = 0; i < 256; i++) {
    const u8 s = gAesSbox[i];
    const u8 s2 = XTime(s);
    // From the low byte up the entry holds 2s, s, s and 3s in the AES field. For x = 0, s is 0x63
    // and s2 is 0xC6, which gives 0xA56363C6.
    gTe[i] = u32(s2) | (u32(s) << 8) | (u32(s) << 16) | (u32(s2 ^ s) << 24);
  }
  gTeReady = true;
}

// One inner round: t = MixColumns(SubBytes(ShiftRows(s))) ^ k. Column c takes
// row r from column c + r.
inline u32 Column(u32 a, u32 b, u32 c, u32 d) {
  // Each MixColumns matrix column is the previous one moved down a row, so a byte from row r uses
  // the same entry rotated left by 8r bits.
  return gTe[a & 0xFF] ^ Rotl32(gTe[(b >> 8) & 0xFF], 8) ^ Rotl32(gTe[(c >> 16) & 0xFF], 16) ^
         Rotl32(gTe[d >> 24], 24);
}

// The last round has no MixColumns, so the S-box bytes go straight into their rows.
inline u32 LastColumn(u32 a, u32 b, u32 c, u32 d) {
  return u32(gAesSbox[a & 0xFF]) | (u32(gAesSbox[(b >> 8) & 0xFF]) << 8) |
         (u32(gAesSbox[(c >> 16) & 0xFF]) << 16) | (u32(gAesSbox[d >> 24]) << 24);
}

// Encrypts the four column words in place: round key 0, nine table rounds, then the last round.
void EncryptWords(const u8 roundKeys[11][16], u32 s[4]) {
  for (int c = 0; c < 4; c++) s[c] ^= GetLe32(roundKeys[0] + 4 * c);
  for (int r = 1; r <= 9; r++) {
    const u8* k = roundKeys[r];
    // Each new column reads all four old ones, so the results wait in t0 to t3 until the whole
    // round is computed.
    const u32 t0 = Column(s[0], s[1], s[2], s[3]) ^ GetLe32(k);
    const u32 t1 = Column(s[1], s[2], s[3], s[0]) ^ GetLe32(k + 4);
    const u32 t2 = Column(s[2], s[3], s[0], s[1]) ^ GetLe32(k + 8);
    const u32 t3 = Column(s[3], s[0], s[1], s[2]) ^ GetLe32(k + 12);
    s[0] = t0;
    s[1] = t1;
    s[2] = t2;
    s[3] = t3;
  }
  const u8* k = roundKeys[10];
  const u32 t0 = LastColumn(s[0], s[1], s[2], s[3]) ^ GetLe32(k);
  const u32 t1 = LastColumn(s[1], s[2], s[3], s[0]) ^ GetLe32(k + 4);
  const u32 t2 = LastColumn(s[2], s[3], s[0], s[1]) ^ GetLe32(k + 8);
  const u32 t3 = LastColumn(s[3], s[0], s[1], s[2]) ^ GetLe32(k + 12);
  s[0] = t0;
  s[1] = t1;
  s[2] = t2;
  s[3] = t3;
}

}  // namespace

AesEncryptor::AesEncryptor() {
  memset(chain, 0, sizeof(chain));
  memset(roundKeys, 0, sizeof(roundKeys));
}

// Round key 0 is the key itself, so the expanded keys must not stay in memory.
AesEncryptor::~AesEncryptor() {
  WipeMemory(chain, sizeof(chain));
  WipeMemory(roundKeys, sizeof(roundKeys));
}

// The table setup also fills the S-box that AesExpandKey reads. Unlike in AesInit, the round keys
// stay without InvMixColumns, as the forward rounds need them. Calling it again starts a new
// chain.
void AesEncryptInit(AesEncryptor& enc, const u8 key[16], const u8 iv[16]) {
  InitEncryptTable();
  memcpy(enc.chain, iv, 16);
  AesExpandKey(key, enc.roundKeys);
}

// The whole block is loaded before anything is written, which is what lets in and out be the same
// buffer.
void AesEncryptBlock(const AesEncryptor& enc, const u8 in[16], u8 out[16]) {
  u32 s[4];
  for (int c = 0; c < 4; c++) s[c] = GetLe32(in + 4 * c);
  EncryptWords(enc.roundKeys, s);
  for (int c = 0; c < 4; c++) PutLe32(out + 4 * c, s[c]);
}

// After each block s holds the ciphertext just made, which is the value to XOR into the next
// block. With a size of 40, two blocks are encrypted, 32 is returned and the last 8 bytes stay as
// they were.
size_t AesCbcEncrypt(AesEncryptor& enc, u8* data, size_t size) {
  const size_t blocks = size / 16;
  if (data == nullptr) return 0;
  u32 s[4];
  for (int c = 0; c < 4; c++) s[c] = GetLe32(enc.chain + 4 * c);
  for (size_t b = 0; b < blocks; b++, data += 16) {
    for (int c = 0; c < 4; c++) s[c] ^= GetLe32(data + 4 * c);
    EncryptWords(enc.roundKeys, s);
    for (int c = 0; c < 4; c++) PutLe32(data + 4 * c, s[c]);
  }
  // Saving the last ciphertext block lets the next call continue the same stream.
  for (int c = 0; c < 4; c++) PutLe32(enc.chain + 4 * c, s[c]);
  return blocks * 16;
}
