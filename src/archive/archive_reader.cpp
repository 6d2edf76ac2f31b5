#include "archive/archive_reader.h"

#include "archive/block_cipher.h"
#include "archive/wide_name.h"
#include "crypto/crc32.h"
#include "crypto/wipe.h"
#include "platform/text.h"
#include "platform/time.h"
#include "unpack/lz_decoder.h"


EntryHeader::EntryHeader() {
  headCrc = 0;
  headType = 0;
  flags = 0;
  headSize = 0;
  packedSize = unpackedSize = 0;
  hostSystem = 0;
  dataCrc = dosTime = 0;
  unpackVersion = method = 0;
  nameSize = 0;
  attributes = 0;
  packedSizeHigh = unpackedSizeHigh = 0;
  name[0] = 0;
  nameW[0] = 0;
  MemFill(salt, 0, sizeof salt);
  ClearTime(modified);
  ClearTime(created);
  ClearTime(accessed);
  ClearTime(archived);
  packedSize64 = unpackedSize64 = 0;
}

// ---- HeadBuffer ----------------------------------------------------------------

HeadBuffer::HeadBuffer(ArchiveReader& archive, void* cipher)
    : file(archive), dataSize(0), readPos(0), decryptor(cipher), overrun(false) {}

void HeadBuffer::Fill(u32 count) {
  if (count == 0) return;
  u32 need = count;
  if (decryptor != nullptr) {
    // Bytes beyond dataSize were decrypted ahead with the previous block.
    u32 avail = bytes.size - dataSize;
    if (count <= avail) {
      dataSize += count;
      return;
    }
    need = (count - avail + 15) & ~15u;
  }
  u32 old = bytes.size;
  if (!bytes.Grow(need)) {
    file.session.StopOutOfMemory();
    return;
  }
  i32 n = file.Read(bytes.data + old, i32(need));
  if (decryptor == nullptr) {
    if (n < 0) n = 0;
    bytes.Truncate(old + u32(n));
    dataSize += u32(n);
    return;
  }
  if (n <= 0) {
    bytes.Truncate(old);
    return;
  }
  // A short read leaves zeros, so nothing undefined is decrypted or parsed.
  if (u32(n) < need) MemFill(bytes.data + old + n, 0, need - u32(n));
  CipherDecrypt(decryptor, bytes.data + old, need);
  dataSize += count;
}

u8 HeadBuffer::GetByte() {
  if (readPos >= dataSize) {
    overrun = true;
    return 0;
  }
  return bytes.data[readPos++];
}

u16 HeadBuffer::GetWord() {
  u32 lo = GetByte();
  return u16(lo | (u32(GetByte()) << 8));
}

u32 HeadBuffer::GetDword() {
  u32 lo = GetWord();
  return lo | (u32(GetWord()) << 16);
}

void HeadBuffer::GetBytes(u8* dest, u32 n) {
  u32 avail = dataSize - readPos;
  u32 take = n < avail ? n : avail;
  MemCopy(dest, bytes.data + readPos, take);
  if (take < n) {
    MemFill(dest + take, 0, n - take);
    overrun = true;
  }
  readPos += take;
}

void HeadBuffer::Skip(u32 n) {
  u32 avail = dataSize - readPos;
  if (n > avail) {
    n = avail;
    overrun = true;
  }
  readPos += n;
}

u16 HeadBuffer::HeadCrc(bool partial) const {
  u32 end = partial ? readPos : dataSize;
  if (dataSize <= 2 || end <= 2) return u16(~0xFFFFFFFFu);
  return u16(~CrcUpdate(0xFFFFFFFFu, bytes.data + 2, end - 2));
}

// ---- ArchiveReader ---------------------------------------------------------------

ReaderSettings::ReaderSettings() : shareArchive(false) { MemFill(password, 0, sizeof password); }

ReaderSettings::~ReaderSettings() { WipeMemory(password, sizeof password); }

