/*
 * Builds the AES context in MemAlloc memory and hands it out untyped; the hooks cast it back
 * unchecked, so a state must go back to the table that created it.
 */
#include "archive/block_cipher.h"

#include <new>

#include "crypto/aes128.h"
#include "crypto/key_derivation.h"
#include "platform/memory.h"

namespace {

void* CreateAes(const char* password, const u8* salt, bool handsOff) {
  void* memory = MemAlloc(sizeof(CryptContext));
  if (memory == nullptr) return nullptr;
  CryptContext* ctx = new (memory) CryptContext;
  SetKeys(*ctx, password, salt, handsOff, false);
  return ctx;
}

void DecryptAes(void* state, u8* data, u32 size) { static_cast<CryptContext*>(state)->DecryptBlocks(data, size); }

void ReleaseAes(void* state) {
  CryptContext* ctx = static_cast<CryptContext*>(state);
  // Placement new in CreateAes leaves destruction to this code, so the destructor runs by hand
  // while the memory is still held.
  ctx->~CryptContext();
  MemFree(ctx);
}

}  // namespace

BlockCipherHooks gBlockCipher = {CreateAes, DecryptAes, ReleaseAes};

void* CipherCreate(const char* password, const u8* salt, bool handsOff) {
  // No password gives null just as a failed allocation does, so SetDecryption tests the password
  // before calling.
  if (password == nullptr || password[0] == 0 || gBlockCipher.create == nullptr) return nullptr;
  return gBlockCipher.create(password, salt, handsOff);
}

void CipherDecrypt(void* state, u8* data, u32 size) {
  if (state != nullptr && gBlockCipher.decrypt != nullptr && size > 0) gBlockCipher.decrypt(state, data, size);
}

void CipherRelease(void* state) {
  if (state != nullptr && gBlockCipher.release != nullptr) gBlockCipher.release(state);
}
