#include "pack/archive_writer.h"

#include <errno.h>
#include <string.h>

#include "archive/archive_reader.h"
#include "archive/volume.h"
#include "crypto/crc32.h"
#include "platform/text.h"

#ifdef _WIN32
#include <wchar.h>
#endif

extern const u8 kMarker[kMarkerSize] = {'V', 'a', 'z', '!', 0x1A, 0x07, 0x00};

namespace {

void Put16(std::vector<u8>& v, u32 x) {
  v.push_back(u8(x));
  v.push_back(u8(x >> 8));
}

void Put32(std::vector<u8>& v, u32 x) {
  Put16(v, x & 0xFFFF);
  Put16(v, x >> 16);
}

// DOS date 1980-01-01, time 00:00:00.
constexpr u32 kDefaultDosTime = 0x00210000;

u32 DosTimeOf(const CalendarTime& t) { return t.year == 0 ? kDefaultDosTime : ToDosTime(t); }

FILE* OpenForWriting(const std::string& path) {
#ifdef _WIN32
  std::u16string wide = Utf8ToWideString(path);
  return _wfopen(reinterpret_cast<const wchar_t*>(wide.c_str()), L"wb");
#else
  return fopen(path.c_str(), "wb");
#endif
}

}  // namespace

EntryInfo::EntryInfo() {
  ClearTime(modified);
  ClearTime(created);
  ClearTime(accessed);
  ClearTime(archived);
}

SubBlockInfo::SubBlockInfo() { ClearTime(modified); }