ArchiveReader::ArchiveReader(ArchiveSession* runSession, const ReaderSettings* readerSettings)
    : ownSession(nullptr),
      session(runSession != nullptr ? *runSession : ownSession),
      headerCrypt(nullptr),
      lastType(0),
      curBlockPos(0),
      nextBlockPos(0),
      isSolid(false),
      commentPresent(false),
      headersEncrypted(false),
      sfxOffset(0),
      brokenHeader(false),
      lastHeadCrc(0) {
  MemFill(headerSalt, 0, sizeof headerSalt);
  MemFill(markerBytes, 0, sizeof markerBytes);
  head = BlockHead{0, 0, 0, 0};
  main.headCrc = 0;
  main.headType = kBlockMain;
  main.flags = 0;
  main.headSize = 13;
  main.reserved1 = 0;
  main.reserved2 = 0;
  main.encryptVersion = 0;
  endBlock.headCrc = 0;
  endBlock.headType = 0;
  endBlock.flags = 0;
  endBlock.headSize = 0;
  endBlock.archiveDataCrc = 0;
  endBlock.volumeNumber = 0;
  if (readerSettings != nullptr) {
    StrCopyN(settings.password, readerSettings->password, sizeof settings.password - 1);
    settings.shareArchive = readerSettings->shareArchive;
  }
  file.shareWrite = settings.shareArchive;
  subStream.session = &session;
}

ArchiveReader::~ArchiveReader() {
  CipherRelease(headerCrypt);
  entry.subData.Reset();
  sub.subData.Reset();
}

void ArchiveReader::FileFailed(bool report) {
  if (session.Stopped()) return;
  if (report) session.ReportFailure(kTextReadError, file.name, file.lastError);
  session.Stop(kExitFatal);
}

bool ArchiveReader::Open(const char* name, const WChar* nameW) { return file.Open(name, nameW, false, false); }

bool ArchiveReader::OpenOrReport(const char* name, const WChar* nameW) {
  if (Open(name, nameW)) return true;
  u32 error = file.lastError;
  char shown[kNameSize];
  shown[0] = 0;
  if (name != nullptr) {
    StrCopyN(shown, name, kNameSize - 1);
    shown[kNameSize - 1] = 0;
  } else if (nameW != nullptr) {
    WideToAnsi(nameW, shown, kNameSize);
  }
  session.ReportFailure(kTextCannotOpen, shown, error);
  return false;
}

void ArchiveReader::Close() {
  if (file.Close() || session.Stopped()) return;
  session.ReportFailure(kTextCloseError, file.name, file.lastError);
  session.Stop(kExitFatal);
}

i32 ArchiveReader::Read(void* buffer, i32 size) {
  if (session.Stopped()) return -1;
  i32 n = file.Read(buffer, size);
  if (n < 0) FileFailed(true);
  return n;
}

void ArchiveReader::Seek(i64 offset, int origin) {
  if (session.Stopped()) return;
  if (!file.SeekQuiet(offset, origin)) FileFailed(false);
}

i64 ArchiveReader::Tell() {
  i64 pos = file.Tell();
  if (pos < 0) FileFailed(false);
  return pos;
}

i64 ArchiveReader::GetLength() {
  ReaderPosSaver saver(*this);
  Seek(0, kSeekEnd);
  return Tell();
}

// Compared byte by byte rather than against a stored copy: the module file
// must not hold the marker itself, or the search would find it in the
// module's own code instead of the archive appended to it.
bool ArchiveReader::IsMarker(const u8* bytes) {
  return bytes[0] == 0x56 && bytes[1] == 0x61 && bytes[2] == 0x7A && bytes[3] == 0x21 && bytes[4] == 0x1A &&
         bytes[5] == 0x07 && bytes[6] == 0x00;
}

bool ArchiveReader::OpenChecked(const char* archiveName, const WChar* archiveNameW) {
  if (!OpenOrReport(archiveName, archiveNameW)) return false;
  if (!Identify(false)) {
    session.Report(kTextBadArchive);
    Close();
    return false;
  }
  return true;
}

bool ArchiveReader::ConfirmFormat(bool allowBrokenMain) {
  if (Identify(allowBrokenMain)) return true;
  session.Report(kTextBadArchive);
  session.Stop(kExitFatal);
  return false;
}

