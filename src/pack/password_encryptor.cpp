/*
 * Encrypts in place under a password. Start loads aes_ from a cached derivation, deriving only on
 * the first use of a salt and flag, so it must run before EncryptBlocks.
 */
#include "pack/password_encryptor.h"

#include "crypto/key_derivation.h"
#include "crypto/wipe.h"

PasswordEncryptor::PasswordEncryptor(const std::string& password) : password_(password) {}

PasswordEncryptor::~PasswordEncryptor() {
  for (auto& d : derived_) WipeMemory(&d.second, sizeof d.second);
  WipeMemory(&password_[0], password_.size());
}

void PasswordEncryptor::Start(const u8* salt, bool handsOff) {
  // Taken with an explicit length of 8, so zero bytes inside the salt still count.
  std::pair<std::string, bool> id(salt != nullptr ? std::string(reinterpret_cast<const char*>(salt), 8) : "",
                                  handsOff);
  auto it = derived_.find(id);
  if (it == derived_.end()) {
    Keys k;
    DeriveKeys(password_.c_str(), salt, handsOff, k.key, k.iv);
    it = derived_.emplace(id, k).first;
    WipeMemory(&k, sizeof k);
  }
  AesEncryptInit(aes_, it->second.key, it->second.iv);
}

void PasswordEncryptor::EncryptBlocks(u8* data, size_t size) { AesCbcEncrypt(aes_, data, size); }
