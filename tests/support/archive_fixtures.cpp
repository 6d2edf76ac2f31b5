/*
 * Puts archive images together byte by byte, moves whole files to and from disk, and gives tests a
 * cipher both sides can run. Block builds the header for ArchiveStart and EndOfArchive, and takes
 * the bytes EntryFields returns as the start of a body. The reader's hooks and the Encryptor both
 * get their key from MakeKey, and since XOR undoes itself, equal password, salt and handsOff
 * restore the data. The hooks are global state, so a TestCipher must outlive the reading it
 * serves.
 */
#include "support/archive_fixtures.h"

#include <stdio.h>
#include <string.h>

#include <filesystem>
#include <random>

#include "archive/archive_reader.h"
#include "archive/block_cipher.h"
#include "pack/archive_writer.h"
#include "crypto/crc32.h"

namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
  static std::mt19937 rng(std::random_device{}());
  for (;;) {
    fs::path p = fs::temp_directory_path() / ("vaz-arc-" + std::to_string(rng()));
    std::error_code ec;
    // False for a folder that already exists, so a name in use leads to another number and the
    // folder is always a new one.
    if (fs::create_directory(p, ec)) {
      root_ = p.string();
      return;
    }
  }
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  fs::remove_all(root_, ec);
}

std::string ScratchDir::Path(const std::string& name) const { return (fs::path(root_) / name).string(); }

std::vector<u8> LoadFile(const std::string& path) {
  std::vector<u8> out;
  FILE* f = fopen(path.c_str(), "rb");
  // A file that cannot be opened gives the same empty result as an empty file.
  if (f == nullptr) return out;
  u8 buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  fclose(f);
  return out;
}

void SaveFile(const std::string& path, const std::vector<u8>& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  // An empty vector may have a null data pointer, so nothing is written; the open has already made
  // the file or cut it to zero length.
  if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

void Add16(std::vector<u8>& v, u32 x) {
  v.push_back(u8(x));
  v.push_back(u8(x >> 8));
}

void Add32(std::vector<u8>& v, u32 x) {
  Add16(v, x & 0xFFFF);
  Add16(v, x >> 16);
}

void AddText(std::vector<u8>& v, const std::string& s) { v.insert(v.end(), s.begin(), s.end()); }

std::vector<u8> Block(u8 type, u16 flags, const std::vector<u8>& body, size_t crcEnd) {
  std::vector<u8> h;
  Add16(h, 0);
  h.push_back(type);
  Add16(h, flags);
  // The size counts the 7 head bytes too: the 6-byte body from ArchiveStart gives 13.
  Add16(h, u32(7 + body.size()));
  h.insert(h.end(), body.begin(), body.end());
  size_t end = crcEnd != 0 ? crcEnd : h.size();
  // The CRC starts at offset 2, behind its own field, and is cut to its low 16 bits. With crcEnd
  // 13 it covers bytes 2 to 12.
  PutLe16(h.data(), u16(Crc32(h.data() + 2, end - 2)));
  return h;
}

std::vector<u8> ArchiveStart(u16 mainFlags, int encryptVersion) {
  std::vector<u8> out(kMarker, kMarker + kMarkerSize);
  std::vector<u8> body;
  Add16(body, 0);
  Add32(body, 0);
  if (encryptVersion >= 0) {
    // Flag and byte go together: the body grows from 6 to 7 bytes. Version 0 is written too; only
    // a negative one means none.
    mainFlags |= kMainEncryptVersion;
    body.push_back(u8(encryptVersion));
  }
  std::vector<u8> main = Block(kBlockMain, mainFlags, body);
  out.insert(out.end(), main.begin(), main.end());
  return out;
}

std::vector<u8> EntryFields(u32 packedSize, u32 unpackedSize, u8 host, u32 crc, u32 dosTime, u8 version,
                            u8 method, u16 nameSize, u32 attributes) {
  std::vector<u8> b;
  Add32(b, packedSize);
  Add32(b, unpackedSize);
  b.push_back(host);
  Add32(b, crc);
  Add32(b, dosTime);
  b.push_back(version);
  b.push_back(method);
  Add16(b, nameSize);
  Add32(b, attributes);
  return b;
}

std::vector<u8> EndOfArchive() { return Block(kBlockEnd, 0, {}); }

// ---- The test cipher -------------------------------------------------------------

namespace {

struct TestCipherState {
  u8 key[16];
};

void MakeKey(const char* password, const u8* salt, bool handsOff, u8* key) {
  u32 h = 0x12345u + (handsOff ? 77u : 0u);
  for (const char* p = password; *p != 0; p++) h = h * 31 + u8(*p);
  // A null salt is skipped, so the key then depends on the password and handsOff alone.
  for (int i = 0; salt != nullptr && i < 8; i++) h = h * 131 + salt[i];
  for (int i = 0; i < 16; i++) {
    h = h * 1103515245u + 12345u;
    key[i] = u8(h >> 16);
  }
}

void* CreateState(const char* password, const u8* salt, bool handsOff) {
  TestCipher::created++;
  TestCipherState* s = new TestCipherState;
  MakeKey(password, salt, handsOff, s->key);
  return s;
}

void Decrypt(void* state, u8* data, u32 size) {
  TestCipherState* s = static_cast<TestCipherState*>(state);
  // The key index starts at 0 in each call, so a call has to begin on a 16-byte boundary of the
  // data.
  for (u32 i = 0; i < size; i++) data[i] ^= s->key[i % 16];
}

void Release(void* state) { delete static_cast<TestCipherState*>(state); }

BlockCipherHooks gSavedHooks;

}  // namespace

int TestCipher::created = 0;

TestCipher::TestCipher() {
  // There is one place for the saved hooks, so only one TestCipher may live at a time.
  gSavedHooks = gBlockCipher;
  gBlockCipher = {CreateState, Decrypt, Release};
  created = 0;
}

TestCipher::~TestCipher() { gBlockCipher = gSavedHooks; }

void TestCipher::Encryptor::Start(const u8* salt, bool handsOff) { MakeKey(password_.c_str(), salt, handsOff, key_); }

void TestCipher::Encryptor::EncryptBlocks(u8* data, size_t size) {
  for (size_t i = 0; i < size; i++) data[i] ^= key_[i % 16];
}
