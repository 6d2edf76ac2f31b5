// The seam between the archive writer and the cipher.
//
// Encrypted data and encrypted headers are AES-128 in CBC mode with a key and
// initial chaining value derived from the password and an 8-byte salt (the
// same derivation the reader uses; handsOff is its hashing flag, set for
// unpack versions 36 and above). An implementation holds the password, and
// the writer drives it:
//   - packed data of an encrypted entry: Start(entry salt), then the data,
//     padded with zeros to a multiple of 16, through EncryptBlocks; the entry
//     gets flags 0x0004 and 0x0400 and its padded size as packed size;
//   - encrypted headers: for each header after the main header, Start(header
//     salt) and the header padded to 16 bytes; the salt is written before it.
#pragma once

#include <stddef.h>

#include "platform/base.h"

class BlockEncryptor {
 public:
  virtual ~BlockEncryptor() = default;
  // Starts a new chain keyed from the password and the salt (8 bytes).
  virtual void Start(const u8* salt, bool handsOff) = 0;
  // Encrypts size bytes (a multiple of 16) in place, continuing the chain.
  virtual void EncryptBlocks(u8* data, size_t size) = 0;
};