bool ArchiveReader::Identify(bool allowBrokenMain) {
  headersEncrypted = false;
  if (Read(markerBytes, kMarkerSize) < i32(kMarkerSize)) return false;
  sfxOffset = 0;
  if (!IsMarker(markerBytes)) {
    u8* buffer = static_cast<u8*>(MemAlloc(kSfxSearchBuffer));
    if (buffer == nullptr) {
      session.StopOutOfMemory();
      return false;
    }
    i64 start = Tell();
    i32 n = Read(buffer, i32(kSfxSearchBuffer - 16));
    for (i32 i = 0; i + i32(kMarkerSize) <= n; i++) {
      if (buffer[i] == 0x56 && IsMarker(buffer + i)) {
        sfxOffset = u32(start + i);
        Seek(sfxOffset, kSeekBegin);
        Read(markerBytes, kMarkerSize);
        break;
      }
    }
    MemFree(buffer);
    if (sfxOffset == 0) return false;
  }

  // A marker with no main header after it (the end of the file, or another
  // block type) is not an archive.
  if (ReadHead() == 0 || lastType != kBlockMain) return false;
  SkipToNextBlock();
  if (lastHeadCrc != main.headCrc) {
    session.Report(kTextArchiveHeaderCorrupt);
    if (!allowBrokenMain) return false;
  }
  isSolid = (main.flags & kMainSolid) != 0;
  commentPresent = (main.flags & kMainOldComment) != 0;
  headersEncrypted = (main.flags & kMainEncryptedHeaders) != 0;
  if (main.encryptVersion > kMaxEncryptVersion) {
    session.SetCode(kExitWarning);
    return false;
  }

  // Comment look-ahead: the sub blocks directly after the main header.
  ReaderPosSaver saver(*this);
  i64 savedCur = curBlockPos;
  i64 savedNext = nextBlockPos;
  while (ReadHead() != 0) {
    if (lastType != kBlockSub) break;
    if (StrEqual(sub.name, "CMT")) commentPresent = true;
    SkipToNextBlock();
  }
  curBlockPos = savedCur;
  nextBlockPos = savedNext;
  return !session.Stopped();
}

void ArchiveReader::SkipToNextBlock() {
  // A damaged size can point beyond any position the file system can seek
  // to; the reader then stands at the end, where the next ReadHead reports
  // the archive as cut short instead of the process ending on a seek error.
  if (!SeekQuiet(nextBlockPos, kSeekBegin)) Seek(0, kSeekEnd);
}

u32 ArchiveReader::FindBlockOfType(u8 type) {
  u32 count = 0;
  for (;;) {
    u32 size = ReadHead();
    if (size == 0) return 0;
    if (++count % 128 == 0 && !session.CheckBreak()) return 0;
    if (lastType == type) return size;
    if (lastType == kBlockEnd) return 0;
    SkipToNextBlock();
  }
}

u32 ArchiveReader::FindSubBlock(const char* subName) {
  for (;;) {
    u32 size = ReadHead();
    if (size == 0 || lastType == kBlockEnd) return 0;
    if (lastType == kBlockSub && StrEqual(sub.name, subName)) return size;
    SkipToNextBlock();
  }
}

bool ArchiveReader::IsFolderEntry() const {
  return (entry.flags & kFileDirectoryMask) == kFileDirectoryMask;
}

bool ArchiveReader::IsVolumeLabel() const {
  return entry.hostSystem <= kHostWin32 && (entry.attributes & 0x08) != 0;
}

void ArchiveReader::NormalizeForeignAttributes() {
  if (entry.hostSystem > kHostWin32) entry.attributes = IsFolderEntry() ? 0x10 : 0x20;
}

bool ArchiveReader::StartHeaderDecryption() {
  if (Read(headerSalt, kSaltSize) < i32(kSaltSize)) return false;
  if (settings.password[0] == 0) {
    if (!session.AskPassword(settings.password, file.name)) {
      Close();
      session.Stop(kExitUserBreak);
      return false;
    }
  }
  CipherRelease(headerCrypt);
  // The password is set: no state means no memory for it.
  headerCrypt = CipherCreate(settings.password, headerSalt, main.encryptVersion >= 36);
  if (headerCrypt == nullptr) session.StopOutOfMemory();
  return headerCrypt != nullptr;
}

