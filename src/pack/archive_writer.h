// The archive writer: everything the reader understands, written by our own
// code for `vaz a`, `vaz sfx` and the tests.
//
// An archive is an optional prefix (an SFX module), the seven-byte marker, the
// main header, an optional comment, the entries in the order they are added
// (file blocks with their packed data, folder entries, "ACL" and "STM" sub
// blocks after the entry they belong to) and an end-of-archive block. With a
// volume size the archive is written as a set of volumes, each ending with an
// end block that announces the next one; an entry that does not fit is split,
// each part carrying the CRC-32 of its own packed data and the last one the
// CRC-32 of the whole unpacked data.
//
// Entries are written as they are packed (AddFileFrom): each part's header
// goes out as zeros and is filled in when the entry is complete, so that an
// entry of any size takes bounded memory.
//
// Compression plugs in through EntryEncoder (entry_encoder.h) and encryption
// through BlockEncryptor (block_encryptor.h); without them data is stored and
// not encrypted.
#pragma once

#include <stdio.h>

#include <random>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/entry_header.h"
#include "pack/block_encryptor.h"
#include "pack/entry_encoder.h"
#include "pack/name_encoding.h"
#include "platform/time.h"

// The seven bytes that begin every archive (the reader compares them byte by
// byte, so that the module file does not hold them).
extern const u8 kMarker[kMarkerSize];

struct WriterOptions {
  // Bytes written before the marker (an SFX module); counted in the first
  // volume's size.
  std::vector<u8> prefix;
  bool solid = false;            // main flag 0x0008, file flag 0x0010 after the first file
  u64 volumeSize = 0;            // 0: a single file
  bool newNumbering = true;      // main flag 0x0010: "name.partN.ext" volume names
  NameForm nameForm = NameForm::kAuto;
  int encryptVersion = -1;       // 0 to 255: main flag 0x0200 with this version byte
  // Encrypts the packed data of every file, and of sub blocks when
  // encryptSubBlocks is set; with encryptHeaders every header after the main
  // header too (main flag 0x0080).
  BlockEncryptor* encryptor = nullptr;
  bool encryptSubBlocks = false;
  bool encryptHeaders = false;
  u32 saltSeed = 0;              // 0: salts from the system's random source
  // Packs file data (null: stored). Sub blocks have an encoder of their own,
  // so that they do not disturb the solid state of the file encoder.
  EntryEncoder* encoder = nullptr;
  EntryEncoder* subBlockEncoder = nullptr;
  // Extra flags of the main header and of every end block (kEndDataCrc,
  // kEndRevSpace); next-volume and volume-number flags are set for volumes.
  u16 mainFlags = 0;
  u16 endFlags = 0;
};

struct EntryInfo {
  EntryInfo();
  std::u16string name;           // the archived path; '/' or '\' separate folders
  // When given, the name field exactly as these bytes, with flag 0x0200 when
  // rawUnicode; name is then not used.
  std::vector<u8> rawName;
  bool rawUnicode = false;
  bool useOwnNameForm = false;   // nameForm below instead of the writer's
  NameForm nameForm = NameForm::kAuto;
  u32 attributes = 0x20;
  u8 hostSystem = kHostWin32;
  // Local times; year 0 means not set. Without a modification time the DOS
  // time is 1980-01-01 00:00.
  CalendarTime modified;
  CalendarTime created;
  CalendarTime accessed;
  CalendarTime archived;
  bool extendedTime = true;      // flag 0x1000: every set time with its remainder
  bool largeSizes = false;       // flag 0x0100 even when the sizes fit 32 bits
  bool unknownSize = false;      // unpacked size stored as 0xFFFFFFFF
  u16 extraFlags = 0;            // or'ed into the block flags
};

struct SubBlockInfo {
  SubBlockInfo();
  std::string name;              // "CMT", "ACL", "STM", ...
  std::vector<u8> subData;       // e.g. the UTF-16LE name of a stream
  u32 attributes = 0;            // sub flags (0x01: UTF-16 comment)
  u8 hostSystem = kHostWin32;
  CalendarTime modified;
  bool extendedTime = false;
  u16 extraFlags = 0;
};

class ArchiveWriter {
 public:
  explicit ArchiveWriter(const WriterOptions& options);
  ~ArchiveWriter();
  ArchiveWriter(const ArchiveWriter&) = delete;
  ArchiveWriter& operator=(const ArchiveWriter&) = delete;

