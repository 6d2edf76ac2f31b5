#include "archive/block_cipher.h"

// No cipher is linked into this build: every request for a key is refused, so
// encrypted headers end the walk and encrypted data fails its CRC check.
BlockCipherHooks gBlockCipher = {nullptr, nullptr, nullptr};

void* CipherCreate(const char* password, const u8* salt, bool handsOff) {
  if (password == nullptr || password[0] == 0 || gBlockCipher.create == nullptr) return nullptr;
  return gBlockCipher.create(password, salt, handsOff);
}

void CipherDecrypt(void* state, u8* data, u32 size) {
  if (state != nullptr && gBlockCipher.decrypt != nullptr && size > 0) gBlockCipher.decrypt(state, data, size);
}

void CipherRelease(void* state) {
  if (state != nullptr && gBlockCipher.release != nullptr) gBlockCipher.release(state);
}
