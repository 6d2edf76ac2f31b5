// The decryption that encrypted block headers and encrypted packed data go
// through: AES-128 in CBC mode with a key and initial chaining value derived
// from a password and an optional 8-byte salt.
//
// The reader and the packed stream hold the cipher state as an opaque pointer
// and use it only through these calls, so neither depends on the layout of the
// cipher state. The calls go through gBlockCipher, which the build fills with
// AES-128 of crypto/aes128.h keyed by SetKeys; tests may put a cipher of
// their own there.
#pragma once

#include "platform/base.h"

struct BlockCipherHooks {
  // A new state keyed from the password, the salt (8 bytes, or null) and the
  // hashing flag of the key derivation; null when memory runs out.
  void* (*create)(const char* password, const u8* salt, bool handsOff);
  // Decrypts size bytes (a multiple of 16) in place, continuing the chain.
  void (*decrypt)(void* state, u8* data, u32 size);
  // Wipes and frees a state.
  void (*release)(void* state);
};

extern BlockCipherHooks gBlockCipher;

// Null when the password is empty or no cipher is available, and else when
// memory runs out.
void* CipherCreate(const char* password, const u8* salt, bool handsOff);
void CipherDecrypt(void* state, u8* data, u32 size);
// Null is ignored.
void CipherRelease(void* state);
