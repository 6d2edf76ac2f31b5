// Password key derivation and the key cache.
//
// SetKeys turns a password, an optional 8-byte salt and a hashing flag into an
// AES-128 key and vector (262,144 rounds of SHA-1 over the password in UTF-16LE
// and the salt) and starts the caller's cipher with them. The last four
// derivations are kept in a process-wide cache, so a second entry with the same
// password, salt and flag costs nothing.
//
// The cache holds passwords: the run's end (and every exit path) calls
// WipeKeyCache, which overwrites every entry with zeros.
//
// One thread only: the cache is plain process-wide data.
#pragma once

#include "crypto/aes128.h"
#include "platform/base.h"

// Longest password in bytes (ANSI); longer passwords are used up to this many
// bytes, so every caller that writes or reads an archive agrees on the key.
constexpr int kMaxPasswordBytes = 127;
constexpr int kKeyCacheSize = 4;

struct KeyCacheEntry {
  u8 aesKey[16];
  u8 aesIv[16];
  char password[kMaxPasswordBytes + 1];  // ANSI, NUL-terminated
  bool hasSalt;
  u8 salt[8];  // meaningful when hasSalt
  bool handsOff;
};

struct KeyCache {
  KeyCacheEntry entries[kKeyCacheSize];
  u32 nextSlot;  // the entry the next derivation replaces (0..3)
};

// Zeroed at start: an empty password matches no real one.
extern KeyCache gKeyCache;

// Starts `ctx` for the password (ANSI, NUL-terminated), the 8-byte salt or
// null, and the hashing flag (`handsOff` true for encryption version 36 and
// later; false lets SHA-1 overwrite the hashed input as the older versions
// did).
// - An empty (or null) password, or `noKeys`, ends the call at once: nothing is
//   derived, the cache is not touched, the cipher is not started.
// - Otherwise ctx.aesKey and ctx.aesIv receive the key and vector, from the
//   cache when the same password, salt and flag are there (the cache order does
//   not change on a hit), else from a derivation stored in the next slot, and
//   AesInit starts the cipher with them. Then ctx.DecryptBlocks decrypts.
void SetKeys(CryptContext& ctx, const char* password, const u8* salt, bool handsOff, bool noKeys);

// The derivation itself, without the cache: key and vector for the password
// (at most kMaxPasswordBytes bytes are used), the salt or null, and the flag.
// Used by SetKeys and by the writer.
void DeriveKeys(const char* password, const u8* salt, bool handsOff, u8 aesKey[16], u8 aesIv[16]);

// Overwrites every cache entry (passwords, salts, keys) with zeros and resets
// the next slot.
void WipeKeyCache();
