/*
 * Writes an archive as one file or as a set of volumes, with optional encryption of data and
 * headers. Create opens the first volume, the Add methods append entries and Finish writes the
 * closing header; a comment has to come before the entries. Entry data goes from an encoder
 * through EntryOutput, which splits it at volume ends and fills in the headers afterwards. The
 * methods share the current file, its byte count and the first error, which stops later entry
 * output.
 */
#include "pack/archive_writer.h"

#include <errno.h>
#include <string.h>

#include "archive/archive_reader.h"
#include "archive/volume.h"
#include "crypto/crc32.h"
#include "platform/text.h"

#ifndef _WIN32
#include <unistd.h>
#else
#include <io.h>
#endif

#ifdef _WIN32
#include <wchar.h>
#endif

// A const at namespace scope is local to its source file by default; extern makes the marker
// visible to others.
extern const u8 kMarker[kMarkerSize] = {'V', 'a', 'z', '!', 0x1A, 0x07, 0x00};

namespace {

// Integers are stored low byte first, whatever the byte order of the machine: 0x1234 becomes 34
// 12.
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

// A year of 0 marks a time that was not set.
u32 DosTimeOf(const CalendarTime& t) { return t.year == 0 ? kDefaultDosTime : ToDosTime(t); }

FILE* OpenForWriting(const std::string& path) {
#ifdef _WIN32
  // fopen on Windows would not take the path as UTF-8, so it is converted and opened by its wide
  // name.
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

// Packs up to four times into a 16-bit flag word followed by their bytes. Each time has four flag
// bits, the first time in the highest: 8 for present, 4 for an odd second and the low two for the
// number of remainder bytes. Null or unset times leave their bits 0 and add no bytes.
std::vector<u8> EncodeExtendedTimes(const CalendarTime* times[4]) {
  u32 extFlags = 0;
  std::vector<u8> body;
  for (u32 i = 0; i < 4; i++) {
    const CalendarTime* t = times[i];
    if (t == nullptr || t->year == 0) continue;
    u32 mode = 8;
    // The first time needs no DOS time here, because the entry's header already holds it in
    // dosTime.
    if (i > 0) Put32(body, ToDosTime(*t));
    // A DOS time keeps even seconds; an odd one is restored by the flag 4.
    if (t->second & 1) mode |= 4;
    u32 rem = u32(t->remainder) & 0xFFFFFF;
    u32 n = 3;
    // Low zero bytes are dropped and the count tells how many remain: 0x123400 becomes 0x1234 with
    // n = 2, stored as 34 12. With an even second the mode is 8 + 2 = 10, which for the first time
    // gives the flags 0xA000.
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

// "a/b.vaz" becomes "a/b.part1.vaz", and "a/b" gets ".part1.vaz" appended. A digit anywhere in the
// name part, its extension included, leaves the path as it is; digits in folder names do not
// count.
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
  // Stores 0xFFFFFFFF as the unpacked size, unless the header has the large-size fields, where the
  // real size is written.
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

// A saltSeed other than 0 makes the salts repeatable, as long as the two MakeSalt calls keep their
// order. Both salts are made once and serve all volumes of the set.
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

// Keeps the first error, since later ones tend to follow from it, and returns false so that
// callers can return the call itself.
bool ArchiveWriter::Fail(const std::string& text) {
  if (error_.empty()) error_ = text;
  return false;
}

bool ArchiveWriter::WriteBytes(const u8* data, size_t size) {
  if (size == 0) return true;
  if (fwrite(data, 1, size, file_) != size) return Fail("write error in " + volumeNames_.back() + ": " + strerror(errno));
  // Counts the bytes of the current volume, which makes it the offset of the next block as well.
  // WriteAt overwrites bytes already counted and leaves it alone.
  written_ += size;
  return true;
}

// Builds the main header of a volume in plain form, 13 bytes or 14 with the encryption version. An
// encryptVersion below 0 means that none is stored.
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
  // The size goes in before the CRC, because the CRC covers everything from offset 2 on, the size
  // field included.
  PutLe16(&h[5], u16(h.size()));
  PutLe16(&h[0], u16(Crc32(h.data() + 2, h.size() - 2)));
  return h;
}

// The length does not depend on last, so EndHeader(false) also gives the room to keep free for the
// final end header. With a volume size set and no end flags it is 7 + 2 = 9 bytes.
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
  // dataCrc_ is kept in its running form; the inversion here makes it a finished CRC-32.
  if (flags & kEndDataCrc) Put32(h, ~dataCrc_);
  if (flags & kEndVolumeNumber) Put16(h, volumeNumber_);
  if (flags & kEndRevSpace) h.insert(h.end(), 7, 0);
  PutLe16(&h[5], u16(h.size()));
  PutLe16(&h[0], u16(Crc32(h.data() + 2, h.size() - 2)));
  return h;
}

// Turns a header into its stored bytes, 32 fixed ones before the optional fields. The length must
// come out the same for each part of an entry, since the space is reserved before sizes and CRC
// are known. Only flags and variable fields change it, not the size values, as long as the
// large-size decision stays the same.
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
  // The fields above hold the low 32 bits and these the high ones: a size of 0x100000005 is stored
  // as 5 and 1.
  if (large) {
    Put32(h, u32(hd.packedSize >> 32));
    Put32(h, u32(hd.unpackedSize >> 32));
  }
  h.insert(h.end(), hd.name.begin(), hd.name.end());
  h.insert(h.end(), hd.subData.begin(), hd.subData.end());
  if (flags & kFileSalt) h.insert(h.end(), hd.salt, hd.salt + 8);
  h.insert(h.end(), hd.extTime.begin(), hd.extTime.end());
  // The size field has 16 bits; an empty result tells the caller that the header does not fit.
  if (h.size() > 0xFFFF) return {};
  PutLe16(&h[5], u16(h.size()));
  PutLe16(&h[0], u16(Crc32(h.data() + 2, h.size() - 2)));
  return h;
}

// An encrypted header takes 8 bytes of salt and its own length rounded up to 16: a header of 50
// bytes needs 8 + 64 = 72.
size_t ArchiveWriter::FramedSize(size_t headerSize) const {
  return options_.encryptHeaders ? 8 + ((headerSize + 15) & ~size_t(15)) : headerSize;
}

std::vector<u8> ArchiveWriter::Frame(const std::vector<u8>& header) {
  if (!options_.encryptHeaders) return header;
  std::vector<u8> out(headerSalt_, headerSalt_ + 8);
  std::vector<u8> body = header;
  body.resize((body.size() + 15) & ~size_t(15), 0);
  // This starts the shared encryptor afresh, so Frame must not run while an entry's data is still
  // being encrypted, or the cipher chain of that data would break.
  options_.encryptor->Start(headerSalt_, options_.encryptVersion >= 36);
  options_.encryptor->EncryptBlocks(body.data(), body.size());
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Opens a volume and writes its marker and main header, resetting the counters kept per volume.
// The name is recorded as soon as the file is open, because the error texts use the last name.
bool ArchiveWriter::OpenVolume(const std::string& path) {
  if (path.size() >= size_t(kNameSize)) return Fail("name too long: " + path);
  file_ = OpenForWriting(path);
  if (file_ == nullptr) return Fail("cannot create " + path + ": " + strerror(errno));
  volumeNames_.push_back(path);
  written_ = 0;
  dataCrc_ = 0xFFFFFFFFu;
  bool first = volumeNames_.size() == 1;
  // The prefix belongs to the first volume alone, and its bytes count towards that volume's size.
  if (first && !WriteBytes(options_.prefix.data(), options_.prefix.size())) return false;
  static const u8 kMarker[kMarkerSize] = {'V', 'a', 'z', '!', 0x1A, 0x07, 0x00};
  if (!WriteBytes(kMarker, kMarkerSize)) return false;
  std::vector<u8> mainHeader = MainHeader(first);
  if (!WriteBytes(mainHeader.data(), mainHeader.size())) return false;
  // The position after the main header; a volume whose written_ still equals it holds no blocks
  // yet.
  volumeStart_ = written_;
  return true;
}

bool ArchiveWriter::Create(const std::string& path) {
  // The names stay after Finish, so a writer makes one archive and cannot be used again.
  if (file_ != nullptr || !volumeNames_.empty()) return Fail("archive already created");
  if ((options_.encryptHeaders || options_.encryptSubBlocks) && options_.encryptor == nullptr)
    return Fail("encryption requested without an encryptor");
  return OpenVolume(path);
}

// Closes the current volume with an end header and opens the next. With deferred given, the end
// header is written as zeros of the right length and its plain form kept for later, because
// framing it now would restart the encryptor in the middle of an entry's data.
bool ArchiveWriter::NextVolume(std::vector<Deferred>* deferred) {
  if (deferred != nullptr) {
    std::vector<u8> plain = EndHeader(false);
    // Volume index, offset and contents are taken before anything is written, so they describe the
    // volume being closed, its data CRC and number included.
    deferred->push_back({volumeNames_.size() - 1, written_, plain});
    std::vector<u8> zeros(FramedSize(plain.size()), 0);
    if (!WriteBytes(zeros.data(), zeros.size())) return false;
  } else {
    std::vector<u8> end = Frame(EndHeader(false));
    if (!WriteBytes(end.data(), end.size())) return false;
  }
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

// The data of one entry on its way to the volumes: encrypted in 16-byte
// blocks when asked for, split where a volume is full, the header of each part
// written as zeros first and filled in once the entry is complete.
class ArchiveWriter::EntryOutput : public PackedSink {
 public:
  // The header is serialized once to learn its length, which Finish checks again. An overlong
  // header only sets the writer's error, so callers have to look at error_ after construction. The
  // writer's position and counters are saved for Restart. result is held as a pointer because the
  // encoder fills it in later.
  EntryOutput(ArchiveWriter& w, const Header& hd, bool encrypt, const EncodedEntry* result)
      : w_(w), hd_(hd), encrypt_(encrypt), result_(result) {
    std::vector<u8> probe = w.Serialize(hd);
    headerSize_ = probe.empty() ? 0 : w.FramedSize(probe.size());
    if (probe.empty()) w.Fail("header too large");
    volume_ = w.volumeNames_.size() - 1;
    written_0_ = w.written_;
    volumeStart_ = w.volumeStart_;
    volumeNumber_ = w.volumeNumber_;
    dataCrc_ = w.dataCrc_;
  }

  // Takes packed bytes from the encoder. Without encryption they go straight to the volumes;
  // otherwise they gather in a 64 KiB buffer that is encrypted whenever it is full.
  void Write(const u8* data, size_t n) override {
    written_ += n;
    if (!encrypt_) {
      Emit(data, n);
      return;
    }
    // Starting the chain depends on result_->unpackVersion, so an encrypted entry needs that field
    // set before its first Write.
    if (!chainStarted_) {
      w_.options_.encryptor->Start(w_.dataSalt_, result_->unpackVersion >= 36);
      chainStarted_ = true;
    }
    while (n > 0) {
      size_t k = block_.size() - staged_ < n ? block_.size() - staged_ : n;
      memcpy(block_.data() + staged_, data, k);
      staged_ += k;
      data += k;
      n -= k;
      if (staged_ == block_.size()) FlushBlocks();
    }
  }

  // Undoes all output of the entry so that it can be packed again or dropped. Volumes opened since
  // its start are deleted, the one it began in is cut back to the old length, and the saved
  // counters are restored. After an error it refuses.
  bool Restart() override {
    written_ = 0;
    if (!w_.error_.empty() || w_.file_ == nullptr) return false;
    ArchiveWriter& w = w_;
    if (w.volumeNames_.size() - 1 != volume_) {
      FILE* f = w.file_;
      w.file_ = nullptr;
      fclose(f);
      for (size_t v = volume_ + 1; v < w.volumeNames_.size(); v++) RemoveVolume(w.volumeNames_[v]);
      w.volumeNames_.resize(volume_ + 1);
      // Opened for update, since opening for writing would empty the volume and lose the entries
      // before this one.
      w.file_ = OpenForUpdate(w.volumeNames_.back());
      if (w.file_ == nullptr) return w.Fail("cannot open " + w.volumeNames_.back() + " again: " + strerror(errno));
    }
    if (!w.Truncate(written_0_)) return false;
    w.written_ = written_0_;
    w.volumeStart_ = volumeStart_;
    w.volumeNumber_ = volumeNumber_;
    w.dataCrc_ = dataCrc_;
    parts_.clear();
    deferred_.clear();
    placed_ = false;
    staged_ = 0;
    chainStarted_ = false;
    return true;
  }

  // Pads and writes the last cipher block, places an empty entry, and fills
  // in every part's header with the entry's sizes and CRC-32.
  bool Finish(u64 unpackedSize, u32 dataCrc) {
    // With 20 bytes staged, 12 zeros fill them up to 32. Padding is allowed only here, because in
    // the middle of the data it would shift all that follows.
    if (encrypt_ && staged_ % 16 != 0) {
      memset(block_.data() + staged_, 0, 16 - staged_ % 16);
      staged_ += 16 - staged_ % 16;
    }
    if (encrypt_) FlushBlocks();
    // No part is open here only when the entry had no data: Emit ends a full part just when more
    // bytes follow. The empty entry still needs its header.
    if (!placed_) Place(true);
    if (!w_.error_.empty()) return false;
    EndPart(false);
    for (const Part& p : parts_) {
      Header part = hd_;
      part.flags = p.flags;
      part.unpackedSize = unpackedSize;
      part.packedSize = p.packedSize;
      // A part that continues in the next volume carries the CRC of its own packed bytes, after
      // encryption; the last part carries the CRC of the unpacked data.
      part.dataCrc = (p.flags & kFileSplitAfter) ? p.crc : dataCrc;
      part.method = result_->method;
      part.unpackVersion = result_->unpackVersion;
      std::vector<u8> bytes = w_.Serialize(part);
      // A different length would leave a gap or overwrite the data behind the header, so nothing
      // is written then.
      if (w_.FramedSize(bytes.size()) != headerSize_) return w_.Fail("header size changed");
      if (!w_.WriteAt(p.volume, p.offset, w_.Frame(bytes))) return false;
    }
    // The data is complete and its cipher chain has ended, so the end headers put off by
    // NextVolume can be encrypted now.
    for (const Deferred& d : deferred_)
      if (!w_.WriteAt(d.volume, d.offset, w_.Frame(d.header))) return false;
    return true;
  }

  // Sizes that need the large-size fields the header was written without.
  static bool NeedsLarge(u64 packed, u64 unpacked) { return packed > 0xFFFFFFFFu || unpacked > 0xFFFFFFFFu; }
  u64 PackedTotal() const { return packedTotal_; }

 private:
  struct Part {
    size_t volume;
    u64 offset;
    u16 flags;
    u64 packedSize;
    u32 crc;
  };

  static void RemoveVolume(const std::string& path) {
#ifdef _WIN32
    std::u16string wide = Utf8ToWideString(path);
    _wremove(reinterpret_cast<const wchar_t*>(wide.c_str()));
#else
    remove(path.c_str());
#endif
  }

  static FILE* OpenForUpdate(const std::string& path) {
#ifdef _WIN32
    std::u16string wide = Utf8ToWideString(path);
    return _wfopen(reinterpret_cast<const wchar_t*>(wide.c_str()), L"r+b");
#else
    return fopen(path.c_str(), "r+b");
#endif
  }

  void FlushBlocks() {
    // Whole 16-byte blocks only; a shorter rest moves to the front of the buffer and waits for
    // more data.
    const size_t n = staged_ & ~size_t(15);
    if (n == 0) return;
    w_.options_.encryptor->EncryptBlocks(block_.data(), n);
    Emit(block_.data(), n);
    memmove(block_.data(), block_.data() + n, staged_ - n);
    staged_ -= n;
  }

  // Room for the part's header in this volume (or the next ones): with
  // data to follow, a header that leaves no byte for it goes to the next
  // volume.
  void Place(bool empty) {
    ArchiveWriter& w = w_;
    // Without a volume size the part has no limit.
    cap_ = ~u64(0);
    if (w.options_.volumeSize != 0) {
      for (;;) {
        // Room for the end header is kept free from the start. With a volume size of 1000, 900
        // bytes written and an end header of 9, the space is 91; a header of 50 then leaves a cap_
        // of 41 data bytes.
        u64 reserve = w.FramedSize(w.EndHeader(false).size());
        u64 used = w.written_ + reserve;
        u64 space = w.options_.volumeSize > used ? w.options_.volumeSize - used : 0;
        if (headerSize_ + (empty ? 0 : 1) > space) {
          // Even a fresh volume has too little room, and opening further ones would go on for
          // ever.
          if (w.written_ == w.volumeStart_) {
            w.Fail("volume size too small");
            return;
          }
          if (!w.NextVolume(w.options_.encryptHeaders ? &deferred_ : nullptr)) return;
          continue;
        }
        cap_ = space - headerSize_;
        break;
      }
    }
    partVolume_ = w.volumeNames_.size() - 1;
    partAt_ = w.written_;
    // Zeros hold the place of the header until Finish knows the sizes, CRC and method.
    std::vector<u8> zeros(headerSize_, 0);
    if (!w.WriteBytes(zeros.data(), zeros.size())) return;
    placed_ = true;
    partWritten_ = 0;
    partCrc_ = 0xFFFFFFFFu;
  }

  void EndPart(bool split) {
    // Must come before the push_back, as an empty list marks the first part. Over three volumes
    // the parts are flagged split after, split before and after, and split before.
    u16 flags = u16(hd_.flags | (parts_.empty() ? 0 : kFileSplitBefore) | (split ? kFileSplitAfter : 0));
    parts_.push_back({partVolume_, partAt_, flags, partWritten_, ~partCrc_});
    placed_ = false;
    if (split) w_.NextVolume(w_.options_.encryptHeaders ? &deferred_ : nullptr);
  }

  void Emit(const u8* p, size_t n) {
    ArchiveWriter& w = w_;
    // Each pass opens a part, ends a full one or writes what fits. Place(false) leaves room for at
    // least one byte, so the loop moves on; a failure in Place or NextVolume sets error_ and ends
    // it.
    while (n > 0 && w.error_.empty()) {
      if (!placed_) {
        Place(false);
        continue;
      }
      if (partWritten_ == cap_) {
        EndPart(true);
        continue;
      }
      size_t take = cap_ - partWritten_ < n ? size_t(cap_ - partWritten_) : n;
      if (!w.WriteBytes(p, take)) return;
      partCrc_ = CrcUpdate(partCrc_, p, take);
      // The volume's CRC takes in the packed entry data as written, not the headers, which are
      // still zeros at this point.
      if (w.options_.endFlags & kEndDataCrc) w.dataCrc_ = CrcUpdate(w.dataCrc_, p, take);
      partWritten_ += take;
      packedTotal_ += take;
      p += take;
      n -= take;
    }
  }

  ArchiveWriter& w_;
  Header hd_;
  bool encrypt_;
  const EncodedEntry* result_;
  size_t headerSize_ = 0;
  // Where the entry started, for Restart.
  size_t volume_;
  u64 written_0_, volumeStart_;
  u32 volumeNumber_, dataCrc_;
  // The open part.
  bool placed_ = false;
  size_t partVolume_ = 0;
  u64 partAt_ = 0, partWritten_ = 0, cap_ = 0;
  u32 partCrc_ = 0xFFFFFFFFu;
  u64 packedTotal_ = 0;
  std::vector<Part> parts_;
  std::vector<Deferred> deferred_;
  std::vector<u8> block_ = std::vector<u8>(size_t(1) << 16);
  size_t staged_ = 0;
  bool chainStarted_ = false;
};

// Overwrites bytes at a known place in any volume of the set. The current volume is reached
// through the open file, an earlier one is opened for the one write and closed again.
bool ArchiveWriter::WriteAt(size_t volume, u64 offset, const std::vector<u8>& bytes) {
  FILE* f = file_;
  bool own = volume + 1 != volumeNames_.size();
  if (own) {
#ifdef _WIN32
    std::u16string wide = Utf8ToWideString(volumeNames_[volume]);
    f = _wfopen(reinterpret_cast<const wchar_t*>(wide.c_str()), L"r+b");
#else
    f = fopen(volumeNames_[volume].c_str(), "r+b");
#endif
    if (f == nullptr) return Fail("cannot open " + volumeNames_[volume] + " again: " + strerror(errno));
  }
#ifdef _WIN32
  bool ok = _fseeki64(f, i64(offset), SEEK_SET) == 0;
#else
  bool ok = fseeko(f, off_t(offset), SEEK_SET) == 0;
#endif
  ok = ok && fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (own) {
    ok = fclose(f) == 0 && ok;
  } else {
#ifdef _WIN32
    // The open file goes back to its end, where the next WriteBytes continues.
    ok = _fseeki64(f, 0, SEEK_END) == 0 && ok;
#else
    ok = fseeko(f, 0, SEEK_END) == 0 && ok;
#endif
  }
  if (!ok) return Fail("write error in " + volumeNames_[volume] + ": " + strerror(errno));
  return true;
}

bool ArchiveWriter::Truncate(u64 size) {
  // Buffered bytes must reach the file before the cut, or they would be written behind it later.
  bool ok = fflush(file_) == 0;
#ifdef _WIN32
  ok = ok && _chsize_s(_fileno(file_), i64(size)) == 0 && _fseeki64(file_, i64(size), SEEK_SET) == 0;
#else
  ok = ok && ftruncate(fileno(file_), off_t(size)) == 0 && fseeko(file_, off_t(size), SEEK_SET) == 0;
#endif
  if (!ok) return Fail("cannot cut back " + volumeNames_.back() + ": " + strerror(errno));
  return true;
}

// Decides on encryption and sets the header fields that go with it. File data is encrypted
// whenever there is an encryptor, sub blocks only with encryptSubBlocks, and folders not at all,
// as they have no data. It has to run before EntryOutput measures the header, because the salt
// adds 8 bytes.
void ArchiveWriter::PrepareHeader(Header& hd, bool hasData, bool* encrypt) {
  *encrypt = hasData && options_.encryptor != nullptr && (hd.type == kBlockFile || options_.encryptSubBlocks);
  if (*encrypt) {
    hd.flags |= kFileEncrypted | kFileSalt;
    memcpy(hd.salt, dataSalt_, 8);
  }
  // From here on a comment is refused, also a second one, since the first counts as an entry.
  anyEntry_ = true;
}

// Writes an entry whose packed data is already complete in memory. It goes through the same
// EntryOutput as streamed files, so splitting and encryption work alike.
bool ArchiveWriter::WriteEntry(Header& hd, std::vector<u8> packed, bool hasData) {
  if (file_ == nullptr) return Fail(finished_ ? "archive already finished" : "archive not created");
  bool encrypt = false;
  PrepareHeader(hd, hasData, &encrypt);
  // The size flag is decided on the whole entry, so that every part of a
  // split entry has the same header size.
  const u64 padded = encrypt ? (packed.size() + 15) & ~size_t(15) : packed.size();
  if (padded > 0xFFFFFFFFu || hd.unpackedSize > 0xFFFFFFFFu) hd.flags |= kFileLarge;
  EncodedEntry result;
  result.method = hd.method;
  result.unpackVersion = hd.unpackVersion;
  EntryOutput out(*this, hd, encrypt, &result);
  if (!error_.empty()) return false;
  out.Write(packed.data(), packed.size());
  return out.Finish(hd.unpackedSize, hd.dataCrc) && error_.empty();
}

namespace {

// The CRC-32 and size of the bytes of a source's last pass.
class TrackedSource : public EntrySource {
 public:
  explicit TrackedSource(EntrySource& source) : source_(source) {}
  u64 ExpectedSize() const override { return source_.ExpectedSize(); }
  // The CRC covers just the bytes really delivered, which may be fewer than asked for.
  size_t Read(u8* out, size_t n) override {
    size_t k = source_.Read(out, n);
    crc_ = CrcUpdate(crc_, out, k);
    count_ += k;
    return k;
  }
  // Starts CRC and count again, so that after a second pass they describe that pass alone.
  bool Rewind() override {
    crc_ = 0xFFFFFFFFu;
    count_ = 0;
    return source_.Rewind();
  }
  // Reads at an offset are left out of CRC and count, which follow the sequential reads only.
  size_t ReadAt(u64 offset, u8* out, size_t n) override { return source_.ReadAt(offset, out, n); }
  bool Failed() const override { return source_.Failed(); }
  u32 Crc() const { return ~crc_; }
  u64 Count() const { return count_; }

 private:
  EntrySource& source_;
  u32 crc_ = 0xFFFFFFFFu;
  u64 count_ = 0;
};

}  // namespace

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
  // Without extended times the field stays empty, and Serialize then leaves its flag off.
  if (!info.extendedTime) return;
  const CalendarTime* times[4] = {&info.modified, &info.created, &info.accessed, &info.archived};
  extTime = EncodeExtendedTimes(times);
}

// A raw name goes into the header byte for byte and wins over name; it fails only when both are
// empty.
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
  MemoryEntrySource source(data, size);
  bool readFailed = false;
  return AddFileFrom(info, source, &readFailed);
}

// Packs a file while it is read. A read error outside a running solid stream is no failure of the
// archive: the output is taken back, readFailed is set, and the result is true when the cut
// succeeds, so the caller can go on with other files.
bool ArchiveWriter::AddFileFrom(const EntryInfo& info, EntrySource& source, bool* readFailed) {
  *readFailed = false;
  if (file_ == nullptr) return Fail(finished_ ? "archive already finished" : "archive not created");
  // anyFile_ is set only after success, so when the first file cannot be read the next one still
  // begins the solid stream.
  const bool continuesSolid = options_.solid && anyFile_;
  EntryEncoder& encoder = options_.encoder != nullptr ? *options_.encoder : store_;
  Header hd;
  hd.type = kBlockFile;
  hd.flags = info.extraFlags;
  if (!FillName(info, options_.nameForm, hd.name, hd.flags)) return Fail("entry without a name");
  if (continuesSolid) hd.flags |= kFileSolid;
  // The header's size depends on the large-size fields, which are decided
  // before the data: by the expected size, and in a solid stream, which
  // cannot be packed again, with room for data that does not shrink.
  const u64 expected = source.ExpectedSize();
  // An expected size of 4,100,000,000 gives a bound of 4,356,315,536 in a solid archive, past the
  // 32-bit limit, so the large fields are used; outside one the size itself decides and they are
  // not.
  const u64 bound = options_.solid ? expected + expected / 16 + (u64(1) << 16) : expected;
  if (info.largeSizes || bound > 0xFFFFFFFFu) hd.flags |= kFileLarge;
  hd.unknownSize = info.unknownSize;
  hd.hostSystem = info.hostSystem;
  hd.dosTime = DosTimeOf(info.modified);
  hd.attributes = info.attributes;
  FillTimes(info, hd.extTime);
  bool encrypt = false;
  PrepareHeader(hd, true, &encrypt);
  TrackedSource tracked(source);
  for (;;) {
    // Each pass gets a fresh output, which measures the header again and so picks up kFileLarge on
    // the second try.
    EncodedEntry result;
    EntryOutput out(*this, hd, encrypt, &result);
    if (!error_.empty()) return false;
    bool read = encoder.EncodeStream(tracked, continuesSolid, out, result);
    if (!error_.empty()) return false;
    if (!read || source.Failed()) {
      // The encoder has taken the bytes into its solid state: the stream
      // cannot go on without them.
      if (continuesSolid) return Fail("read error inside the solid stream");
      *readFailed = true;
      return out.Restart();
    }
    // Has to be checked before Finish, which would fail on a header that had grown by the large
    // fields.
    if (EntryOutput::NeedsLarge(out.PackedTotal(), tracked.Count()) && (hd.flags & kFileLarge) == 0) {
      // The file grew while it was read: packed again with the larger header.
      if (continuesSolid) return Fail("a file grew beyond 4 GiB inside the solid stream");
      if (!out.Restart() || !tracked.Rewind()) return Fail("cannot read a grown file again");
      hd.flags |= kFileLarge;
      continue;
    }
    if (!out.Finish(tracked.Count(), tracked.Crc())) return false;
    anyFile_ = true;
    return true;
  }
}

bool ArchiveWriter::AddPackedFile(const EntryInfo& info, EncodedEntry encoded, u64 size, u32 dataCrc) {
  // Data packed elsewhere does not build on the files before it, so in a solid archive it can only
  // be the first file.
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
  // Set after the solid flag above has been decided, or the first file would be marked as
  // continuing a stream.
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
  // 0x10 is the directory attribute of DOS and Windows; it is added only for host systems up to
  // kHostWin32, while others keep their attributes as given.
  hd.attributes = info.attributes | (info.hostSystem <= kHostWin32 ? 0x10 : 0);
  FillTimes(info, hd.extTime);
  // A folder leaves anyFile_ alone, so it does not begin a solid stream.
  return WriteEntry(hd, {}, false);
}

// Packs a sub block in memory with an encoder of its own choice, or stored without one, and writes
// it as an entry. info.name tells its kind and subData travels inside the header.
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
    // A sub block has only a modification time; the null entries are skipped by the encoding.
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

// The stream's name goes into the header's subData, two bytes per unit and without a closing zero,
// and the contents become the block's data. It should include the leading ':', which RestoreStream
// demands.
bool ArchiveWriter::AddStream(const std::u16string& streamName, const u8* data, size_t size) {
  SubBlockInfo info;
  info.name = "STM";
  for (char16_t c : streamName) Put16(info.subData, c);
  return AddSubBlock(info, data, size);
}

// Writes the bytes as they come, with no CRC, framing or encryption added, and never splits them.
// A block that does not fit moves to the next volume, but in a volume without blocks it is written
// even if it goes beyond the size.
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

// Writes the last end header and closes the file. The file is closed and the writer counts as
// finished even when a write fails; the destructor alone would close the file without an end
// header.
bool ArchiveWriter::Finish() {
  if (file_ == nullptr) return Fail(finished_ ? "archive already finished" : "archive not created");
  std::vector<u8> end = Frame(EndHeader(true));
  bool ok = WriteBytes(end.data(), end.size());
  if (fclose(file_) != 0) ok = Fail("close error in " + volumeNames_.back() + ": " + strerror(errno));
  file_ = nullptr;
  finished_ = true;
  return ok;
}
