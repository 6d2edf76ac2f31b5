// Key derivation: 0x40000 rounds, each hashing the raw input (the password in
// UTF-16LE, then the salt) and the three low bytes of the round number; the
// vector takes the low byte of H4 of a finished copy every 0x4000 rounds, the
// key the first four words of the final hash, each low byte first.
#include "crypto/key_derivation.h"

#include <string.h>

#include "crypto/sha1.h"
#include "crypto/wipe.h"
#include "platform/text.h"

KeyCache gKeyCache;

namespace {

constexpr u32 kRounds = 0x40000;
constexpr u32 kVectorStep = kRounds / 16;

// The password as it takes part: at most kMaxPasswordBytes bytes.
void CopyPassword(char dest[kMaxPasswordBytes + 1], const char* src) {
  int i = 0;
  for (; i < kMaxPasswordBytes && src[i] != 0; i++) dest[i] = src[i];
  dest[i] = 0;
}

bool EntryMatches(const KeyCacheEntry& e, const char* password, const u8* salt, bool handsOff) {
  if (strcmp(e.password, password) != 0 || e.handsOff != handsOff) return false;
  if (salt == nullptr) return !e.hasSalt;
  return e.hasSalt && memcmp(e.salt, salt, 8) == 0;
}

}  // namespace

void DeriveKeys(const char* password, const u8* salt, bool handsOff, u8 aesKey[16], u8 aesIv[16]) {
  char ansi[kMaxPasswordBytes + 1];
  CopyPassword(ansi, password);
  // Room for every code unit of a 127-byte password; the unit after the
  // password's units stays 0.
  WChar wide[kMaxPasswordBytes + 1];
  memset(wide, 0, sizeof(wide));
  // The system's ANSI code page (the one the password was typed in); the
  // host backend's is 1252. A failed conversion leaves an empty password.
  AnsiToWide(ansi, wide, kMaxPasswordBytes + 1);
  wide[kMaxPasswordBytes] = 0;

  // With handsOff false the hash overwrites whole blocks of this buffer, and
  // the next round hashes what it left there.
  u8 raw[2 * kMaxPasswordBytes + 8];
  u32 rawSize = 0;
  for (int i = 0; wide[i] != 0; i++) {
    raw[rawSize++] = u8(wide[i]);
    raw[rawSize++] = u8(wide[i] >> 8);
  }
  if (salt != nullptr) {
    memcpy(raw + rawSize, salt, 8);
    rawSize += 8;
  }

  Sha1Context sha;
  Sha1Init(sha);
  u32 digest[5];
  for (u32 i = 0; i < kRounds; i++) {
    u8 number[3] = {u8(i), u8(i >> 8), u8(i >> 16)};
    Sha1Update(sha, raw, rawSize, handsOff);
    Sha1Update(sha, number, 3, handsOff);
    if (i % kVectorStep == 0) {
      Sha1Context copy = sha;
      Sha1Final(copy, digest, handsOff);
      aesIv[i / kVectorStep] = u8(digest[4]);
    }
  }
  Sha1Final(sha, digest, handsOff);
  for (int k = 0; k < 4; k++) PutLe32(aesKey + 4 * k, digest[k]);

  WipeMemory(ansi, sizeof(ansi));
  WipeMemory(wide, sizeof(wide));
  WipeMemory(raw, sizeof(raw));
  WipeMemory(digest, sizeof(digest));
}

void SetKeys(CryptContext& ctx, const char* password, const u8* salt, bool handsOff, bool noKeys) {
  if (noKeys || password == nullptr || password[0] == 0) return;
  char pw[kMaxPasswordBytes + 1];
  CopyPassword(pw, password);
  const KeyCacheEntry* hit = nullptr;
  for (const KeyCacheEntry& e : gKeyCache.entries) {
    if (EntryMatches(e, pw, salt, handsOff)) {
      hit = &e;
      break;
    }
  }
  if (hit != nullptr) {
    memcpy(ctx.aesKey, hit->aesKey, 16);
    memcpy(ctx.aesIv, hit->aesIv, 16);
  } else {
    DeriveKeys(pw, salt, handsOff, ctx.aesKey, ctx.aesIv);
    KeyCacheEntry& e = gKeyCache.entries[gKeyCache.nextSlot];
    WipeMemory(&e, sizeof(e));
    memcpy(e.aesKey, ctx.aesKey, 16);
    memcpy(e.aesIv, ctx.aesIv, 16);
    memcpy(e.password, pw, sizeof(pw));
    e.hasSalt = salt != nullptr;
    if (salt != nullptr) memcpy(e.salt, salt, 8);
    e.handsOff = handsOff;
    gKeyCache.nextSlot = (gKeyCache.nextSlot + 1) % kKeyCacheSize;
  }
  WipeMemory(pw, sizeof(pw));
  AesInit(ctx, ctx.aesKey, ctx.aesIv);
}

void WipeKeyCache() { WipeMemory(&gKeyCache, sizeof(gKeyCache)); }