// Converts both separators to '\', stepping over double-byte characters.
static void UnifySlashes(char* name) {
  for (char* p = name; *p != 0; p = NextChar(p))
    if (*p == '/') *p = '\\';
}

static void UnifySlashesW(WChar* name) {
  for (; *name != 0; name++)
    if (*name == '/') *name = '\\';
}

// Reads one extended time: a mode nibble says whether it is present (8),
// whether one second is added to its DOS time (4) and how many bytes of the
// 24-bit sub-second remainder follow (the high ones first to be dropped).
static void ReadExtendedTime(HeadBuffer& buf, CalendarTime& time, u32 mode, bool hasDosTime) {
  if ((mode & 8) == 0) return;
  if (hasDosTime) FromDosTime(time, buf.GetDword());
  if (mode & 4) time.second++;
  time.remainder = 0;
  u32 n = mode & 3;
  for (u32 j = 0; j < n; j++) time.remainder |= i32(u32(buf.GetByte()) << ((j + 3 - n) * 8));
}

void ArchiveReader::ReadEntryFields(HeadBuffer& buf, EntryHeader& hd, bool fileBlock) {
  static_cast<BlockHead&>(hd) = head;
  hd.packedSize = buf.GetDword();
  hd.unpackedSize = buf.GetDword();
  hd.hostSystem = buf.GetByte();
  hd.dataCrc = buf.GetDword();
  hd.dosTime = buf.GetDword();
  hd.unpackVersion = buf.GetByte();
  hd.method = buf.GetByte();
  hd.nameSize = buf.GetWord();
  hd.attributes = buf.GetDword();
  if (hd.flags & kFileLarge) {
    hd.packedSizeHigh = buf.GetDword();
    hd.unpackedSizeHigh = buf.GetDword();
  } else {
    hd.packedSizeHigh = hd.unpackedSizeHigh = 0;
    if (hd.unpackedSize == 0xFFFFFFFFu) {
      // Unknown size: as large as a signed 64-bit count allows.
      hd.unpackedSize = 0;
      hd.unpackedSizeHigh = 0x7FFFFFFF;
    }
  }
  hd.packedSize64 = (u64(hd.packedSizeHigh) << 32) | hd.packedSize;
  hd.unpackedSize64 = (u64(hd.unpackedSizeHigh) << 32) | hd.unpackedSize;

  // The name field into a 4096-byte work buffer; the rest of an overlong
  // field is passed over so the fields after it stay in place.
  u8 work[4096];
  u32 take = hd.nameSize < 4095 ? hd.nameSize : 4095;
  buf.GetBytes(work, take);
  work[take] = 0;
  if (hd.nameSize > take) buf.Skip(hd.nameSize - take);
  u32 len = 0;
  while (work[len] != 0) len++;
  StrCopyN(hd.name, reinterpret_cast<const char*>(work), kNameSize - 1);
  hd.name[kNameSize - 1] = 0;

  if (!fileBlock) {
    // The sub data fills the header between the name and the salt and
    // extended times; the 64-bit size fields come before the name.
    i32 dataLen = i32(hd.headSize) - i32(hd.nameSize) - i32(kEntryFixedSize);
    if (hd.flags & kFileSalt) dataLen -= kSaltSize;
    if (hd.flags & kFileLarge) dataLen -= kLargeSizeFields;
    if (dataLen > 0 && hd.subData.SetSize(u32(dataLen))) {
      buf.GetBytes(hd.subData.data, u32(dataLen));
    } else {
      if (dataLen > 0) session.StopOutOfMemory();
      hd.subData.Truncate(0);
    }
  } else {
    if (hd.flags & kFileUnicode) {
      if (len == hd.nameSize) {
        Utf8ToWide(reinterpret_cast<const char*>(work), hd.nameW, kNameSize - 1);
        if (!WideToAnsi(hd.nameW, hd.name, kNameSize - 1)) hd.name[0] = 0;
        hd.name[kNameSize - 2] = 0;
        AnsiToOem(hd.name, hd.name);
      } else {
        u32 count = take > len ? take - len - 1 : 0;
        UnpackWideName(work, take + 1, work + len + 1, count, hd.nameW, kNameSize);
      }
      if (hd.nameW[0] == 0) hd.flags &= u16(~kFileUnicode);
    } else {
      hd.nameW[0] = 0;
    }
    if (hd.unpackVersion < 20 && (hd.attributes & 0x10)) hd.flags |= kFileDirectoryMask;
    if (hd.hostSystem > kHostBeOs)
      hd.attributes = (hd.flags & kFileDirectoryMask) == kFileDirectoryMask ? 0x10 : 0x20;
    UnifySlashes(hd.name);
    UnifySlashesW(hd.nameW);
  }

  if (hd.flags & kFileSalt) buf.GetBytes(hd.salt, kSaltSize);
  FromDosTime(hd.modified, hd.dosTime);
  ClearTime(hd.created);
  ClearTime(hd.accessed);
  ClearTime(hd.archived);
  if (hd.flags & kFileExtTime) {
    u32 extFlags = buf.GetWord();
    CalendarTime* times[4] = {&hd.modified, &hd.created, &hd.accessed, &hd.archived};
    for (u32 i = 0; i < 4; i++) ReadExtendedTime(buf, *times[i], (extFlags >> ((3 - i) * 4)) & 0xF, i > 0);
  }
}

