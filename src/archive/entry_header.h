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

struct EntryHeader : BlockHead {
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

// Methods.
constexpr u8 kMethodStore = 0x30;
