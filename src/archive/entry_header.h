// In-memory records of the archive's blocks.
#pragma once

#include "platform/base.h"
#include "platform/memory.h"
#include "platform/time.h"

// Block types.
enum BlockType : u8 {
  kBlockMarker = 0x72,
  kBlockMain = 0x73,
  kBlockFile = 0x74,
  kBlockOldComment = 0x75,
  kBlockOldAuth = 0x76,
  kBlockOldSub = 0x77,
  kBlockOldRecovery = 0x78,
  kBlockOldSign = 0x79,
  kBlockSub = 0x7A,
  kBlockEnd = 0x7B,
};

// Main header flags.
enum : u16 {
  kMainVolume = 0x0001,
  kMainOldComment = 0x0002,
  kMainLocked = 0x0004,
  kMainSolid = 0x0008,
  kMainNewNumbering = 0x0010,
  kMainAuth = 0x0020,
  kMainRecovery = 0x0040,
  kMainEncryptedHeaders = 0x0080,
  kMainFirstVolume = 0x0100,
  kMainEncryptVersion = 0x0200,
};

// File and sub block flags.
enum : u16 {
  kFileSplitBefore = 0x0001,
  kFileSplitAfter = 0x0002,
  kFileEncrypted = 0x0004,
  kFilePartialCrc = 0x0008,
  kFileSolid = 0x0010,
  kFileDirectoryMask = 0x00E0,
  kFileLarge = 0x0100,
  kFileUnicode = 0x0200,
  kFileSalt = 0x0400,
  kFileVersion = 0x0800,
  kFileExtTime = 0x1000,
  kLongBlock = 0x8000,
};

// End of archive flags.
enum : u16 {
  kEndNextVolume = 0x0001,
  kEndDataCrc = 0x0002,
  kEndRevSpace = 0x0004,
  kEndVolumeNumber = 0x0008,
};

struct BlockHead {
  u16 headCrc;
  u8 headType;
  u16 flags;
  u16 headSize;
};

struct MainHeader : BlockHead {
  u16 reserved1;
  u32 reserved2;
  u8 encryptVersion;
};

// Host systems of the entries (values 0 to 2 keep their attribute words).
enum : u8 {
  kHostMsDos = 0,
  kHostOs2 = 1,
  kHostWin32 = 2,
  kHostUnix = 3,
  kHostMacOs = 4,
  kHostBeOs = 5,
};

// Sub block attribute bits.
enum : u32 {
  kSubTextUtf16 = 0x01,  // "CMT": the text is UTF-16 little-endian
};

struct EntryHeader : BlockHead {
  // Every field zero, the names empty and every time not set.
  EntryHeader();
  EntryHeader(const EntryHeader&) = delete;
  EntryHeader& operator=(const EntryHeader&) = delete;
  u32 packedSize;
  u32 unpackedSize;
  u8 hostSystem;
  u32 dataCrc;
  u32 dosTime;
  u8 unpackVersion;
  u8 method;
  u16 nameSize;
  u32 attributes;
  u32 packedSizeHigh;
  u32 unpackedSizeHigh;
  char name[kNameSize];
  WChar nameW[kNameSize];
  ByteBuffer subData;
  u8 salt[8];
  CalendarTime modified;
  CalendarTime created;
  CalendarTime accessed;
  CalendarTime archived;
  u64 packedSize64;
  u64 unpackedSize64;
};
typedef EntryHeader SubHeader;

struct EndBlock : BlockHead {
  u32 archiveDataCrc;
  u16 volumeNumber;
};

// The fixed part of a file or sub block header (head included), and the
// 64-bit size fields that flag 0x0100 adds.
constexpr u32 kEntryFixedSize = 32;
constexpr u32 kLargeSizeFields = 8;
constexpr u32 kSaltSize = 8;

// Methods.
constexpr u8 kMethodStore = 0x30;
constexpr u8 kMethodBest = 0x35;

// Unpack versions the decoder supports (stored data is read with any version).
constexpr u8 kUnpackVersion29 = 29;
constexpr u8 kUnpackVersion36 = 36;