u32 ArchiveReader::ReadHead() {
  curBlockPos = Tell();
  bool decrypting = headersEncrypted && curBlockPos >= i64(sfxOffset) + i64(kMainHeadEnd);
  if (decrypting && !StartHeaderDecryption()) return 0;

  HeadBuffer buf(*this, decrypting ? headerCrypt : nullptr);
  buf.Fill(7);
  if (buf.dataSize < 7) {
    // A head of 1 to 6 bytes is a cut archive as much as a missing one.
    i64 length = GetLength();
    if (buf.dataSize > 0 || curBlockPos > length || nextBlockPos > length) {
      session.Report(kTextUnexpectedEnd);
      session.SetCode(kExitWarning);
    }
    return 0;
  }
  head.headCrc = buf.GetWord();
  head.headType = buf.GetByte();
  head.flags = buf.GetWord();
  head.headSize = buf.GetWord();
  if (head.headSize < 7) {
    session.Report(kTextHeaderCorrupt, "???");
    brokenHeader = true;
    session.SetCode(kExitCrc);
    return 0;
  }
  bool shortBody = head.headType == kBlockOldComment ||
                   (head.headType == kBlockMain && (head.flags & kMainOldComment));
  buf.Fill(shortBody ? 6 : head.headSize - 7u);
  // Positions are computed unsigned so that a damaged size wraps instead of
  // overflowing; the check at the end rejects what does not move forward.
  u64 next = u64(curBlockPos) + head.headSize;

  switch (head.headType) {
    case kBlockMain:
      static_cast<BlockHead&>(main) = head;
      main.reserved1 = buf.GetWord();
      main.reserved2 = buf.GetDword();
      if (main.flags & kMainEncryptVersion) main.encryptVersion = buf.GetByte();
      break;
    case kBlockFile:
    case kBlockSub: {
      bool fileBlock = head.headType == kBlockFile;
      EntryHeader& hd = fileBlock ? entry : sub;
      ReadEntryFields(buf, hd, fileBlock);
      next += hd.packedSize64;
      // Fields that lie beyond the header's own bytes make it as damaged as a
      // wrong check value.
      if (hd.headCrc != buf.HeadCrc((hd.flags & kFilePartialCrc) != 0) || buf.overrun) {
        if (!fileBlock) {
          size_t len = StrLen(hd.name);
          if (len + 5 < size_t(kNameSize)) StrCat(hd.name, "- ???");
        }
        brokenHeader = true;
        session.SetCode(kExitWarning);
        session.Report(kTextHeaderCorrupt, OemToAnsiStatic(hd.name));
      }
      break;
    }
    case kBlockEnd:
      static_cast<BlockHead&>(endBlock) = head;
      if (head.flags & kEndDataCrc) endBlock.archiveDataCrc = buf.GetDword();
      if (head.flags & kEndVolumeNumber) endBlock.volumeNumber = buf.GetWord();
      break;
    default:
      if (head.flags & kLongBlock) next += buf.GetDword();
      break;
  }
  // Memory that ran out for the header's bytes or its sub data stopped the
  // session.
  if (session.Stopped()) return 0;
  lastHeadCrc = buf.HeadCrc(false);
  lastType = head.headType;
  nextBlockPos = i64(next);

  if (decrypting) {
    // The padding to whole blocks and the salt before the header.
    next += (buf.bytes.size - buf.dataSize) + kSaltSize;
    nextBlockPos = i64(next);
    if (head.headCrc != lastHeadCrc) {
      bool accepted = false;
      if (head.headType == kBlockEnd && (head.flags & kEndRevSpace)) {
        ReaderPosSaver saver(*this);
        u8 tail[7];
        Seek(-7, kSeekCurrent);
        if (Read(tail, 7) == 7) {
          accepted = true;
          for (u8 b : tail) accepted = accepted && b == 0;
        }
      }
      if (!accepted) {
        session.Report(kTextCrcFailedEncrypted, file.name);
        Close();
        brokenHeader = true;
        session.SetCode(kExitCrc);
        return 0;
      }
    }
  }
  if (nextBlockPos <= curBlockPos) {
    session.Report(kTextHeaderCorrupt, "???");
    brokenHeader = true;
    session.SetCode(kExitCrc);
    return 0;
  }
  return buf.dataSize;
}