std::vector<u8> EncodeExtendedTimes(const CalendarTime* times[4]) {
  u32 extFlags = 0;
  std::vector<u8> body;
  for (u32 i = 0; i < 4; i++) {
    const CalendarTime* t = times[i];
    if (t == nullptr || t->year == 0) continue;
    u32 mode = 8;
    if (i > 0) Put32(body, ToDosTime(*t));
    // A DOS time keeps even seconds; an odd one is restored by the flag 4.
    if (t->second & 1) mode |= 4;
    u32 rem = u32(t->remainder) & 0xFFFFFF;
    u32 n = 3;
    while (n > 0 && (rem & 0xFF) == 0 && rem != 0) {
      rem >>= 8;
      n--;
    }
    if (rem == 0) n = 0;
    for (u32 j = 0; j < n; j++) body.push_back(u8(rem >> (j * 8)));
    mode |= n;
    extFlags |= mode << ((3 - i) * 4);
  }
  std::vector<u8> out;
  Put16(out, extFlags);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

std::string FirstVolumeName(const std::string& path, bool newNumbering) {
  if (!newNumbering) return path;
  size_t nameStart = path.find_last_of("/\\");
  nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
  std::string namePart = path.substr(nameStart);
  if (namePart.find_first_of("0123456789") != std::string::npos) return path;
  size_t dot = namePart.rfind('.');
  if (dot == std::string::npos) return path + ".part1.vaz";
  return path.substr(0, nameStart + dot) + ".part1" + namePart.substr(dot);
}

// One file or sub block header with the fields that differ between parts of
// a split entry set per part.
struct ArchiveWriter::Header {
  u8 type = kBlockFile;
  u16 flags = 0;
  u64 packedSize = 0;
  u64 unpackedSize = 0;
  bool unknownSize = false;
  u8 hostSystem = kHostWin32;
  u32 dataCrc = 0;
  u32 dosTime = kDefaultDosTime;
  u8 unpackVersion = 29;
  u8 method = kMethodStore;
  std::vector<u8> name;
  u32 attributes = 0;
  std::vector<u8> subData;
  u8 salt[8] = {};
  std::vector<u8> extTime;
};

ArchiveWriter::ArchiveWriter(const WriterOptions& options) : options_(options) {
  if (options_.saltSeed != 0) {
    random_.seed(options_.saltSeed);
  } else {
    std::random_device device;
    random_.seed(device());
  }
  MakeSalt(headerSalt_);
  MakeSalt(dataSalt_);
}

ArchiveWriter::~ArchiveWriter() {
  if (file_ != nullptr) fclose(file_);
}

void ArchiveWriter::MakeSalt(u8* salt) {
  for (int i = 0; i < 8; i++) salt[i] = u8(random_() >> 8);
}

bool ArchiveWriter::Fail(const std::string& text) {
  if (error_.empty()) error_ = text;
  return false;
}

bool ArchiveWriter::WriteBytes(const u8* data, size_t size) {
  if (size == 0) return true;
  if (fwrite(data, 1, size, file_) != size) return Fail("write error in " + volumeNames_.back() + ": " + strerror(errno));
  written_ += size;
  return true;
}

std::vector<u8> ArchiveWriter::MainHeader(bool first) const {
  u16 flags = options_.mainFlags;
  if (options_.solid) flags |= kMainSolid;
  if (options_.volumeSize != 0) {
    flags |= kMainVolume;
    if (first) flags |= kMainFirstVolume;
    if (options_.newNumbering) flags |= kMainNewNumbering;
  }
  if (options_.encryptHeaders) flags |= kMainEncryptedHeaders;
  if (options_.encryptVersion >= 0) flags |= kMainEncryptVersion;
  std::vector<u8> h;
  Put16(h, 0);
  h.push_back(kBlockMain);
  Put16(h, flags);
  Put16(h, 0);
  Put16(h, 0);  // reserved1
  Put32(h, 0);  // reserved2
  if (flags & kMainEncryptVersion) h.push_back(u8(options_.encryptVersion));
  PutLe16(&h[5], u16(h.size()));
  PutLe16(&h[0], u16(Crc32(h.data() + 2, h.size() - 2)));
  return h;
}

std::vector<u8> ArchiveWriter::EndHeader(bool last) const {
  u16 flags = options_.endFlags;
  if (options_.volumeSize != 0) {
    flags |= kEndVolumeNumber;
    if (!last) flags |= kEndNextVolume;
  }
  std::vector<u8> h;
  Put16(h, 0);
  h.push_back(kBlockEnd);
  Put16(h, flags);
  Put16(h, 0);
  if (flags & kEndDataCrc) Put32(h, ~dataCrc_);
  if (flags & kEndVolumeNumber) Put16(h, volumeNumber_);
  if (flags & kEndRevSpace) h.insert(h.end(), 7, 0);
  PutLe16(&h[5], u16(h.size()));
  PutLe16(&h[0], u16(Crc32(h.data() + 2, h.size() - 2)));
  return h;
}

std::vector<u8> ArchiveWriter::Serialize(const Header& hd) const {
  u16 flags = hd.flags | kLongBlock;
  bool large = (flags & kFileLarge) != 0 || hd.packedSize > 0xFFFFFFFFu || hd.unpackedSize > 0xFFFFFFFFu;
  if (large) flags |= kFileLarge;
  if (!hd.extTime.empty()) flags |= kFileExtTime;
  std::vector<u8> h;
  Put16(h, 0);
  h.push_back(hd.type);
  Put16(h, flags);
  Put16(h, 0);
  Put32(h, u32(hd.packedSize));
  Put32(h, hd.unknownSize && !large ? 0xFFFFFFFFu : u32(hd.unpackedSize));
  h.push_back(hd.hostSystem);
  Put32(h, hd.dataCrc);
  Put32(h, hd.dosTime);
  h.push_back(hd.unpackVersion);
  h.push_back(hd.method);
  Put16(h, u32(hd.name.size()));
  Put32(h, hd.attributes);
  if (large) {
    Put32(h, u32(hd.packedSize >> 32));
    Put32(h, u32(hd.unpackedSize >> 32));
  }
  h.insert(h.end(), hd.name.begin(), hd.name.end());
  h.insert(h.end(), hd.subData.begin(), hd.subData.end());
  if (flags & kFileSalt) h.insert(h.end(), hd.salt, hd.salt + 8);
  h.insert(h.end(), hd.extTime.begin(), hd.extTime.end());
  if (h.size() > 0xFFFF) return {};
  PutLe16(&h[5], u16(h.size()));
  PutLe16(&h[0], u16(Crc32(h.data() + 2, h.size() - 2)));
  return h;
}

size_t ArchiveWriter::FramedSize(size_t headerSize) const {
  return options_.encryptHeaders ? 8 + ((headerSize + 15) & ~size_t(15)) : headerSize;
}

std::vector<u8> ArchiveWriter::Frame(const std::vector<u8>& header) {
  if (!options_.encryptHeaders) return header;
  std::vector<u8> out(headerSalt_, headerSalt_ + 8);
  std::vector<u8> body = header;
  body.resize((body.size() + 15) & ~size_t(15), 0);
  options_.encryptor->Start(headerSalt_, options_.encryptVersion >= 36);
  options_.encryptor->EncryptBlocks(body.data(), body.size());
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

bool ArchiveWriter::OpenVolume(const std::string& path) {
  if (path.size() >= size_t(kNameSize)) return Fail("name too long: " + path);
  file_ = OpenForWriting(path);
  if (file_ == nullptr) return Fail("cannot create " + path + ": " + strerror(errno));
  volumeNames_.push_back(path);
  written_ = 0;
  dataCrc_ = 0xFFFFFFFFu;
  bool first = volumeNames_.size() == 1;
  if (first && !WriteBytes(options_.prefix.data(), options_.prefix.size())) return false;
  static const u8 kMarker[kMarkerSize] = {'V', 'a', 'z', '!', 0x1A, 0x07, 0x00};
  if (!WriteBytes(kMarker, kMarkerSize)) return false;
  std::vector<u8> mainHeader = MainHeader(first);
  if (!WriteBytes(mainHeader.data(), mainHeader.size())) return false;
  volumeStart_ = written_;
  return true;
}

bool ArchiveWriter::Create(const std::string& path) {
  if (file_ != nullptr || !volumeNames_.empty()) return Fail("archive already created");
  if ((options_.encryptHeaders || options_.encryptSubBlocks) && options_.encryptor == nullptr)
    return Fail("encryption requested without an encryptor");
  return OpenVolume(path);
}

bool ArchiveWriter::NextVolume() {
  std::vector<u8> end = Frame(EndHeader(false));
  if (!WriteBytes(end.data(), end.size())) return false;
  if (fclose(file_) != 0) {
    file_ = nullptr;
    return Fail("close error in " + volumeNames_.back() + ": " + strerror(errno));
  }
  file_ = nullptr;
  char next[kNameSize];
  StrCopyN(next, volumeNames_.back().c_str(), kNameSize - 1);
  next[kNameSize - 1] = 0;
  MakeNextVolumeName(next, !options_.newNumbering);
  volumeNumber_++;
  return OpenVolume(next);
}

bool ArchiveWriter::WriteEntry(Header& hd, std::vector<u8> packed, bool hasData) {
  if (file_ == nullptr) return Fail(finished_ ? "archive already finished" : "archive not created");
  bool encrypt = hasData && options_.encryptor != nullptr && (hd.type == kBlockFile || options_.encryptSubBlocks);
  if (encrypt) {
    hd.flags |= kFileEncrypted | kFileSalt;
    memcpy(hd.salt, dataSalt_, 8);
    packed.resize((packed.size() + 15) & ~size_t(15), 0);
    options_.encryptor->Start(dataSalt_, hd.unpackVersion >= 36);
    options_.encryptor->EncryptBlocks(packed.data(), packed.size());
  }
  // The size flag is decided on the whole entry, so that every part of a
  // split entry has the same header size.
  hd.packedSize = packed.size();
  if (hd.packedSize > 0xFFFFFFFFu || hd.unpackedSize > 0xFFFFFFFFu) hd.flags |= kFileLarge;
  anyEntry_ = true;

  const u32 wholeCrc = hd.dataCrc;
  const u16 baseFlags = hd.flags;
  size_t pos = 0;
  bool firstPart = true;
  for (;;) {
    Header part = hd;
    part.flags = baseFlags | (firstPart ? 0 : kFileSplitBefore);
    size_t remaining = packed.size() - pos;
    std::vector<u8> probe = Serialize(part);
    if (probe.empty()) return Fail("header too large");
    size_t headerSize = FramedSize(probe.size());
    size_t take = remaining;
    if (options_.volumeSize != 0) {
      u64 reserve = FramedSize(EndHeader(false).size());
      u64 used = written_ + reserve;
      u64 space = options_.volumeSize > used ? options_.volumeSize - used : 0;
      if (headerSize + remaining > space) {
        if (headerSize + 1 > space) {
          if (written_ == volumeStart_) return Fail("volume size too small");
          if (!NextVolume()) return false;
          continue;
        }
        take = size_t(space - headerSize);
        part.flags |= kFileSplitAfter;
      }
    }
    part.packedSize = take;
    part.dataCrc = (part.flags & kFileSplitAfter) ? Crc32(packed.data() + pos, take) : wholeCrc;
    std::vector<u8> header = Frame(Serialize(part));
    if (!WriteBytes(header.data(), header.size())) return false;
    if (!WriteBytes(packed.data() + pos, take)) return false;
    if (options_.endFlags & kEndDataCrc) dataCrc_ = CrcUpdate(dataCrc_, packed.data() + pos, take);
    pos += take;
    if ((part.flags & kFileSplitAfter) == 0) return true;
    if (!NextVolume()) return false;
    firstPart = false;
  }
}

bool ArchiveWriter::AddComment(const std::string& ansiText) {
  if (anyEntry_) return Fail("the comment must come before the entries");
  SubBlockInfo info;
  info.name = "CMT";
  return AddSubBlock(info, reinterpret_cast<const u8*>(ansiText.data()), ansiText.size());
}

bool ArchiveWriter::AddCommentUtf16(const std::u16string& text) {
  if (anyEntry_) return Fail("the comment must come before the entries");
  SubBlockInfo info;
  info.name = "CMT";
  info.attributes = kSubTextUtf16;
  std::vector<u8> bytes;
  for (char16_t c : text) Put16(bytes, c);
  return AddSubBlock(info, bytes.data(), bytes.size());
}

static void FillTimes(const EntryInfo& info, std::vector<u8>& extTime) {
  if (!info.extendedTime) return;
  const CalendarTime* times[4] = {&info.modified, &info.created, &info.accessed, &info.archived};
  extTime = EncodeExtendedTimes(times);
}

static bool FillName(const EntryInfo& info, NameForm form, std::vector<u8>& name, u16& flags) {
  if (!info.rawName.empty()) {
    name = info.rawName;
    if (info.rawUnicode) flags |= kFileUnicode;
    return true;
  }
  if (info.name.empty()) return false;
  NameField field = BuildNameField(info.name, info.useOwnNameForm ? info.nameForm : form);
  name = field.bytes;
  if (field.unicode) flags |= kFileUnicode;
  return true;
}

bool ArchiveWriter::AddFile(const EntryInfo& info, const u8* data, size_t size) {
  const bool continuesSolid = options_.solid && anyFile_;
  EntryEncoder& encoder = options_.encoder != nullptr ? *options_.encoder : store_;
  EncodedEntry encoded = encoder.Encode(data, size, continuesSolid);
  return AddFileEntry(info, std::move(encoded), size, Crc32(data, size));
}

bool ArchiveWriter::AddPackedFile(const EntryInfo& info, EncodedEntry encoded, u64 size, u32 dataCrc) {
  if (options_.solid && anyFile_) return Fail("a packed file cannot continue a solid archive");
  return AddFileEntry(info, std::move(encoded), size, dataCrc);
}

bool ArchiveWriter::AddFileEntry(const EntryInfo& info, EncodedEntry encoded, u64 size, u32 dataCrc) {
  Header hd;
  hd.type = kBlockFile;
  hd.flags = info.extraFlags;
  if (!FillName(info, options_.nameForm, hd.name, hd.flags)) return Fail("entry without a name");
  if (options_.solid && anyFile_) hd.flags |= kFileSolid;
  if (info.largeSizes) hd.flags |= kFileLarge;
  hd.unpackedSize = size;
  hd.unknownSize = info.unknownSize;
  hd.hostSystem = info.hostSystem;
  hd.dataCrc = dataCrc;
  hd.dosTime = DosTimeOf(info.modified);
  hd.unpackVersion = encoded.unpackVersion;
  hd.method = encoded.method;
  hd.attributes = info.attributes;
  FillTimes(info, hd.extTime);
  anyFile_ = true;
  return WriteEntry(hd, std::move(encoded.packed), true);
}

bool ArchiveWriter::AddFolder(const EntryInfo& info) {
  Header hd;
  hd.type = kBlockFile;
  hd.flags = info.extraFlags | kFileDirectoryMask;
  if (!FillName(info, options_.nameForm, hd.name, hd.flags)) return Fail("entry without a name");
  if (info.largeSizes) hd.flags |= kFileLarge;
  hd.hostSystem = info.hostSystem;
  hd.dataCrc = 0;
  hd.dosTime = DosTimeOf(info.modified);
  hd.unpackVersion = 20;
  hd.method = kMethodStore;
  hd.attributes = info.attributes | (info.hostSystem <= kHostWin32 ? 0x10 : 0);
  FillTimes(info, hd.extTime);
  return WriteEntry(hd, {}, false);
}

bool ArchiveWriter::AddSubBlock(const SubBlockInfo& info, const u8* data, size_t size) {
  Header hd;
  hd.type = kBlockSub;
  hd.flags = info.extraFlags;
  hd.name.assign(info.name.begin(), info.name.end());
  EntryEncoder& encoder = options_.subBlockEncoder != nullptr ? *options_.subBlockEncoder : store_;
  EncodedEntry encoded = encoder.Encode(data, size, false);
  hd.unpackedSize = size;
  hd.hostSystem = info.hostSystem;
  hd.dataCrc = Crc32(data, size);
  hd.dosTime = DosTimeOf(info.modified);
  hd.unpackVersion = encoded.unpackVersion;
  hd.method = encoded.method;
  hd.attributes = info.attributes;
  hd.subData = info.subData;
  if (info.extendedTime) {
    const CalendarTime* times[4] = {&info.modified, nullptr, nullptr, nullptr};
    hd.extTime = EncodeExtendedTimes(times);
  }
  return WriteEntry(hd, std::move(encoded.packed), true);
}

bool ArchiveWriter::AddSecurity(const std::vector<u8>& descriptor) {
  SubBlockInfo info;
  info.name = "ACL";
  return AddSubBlock(info, descriptor.data(), descriptor.size());
}

bool ArchiveWriter::AddStream(const std::u16string& streamName, const u8* data, size_t size) {
  SubBlockInfo info;
  info.name = "STM";
  for (char16_t c : streamName) Put16(info.subData, c);
  return AddSubBlock(info, data, size);
}

bool ArchiveWriter::AddRawBlock(const std::vector<u8>& bytes) {
  if (file_ == nullptr) return Fail("archive not created");
  if (options_.volumeSize != 0) {
    u64 reserve = FramedSize(EndHeader(false).size());
    if (written_ + reserve + bytes.size() > options_.volumeSize && written_ > volumeStart_ && !NextVolume())
      return false;
  }
  anyEntry_ = true;
  return WriteBytes(bytes.data(), bytes.size());
}

bool ArchiveWriter::Finish() {
  if (file_ == nullptr) return Fail(finished_ ? "archive already finished" : "archive not created");
  std::vector<u8> end = Frame(EndHeader(true));
  bool ok = WriteBytes(end.data(), end.size());
  if (fclose(file_) != 0) ok = Fail("close error in " + volumeNames_.back() + ": " + strerror(errno));
  file_ = nullptr;
  finished_ = true;
  return ok;
}
