// AES-128 (FIPS-197) in cipher block chaining mode.
//
// Decryption is the module's: encrypted headers and entry data are decrypted in
// place with the key and vector that the password derivation (key_derivation.h)
// puts into a CryptContext. Encryption is the writer's: it lives in its own
// object file (aes128_encrypt.cpp), so the module links none of it.
//
// Tables (S-boxes and lookup tables) are computed from the field arithmetic the
// first time a context is initialised (or by AesInitTables); nothing is stored
// as constant data. A table-driven portable path is always built; an AES-NI
// path is used for decryption when the processor has it (bit-identical).
//
// Typical use by a reader:
//   CryptContext crypt;
//   SetKeys(crypt, password, salt, handsOff, noKeys);   // key_derivation.h
//   crypt.DecryptBlocks(data, size);                    // size a multiple of 16
#pragma once

#include "platform/base.h"

struct CryptContext {
  // CBC chaining block: the vector at the start, afterwards the last
  // ciphertext block processed.
  alignas(16) u8 chain[16];
  // Round keys 0..10 for the equivalent inverse cipher (1..9 passed through
  // InvMixColumns), each in FIPS-197 byte order.
  alignas(16) u8 roundKeys[11][16];
  u8 aesKey[16];  // the key last derived from a password
  u8 aesIv[16];   // the vector last derived from a password

  CryptContext();
  // Key material is overwritten when the context goes away.
  ~CryptContext();

  // Decrypts size / 16 whole blocks in place (CBC) and leaves any bytes after
  // them untouched; returns the number of bytes decrypted. The chaining block
  // carries over, so a stream may be decrypted in pieces of whole blocks.
  size_t DecryptBlocks(u8* data, size_t size);
};

// Fills the process-wide tables once; later calls do nothing.
void AesInitTables();

// The forward S-box, valid after AesInitTables (shared with the encryption).
extern u8 gAesSbox[256];

// FIPS-197 key expansion (Nk = 4) into round keys 0..10, FIPS-197 byte order.
// Needs the tables.
void AesExpandKey(const u8 key[16], u8 roundKeys[11][16]);

// Copies `iv` into the chaining block and expands `key` into the decryption
// round keys.
void AesInit(CryptContext& ctx, const u8 key[16], const u8 iv[16]);

// CBC decryption in place of size / 16 whole blocks; a null pointer or a size of
// 0 or less decrypts nothing. Returns the number of bytes decrypted.
i32 AesCbcDecrypt(CryptContext& ctx, u8* data, i32 size);

// Selects the AES-NI decryption when `wanted` and the processor has it, the
// table-driven one otherwise; returns whether AES-NI is now in use. Without a
// call AES-NI is chosen when available.
bool AesUseHardware(bool wanted);

// ---- Encryption (the writer; aes128_encrypt.cpp) ------------------------------

struct AesEncryptor {
  alignas(16) u8 chain[16];          // the vector, then the last ciphertext block
  alignas(16) u8 roundKeys[11][16];  // FIPS-197 key expansion, byte order as in the key
  AesEncryptor();
  ~AesEncryptor();
};

// Copies `iv` into the chaining block and expands `key`.
void AesEncryptInit(AesEncryptor& enc, const u8 key[16], const u8 iv[16]);
// One block with the expanded key (no chaining); in and out may be the same.
void AesEncryptBlock(const AesEncryptor& enc, const u8 in[16], u8 out[16]);
// CBC encryption in place of size / 16 whole blocks; bytes after them are left
// untouched (callers pad to a multiple of 16). Returns the bytes encrypted.
size_t AesCbcEncrypt(AesEncryptor& enc, u8* data, size_t size);