  // Creates the (first volume's) file and writes the prefix, the marker and
  // the main header.
  bool Create(const std::string& path);
  // The comment: right after Create, before any entry.
  bool AddComment(const std::string& ansiText);
  bool AddCommentUtf16(const std::u16string& text);
  bool AddFile(const EntryInfo& info, const u8* data, size_t size);
  // A file read from `source` and written as it is packed: its header goes
  // out with room for the sizes and CRC-32 and is completed when the data is
  // (volumes that an entry spans are opened again for that). When the source
  // fails to read outside a solid stream the entry is taken back, *readFailed
  // is set and the answer is true; inside a solid stream that is an error.
  bool AddFileFrom(const EntryInfo& info, EntrySource& source, bool* readFailed);
  // A file whose data the caller has packed already (with an encoder of its
  // own, for example on another thread), with the size and CRC-32 of the
  // unpacked data. Such a file starts a stream, so in a solid archive only
  // the first file can come this way.
  bool AddPackedFile(const EntryInfo& info, EncodedEntry encoded, u64 size, u32 dataCrc);
  bool AddFolder(const EntryInfo& info);
  bool AddSubBlock(const SubBlockInfo& info, const u8* data, size_t size);
  // A security descriptor or an alternate data stream of the entry added last.
  bool AddSecurity(const std::vector<u8>& descriptor);
  bool AddStream(const std::u16string& streamName, const u8* data, size_t size);
  // Bytes written as they are (a hand-made block); never split or encrypted.
  bool AddRawBlock(const std::vector<u8>& bytes);
  // Writes the end block and closes the file.
  bool Finish();

  const std::vector<std::string>& VolumeNames() const { return volumeNames_; }
  const std::string& Error() const { return error_; }

 private:
  struct Header;
  class EntryOutput;
  friend class EntryOutput;
  bool Fail(const std::string& text);
  // Writes bytes at an offset of a volume written before (or of the current
  // one) and comes back to the end.
  bool WriteAt(size_t volume, u64 offset, const std::vector<u8>& bytes);
  // Cuts the current volume back to `size` bytes.
  bool Truncate(u64 size);
  bool OpenVolume(const std::string& path);
  bool WriteBytes(const u8* data, size_t size);
  std::vector<u8> MainHeader(bool first) const;
  std::vector<u8> EndHeader(bool last) const;
  std::vector<u8> Serialize(const Header& h) const;
  std::vector<u8> Frame(const std::vector<u8>& header);
  size_t FramedSize(size_t headerSize) const;
  // deferEnd: the end block is written as zeros and its bytes appended to
  // *deferred (volume, offset, plain header) for later, since framing an
  // encrypted header in the middle of an entry's data would restart the
  // data's cipher chain.
  struct Deferred {
    size_t volume;
    u64 offset;
    std::vector<u8> header;
  };
  bool NextVolume(std::vector<Deferred>* deferred = nullptr);
  // Writes the header and packed data, encrypting data when asked for and
  // splitting it across volumes as needed.
  bool WriteEntry(Header& h, std::vector<u8> packed, bool hasData);
  void PrepareHeader(Header& h, bool hasData, bool* encrypt);
  bool AddFileEntry(const EntryInfo& info, EncodedEntry encoded, u64 size, u32 dataCrc);
  void MakeSalt(u8* salt);

  WriterOptions options_;
  StoreEncoder store_;
  FILE* file_ = nullptr;
  std::string error_;
  std::vector<std::string> volumeNames_;
  u64 written_ = 0;           // bytes in the current volume
  u64 volumeStart_ = 0;       // bytes of the current volume before its first block
  u32 volumeNumber_ = 0;
  u32 dataCrc_ = 0xFFFFFFFFu; // packed data of the current volume
  bool anyFile_ = false;
  bool anyEntry_ = false;
  bool finished_ = false;
  u8 headerSalt_[8] = {};
  u8 dataSalt_[8] = {};
  std::mt19937 random_;
};

// The name of the first volume of a set: for new-style numbering a name part
// without a digit gets ".part1" before its extension.
std::string FirstVolumeName(const std::string& path, bool newNumbering);
// The extended-time field for the four times (flag 0x1000): a word of mode
// nibbles, then per set time its DOS time (all but the first) and the bytes of
// its sub-second remainder.
std::vector<u8> EncodeExtendedTimes(const CalendarTime* times[4]);