bool ArchiveReader::UnpackSubBlock(ByteBuffer* buffer, DiskFile* file) {
  if (lastHeadCrc != sub.headCrc) {
    session.SetCode(kExitCrc);
    return false;
  }
  if (sub.method < kMethodStore || sub.method > kMethodBest || sub.unpackVersion > kUnpackVersion36)
    return false;
  if (sub.packedSize == 0 && (sub.flags & kFileSplitAfter) == 0) return true;

  // Without a password encrypted data is refused before the buffer changes.
  if ((sub.flags & kFileEncrypted) && settings.password[0] == 0) return false;

  subStream.Reset();
  bool outOfMemory = false;
  if (file == nullptr && buffer != nullptr) {
    outOfMemory = !buffer->SetSize(sub.unpackedSize);
    if (!outOfMemory) subStream.TargetMemory(buffer->data, sub.unpackedSize);
  }
  if ((sub.flags & kFileEncrypted) && !outOfMemory) {
    outOfMemory = !subStream.SetDecryption(sub.unpackVersion, settings.password,
                                           (sub.flags & kFileSalt) ? sub.salt : nullptr,
                                           sub.unpackVersion >= kUnpackVersion36);
  }
  if (!outOfMemory) {
    subStream.packedToRead = sub.packedSize;
    subStream.showProgress = false;
    subStream.Attach(this, file);
    subStream.continuesInNextVolume = (sub.flags & kFileSplitAfter) != 0;
    subStream.governingHeader = &sub;
    if (sub.method == kMethodStore) {
      subStream.CopyStored(sub.unpackedSize);
    } else {
      // A decoder of its own, so that the extraction's solid state is not
      // touched by the sub block.
      LzDecoder decoder;
      outOfMemory = !decoder.Init() || decoder.DecodeEntry(subStream, subStream, sub.unpackedSize,
                                                           sub.unpackVersion, false) == DecodeResult::kOutOfMemory;
    }
  }
  if (outOfMemory) session.StopOutOfMemory();
  if (session.Stopped() || ~subStream.dataCrc != sub.dataCrc) {
    // The CRC error counts unless the session stopped.
    session.SetCode(kExitCrc);
    if (buffer != nullptr) buffer->Truncate(0);
    return false;
  }
  return true;
}
