// Test helpers for the archive reader and writer: a scratch folder per test,
// whole-file I/O, hand-assembled blocks with correct check values, and a test
// cipher that stands in for AES in both directions.
#pragma once

#include <string>
#include <vector>

#include "pack/block_encryptor.h"
#include "platform/base.h"

// A new, empty folder under the system's temporary folder, removed with its
// contents at the end. Paths use the system's own separator.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::string Path(const std::string& name) const;

 private:
  std::string root_;
};

std::vector<u8> LoadFile(const std::string& path);
void SaveFile(const std::string& path, const std::vector<u8>& bytes);

// Little-endian appenders for hand-assembled headers.
void Add16(std::vector<u8>& v, u32 x);
void Add32(std::vector<u8>& v, u32 x);
void AddText(std::vector<u8>& v, const std::string& s);
// A block: head (CRC, type, flags, size) + body. The CRC covers the whole
// header unless crcEnd is given (bytes of the header it covers).
std::vector<u8> Block(u8 type, u16 flags, const std::vector<u8>& body, size_t crcEnd = 0);
// The marker and a main header with these flags (and encryption version).
std::vector<u8> ArchiveStart(u16 mainFlags = 0, int encryptVersion = -1);
// The body of a file or sub block after the head, without name and extras.
std::vector<u8> EntryFields(u32 packedSize, u32 unpackedSize, u8 host, u32 crc, u32 dosTime, u8 version,
                            u8 method, u16 nameSize, u32 attributes);
// The end-of-archive block without flags.
std::vector<u8> EndOfArchive();

// A stand-in block cipher: each byte is XORed with a key stream that depends
// on the password, the salt and the byte's position in its 16-byte block.
// Installed in the reader's hooks while the object lives; its Encryptor is the
// writer's side.
class TestCipher {
 public:
  TestCipher();
  ~TestCipher();
  TestCipher(const TestCipher&) = delete;
  TestCipher& operator=(const TestCipher&) = delete;

  class Encryptor : public BlockEncryptor {
   public:
    explicit Encryptor(const std::string& password) : password_(password) {}
    void Start(const u8* salt, bool handsOff) override;
    void EncryptBlocks(u8* data, size_t size) override;

   private:
    std::string password_;
    u8 key_[16] = {};
  };
  static int created;  // keys made by the reader's side
};
