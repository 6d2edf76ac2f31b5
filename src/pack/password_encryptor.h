// The writer's encryptor: AES-128 CBC with the key and vector derived from a
// password and the salt (the derivation of crypto/key_derivation.h, so the
// reader's SetKeys finds the same key). Derivations are kept per salt and
// flag, because the writer starts a chain for every header and entry.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "crypto/aes128.h"
#include "pack/block_encryptor.h"

class PasswordEncryptor : public BlockEncryptor {
 public:
  // The password in the ANSI code page (at most 127 bytes are used).
  explicit PasswordEncryptor(const std::string& password);
  ~PasswordEncryptor() override;
  void Start(const u8* salt, bool handsOff) override;
  void EncryptBlocks(u8* data, size_t size) override;

 private:
  struct Keys {
    u8 key[16];
    u8 iv[16];
  };
  std::string password_;
  std::map<std::pair<std::string, bool>, Keys> derived_;
  AesEncryptor aes_;
};
