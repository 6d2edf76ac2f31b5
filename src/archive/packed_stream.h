// Packed data I/O between the archive, the decryptor, the decoder and the
// output.
//
// The stream hands the packed bytes of one entry to its consumer (the LZ
// decoder, for which it is the ByteSource and the ByteSink, or the stored-data
// copy), reading across volumes and decrypting as it goes, and takes the
// unpacked bytes to the output file or a memory buffer while computing their
// CRC-32. Its source is an archive (Attach) or, for tests
// and fuzzing, a block of memory (SourceMemory); the archive path lives in
// packed_stream_archive.cpp and is reached through readArchive, which Attach
// sets, so a memory-fed stream links without the archive reader.
#pragma once

#include "platform/base.h"
#include "unpack/byte_stream.h"

class ArchiveReader;
class ArchiveSession;
class DiskFile;
struct EntryHeader;

class PackedStream : public ByteSource, public ByteSink {
 public:
  PackedStream();
  ~PackedStream();
  PackedStream(const PackedStream&) = delete;
  PackedStream& operator=(const PackedStream&) = delete;

  // Every field but the session back to its initial value (the source and
  // destination too; a decryption key is wiped).
  void Reset();
  // Sets the source when one is given and the destination when one is given.
  void Attach(ArchiveReader* newSource, DiskFile* newDestination);
  // Packed bytes come from memory instead of an archive (tests, fuzzing).
  void SourceMemory(const u8* data, size_t size);
  void TargetMemory(u8* buffer, u32 size);
  // Decryption of the packed data: version 0 or an empty password switch it
  // off; versions below 29 switch it on without a key. False when memory for
  // the key runs out.
  [[nodiscard]] bool SetDecryption(u32 version, const char* password, const u8* salt, bool newVersionFlag);

  // Bytes placed in buffer, 0 when the packed data is exhausted, -1 on failure.
  i32 ReadPacked(u8* buffer, i32 count);
  void WriteUnpacked(const u8* buffer, u32 count);
  // The decoder's ends: ReadPacked and WriteUnpacked.
  i32 Read(u8* buffer, i32 count) override { return ReadPacked(buffer, count); }
  // False once the run is stopped (a write error, a break): the decoder stops.
  bool Write(const u8* data, u32 count) override;
  // Moves a stored entry from input to output: at most size bytes are
  // written, and reading goes on until the packed data is exhausted.
  void CopyStored(u64 size);
  void ReportProgress();

  bool toMemory;
  u32 memLeft;
  u8* memPos;
  i64 packedToRead;
  bool showProgress;
  bool testMode;
  bool skipCrc;
  ArchiveReader* source;
  DiskFile* destination;
  EntryHeader* governingHeader;
  char command;
  bool continuesInNextVolume;
  bool nextVolumeMissing;
  i64 totalArcSize;
  i64 curPackRead;
  i64 curUnpWrite;
  u32 dataCrc;
  u32 packedCrc;
  u32 decryptVersion;
  // The AES-128 CBC state of the data (owned; created by SetDecryption).
  void* decryptor;
  void (*releaseDecryptor)(void* decryptor);

  // The archive path of ReadPacked (set by Attach with a source).
  i32 (*readArchive)(PackedStream& stream, u8* buffer, i32 count);
  // The run this stream works for: write errors, breaks and progress go there,
  // and once it is stopped nothing more is read or written. Null for a stream
  // nobody watches (memory-fed streams).
  ArchiveSession* session;
  const u8* memSource;
  size_t memSourceLeft;
};
