// The archive object: one open archive file (or the module file that carries
// one), the search for its marker, its main header, and the reading of its
// block headers one by one.
//
// An archive is the seven-byte marker followed by blocks. Every block starts
// with a seven-byte head (CRC, type, flags, header size); file and sub blocks
// are followed by their packed data. ReadHead reads the header at the current
// position into the fields below and leaves the file at the packed data;
// SkipToNextBlock moves to the next block.
#pragma once

#include "archive/archive_host.h"
#include "archive/entry_header.h"
#include "archive/packed_stream.h"
#include "platform/disk_file.h"
#include "platform/memory.h"

constexpr u32 kMarkerSize = 7;
// Marker plus a main header without the encryption version byte: where the
// first block after the main header starts (relative to the marker).
constexpr u32 kMainHeadEnd = 20;
// The marker search reads this many bytes less 16 after the first seven.
constexpr u32 kSfxSearchBuffer = 0x80000;
// Highest encryption version of the main header that the reader accepts.
constexpr u8 kMaxEncryptVersion = 36;

// The bytes of one block header, read through the archive file and, for
// encrypted headers, decrypted as they arrive. Values are taken little-endian;
// taking beyond the bytes available yields zeros and sets `overrun`.
class ArchiveReader;

class HeadBuffer {
 public:
  HeadBuffer(ArchiveReader& archive, void* cipher);
  HeadBuffer(const HeadBuffer&) = delete;
  HeadBuffer& operator=(const HeadBuffer&) = delete;

  // Makes count more bytes available. Without a cipher they are read and
  // dataSize grows by what was read. With one, whole 16-byte blocks are read
  // and decrypted as needed, and dataSize grows by count unless nothing came.
  // When memory runs out nothing changes and the archive's session stops
  // with the memory report.
  void Fill(u32 count);
  u8 GetByte();
  u16 GetWord();
  u32 GetDword();
  // n bytes into dest (zeros beyond the data).
  void GetBytes(u8* dest, u32 n);
  void Skip(u32 n);
  // The 16-bit check value: the low 16 bits of the complemented CRC-32 of the
  // bytes from offset 2 to dataSize (to readPos when partial); 0 when there
  // are 2 bytes or fewer.
  u16 HeadCrc(bool partial) const;

  ByteBuffer bytes;
  ArchiveReader& file;
  u32 dataSize;
  u32 readPos;
  void* decryptor;
  bool overrun;
};

// What the reader needs to know of the run besides its session.
struct ReaderSettings {
  ReaderSettings();
  ~ReaderSettings();
  // The password of encrypted headers; asked through the session when empty.
  char password[128];
  // Open the archive so that others may write it at the same time.
  bool shareArchive;
};

class ArchiveReader {
 public:
  // Reports go to session; without one to a session of its own that nobody
  // watches (no lines, no questions).
  explicit ArchiveReader(ArchiveSession* session = nullptr, const ReaderSettings* settings = nullptr);
  ~ArchiveReader();
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;

  // The archive file with the run's error handling: a read, seek or close
  // failure reports itself ("Read error in the file %s") and stops the
  // session with exit code 2; reads then answer -1 and seeks do nothing.
  bool Open(const char* name, const WChar* nameW);
  // Open, or "Cannot open %s".
  bool OpenOrReport(const char* name, const WChar* nameW);
  void Close();
  bool IsOpen() const { return file.IsOpen(); }
  i32 Read(void* buffer, i32 size);
  void Seek(i64 offset, int origin);
  bool SeekQuiet(i64 offset, int origin) { return file.SeekQuiet(offset, origin); }
  i64 Tell();
  i64 GetLength();
  const char* Name() const { return file.name; }
  const WChar* NameW() const { return file.nameW; }

  // OpenOrReport, then Identify(false); on failure "The archive is either in
  // unknown format or damaged" and the file is closed.
  bool OpenChecked(const char* archiveName, const WChar* archiveNameW);
  // Identify, or the same message and the stop of the session with exit
  // code 2 (false).
  bool ConfirmFormat(bool allowBrokenMain);
  // Finds the marker (at the start of the file, or at offsets 7 to 524,272 of
  // a module file), reads the main header and looks ahead for a comment. The
  // file is left at the first block after the main header.
  bool Identify(bool allowBrokenMain);
  static bool IsMarker(const u8* bytes);
  void SkipToNextBlock();
  // ReadHead until a block of the type is read (its header size), or 0 at the
  // end of the data or at an end-of-archive block.
  u32 FindBlockOfType(u8 type);
  // ReadHead until a sub block of that exact name is read, or 0.
  u32 FindSubBlock(const char* subName);
  bool IsFolderEntry() const;
  bool IsVolumeLabel() const;
  // Entries from systems other than 0 to 2 get 0x10 (folder) or 0x20.
  void NormalizeForeignAttributes();

  // Reads the block header at the current position; returns the header bytes
  // read, or 0 at the end of the data or on a fatal header error (the reader
  // is then only good for closing; brokenHeader tells a damaged header).
  u32 ReadHead();
  // Unpacks the data of the last sub block into buffer (when file is null) or
  // into file; false when its header or data fail their checks or it cannot
  // be unpacked.
  bool UnpackSubBlock(ByteBuffer* buffer, DiskFile* file);

  // The session of a reader given none.
  ArchiveSession ownSession;
  DiskFile file;
  ArchiveSession& session;
  ReaderSettings settings;
  // Cipher state of the encrypted header being read (owned; null without).
  void* headerCrypt;
  u8 headerSalt[kSaltSize];
  PackedStream subStream;
  u8 markerBytes[kMarkerSize];
  u8 lastType;
  BlockHead head;
  MainHeader main;
  EntryHeader entry;
  SubHeader sub;
  EndBlock endBlock;
  i64 curBlockPos;
  i64 nextBlockPos;
  bool isSolid;
  bool commentPresent;
  bool headersEncrypted;
  u32 sfxOffset;
  bool brokenHeader;
  u16 lastHeadCrc;

 private:
  void FileFailed(bool report);
  bool StartHeaderDecryption();
  void ReadEntryFields(HeadBuffer& buf, EntryHeader& hd, bool fileBlock);
};

// Restores a reader's position when it goes out of scope, unless the file was
// closed in between.
class ReaderPosSaver {
 public:
  explicit ReaderPosSaver(ArchiveReader& r) : reader(r), pos(r.Tell()), serial(r.file.closeSerial) {}
  ~ReaderPosSaver() {
    if (reader.file.closeSerial == serial) reader.Seek(pos, kSeekBegin);
  }

 private:
  ArchiveReader& reader;
  i64 pos;
  u32 serial;
};
