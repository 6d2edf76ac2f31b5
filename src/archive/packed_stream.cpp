/*
 * Moves an entry's bytes from a packed source to an output while keeping the byte counters and the
 * CRC. ReadPacked draws on memory or on readArchive, and WriteUnpacked feeds a buffer or a file;
 * CopyStored joins the two directly. Source and target must be set after Reset, which clears both.
 */
#include "archive/packed_stream.h"

#include "archive/archive_host.h"
#include "crypto/crc32.h"
#include "platform/disk_file.h"
#include "platform/memory.h"
#include "platform/text.h"

// Reset releases a non-null decryptor, so the pointers must be null before it runs.
PackedStream::PackedStream() : decryptor(nullptr), releaseDecryptor(nullptr), session(nullptr) { Reset(); }

PackedStream::~PackedStream() {
  if (decryptor != nullptr && releaseDecryptor != nullptr) releaseDecryptor(decryptor);
}

void PackedStream::Reset() {
  toMemory = false;
  memLeft = 0;
  memPos = nullptr;
  packedToRead = 0;
  showProgress = true;
  testMode = false;
  skipCrc = false;
  source = nullptr;
  destination = nullptr;
  governingHeader = nullptr;
  command = 0;
  continuesInNextVolume = false;
  nextVolumeMissing = false;
  totalArcSize = 0;
  curPackRead = 0;
  curUnpWrite = 0;
  // Both CRCs start with all bits set and stay uninverted; SwitchToNextVolume complements
  // packedCrc before comparing it.
  dataCrc = 0xFFFFFFFFu;
  packedCrc = 0xFFFFFFFFu;
  decryptVersion = 0;
  if (decryptor != nullptr && releaseDecryptor != nullptr) releaseDecryptor(decryptor);
  decryptor = nullptr;
  releaseDecryptor = nullptr;
  readArchive = nullptr;
  memSource = nullptr;
  memSourceLeft = 0;
}

void PackedStream::SourceMemory(const u8* data, size_t size) {
  memSource = data;
  memSourceLeft = size;
  readArchive = nullptr;
  source = nullptr;
}

void PackedStream::TargetMemory(u8* buffer, u32 size) {
  toMemory = true;
  memPos = buffer;
  memLeft = size;
}

i32 PackedStream::ReadPacked(u8* buffer, i32 count) {
  if (readArchive != nullptr) return readArchive(*this, buffer, count);
  if (count <= 0 || memSource == nullptr) return 0;
  size_t n = size_t(count) < memSourceLeft ? size_t(count) : memSourceLeft;
  MemCopy(buffer, memSource, n);
  memSource += n;
  memSourceLeft -= n;
  curPackRead += i64(n);
  return i32(n);
}

void PackedStream::WriteUnpacked(const u8* buffer, u32 count) {
  if (session != nullptr && session->Stopped()) return;
  if (toMemory) {
    // A block larger than the space left is dropped whole, though the counter and CRC below still
    // include it.
    if (count <= memLeft) {
      MemCopy(memPos, buffer, count);
      memPos += count;
      memLeft -= count;
    }
  } else if (!testMode && destination != nullptr) {
    // A failed write returns early, leaving its bytes out of the counter and CRC.
    if (session != nullptr ? !session->WriteFile(*destination, buffer, i32(count))
                           : !destination->Write(buffer, i32(count)))
      return;
  }
  curUnpWrite += count;
  if (!skipCrc) dataCrc = CrcUpdate(dataCrc, buffer, count);
  if (session != nullptr) session->CheckBreak();
}

bool PackedStream::Write(const u8* data, u32 count) {
  WriteUnpacked(data, count);
  return session == nullptr || !session->Stopped();
}

void PackedStream::CopyStored(u64 size) {
  const i32 kStep = 0x10000;
  u8* buffer = static_cast<u8*>(MemAlloc(kStep));
  if (buffer == nullptr) {
    if (session != nullptr) session->StopOutOfMemory();
    return;
  }
  for (;;) {
    i32 n = ReadPacked(buffer, kStep);
    if (n <= 0) break;
    // With size 10 and a 16-byte read, 10 bytes are written and size becomes 0, so later reads
    // only drain the input.
    u64 m = u64(n) < size ? u64(n) : size;
    WriteUnpacked(buffer, u32(m));
    size -= m;
  }
  MemFree(buffer);
}
