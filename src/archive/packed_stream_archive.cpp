// The archive side of PackedStream: packed bytes from the archive file, across
// volumes, with the packed CRC of split parts, decryption and progress.
#include "archive/archive_reader.h"
#include "archive/block_cipher.h"
#include "archive/volume.h"
#include "crypto/crc32.h"
#include "archive/packed_stream.h"

namespace {

i32 ReadFromArchive(PackedStream& stream, u8* buffer, i32 count) {
  ArchiveReader& archive = *stream.source;
  if (archive.session.Stopped()) return -1;
  i32 total = 0;
  i32 last = 0;
  while (count > 0) {
    i32 n = stream.packedToRead < i64(count) ? i32(stream.packedToRead) : count;
    if (n < 0) n = 0;
    if (!archive.IsOpen()) return -1;
    // The decoder asks again at the end of the data; nothing is left to read
    // then, and a read of no bytes would still cost a system call.
    last = n > 0 ? archive.Read(buffer + total, n) : 0;
    if (last < 0) break;
    const EntryHeader& governing = stream.governingHeader != nullptr ? *stream.governingHeader : archive.entry;
    if (governing.flags & kFileSplitAfter) stream.packedCrc = CrcUpdate(stream.packedCrc, buffer + total, size_t(last));
    stream.curPackRead += last;
    total += last;
    count -= last;
    stream.packedToRead -= last;
    if (stream.packedToRead == 0 && stream.continuesInNextVolume) {
      if (!SwitchToNextVolume(archive, &stream, stream.command)) {
        stream.nextVolumeMissing = true;
        return -1;
      }
      continue;
    }
    break;
  }
  if (total > 0) stream.ReportProgress();
  if (last != -1 && stream.decryptVersion != 0) CipherDecrypt(stream.decryptor, buffer, (u32(total) + 15) & ~15u);
  if (!archive.session.CheckBreak()) return -1;
  return last == -1 ? -1 : total;
}

}  // namespace

void PackedStream::Attach(ArchiveReader* newSource, DiskFile* newDestination) {
  if (newSource != nullptr) {
    source = newSource;
    if (session == nullptr) session = &newSource->session;
    readArchive = ReadFromArchive;
    memSource = nullptr;
    memSourceLeft = 0;
  }
  if (newDestination != nullptr) destination = newDestination;
}

bool PackedStream::SetDecryption(u32 version, const char* password, const u8* salt, bool newVersionFlag) {
  if (decryptor != nullptr && releaseDecryptor != nullptr) releaseDecryptor(decryptor);
  decryptor = nullptr;
  releaseDecryptor = nullptr;
  bool on = version != 0 && password != nullptr && password[0] != 0;
  decryptVersion = on ? version : 0;
  // Versions below 29 have no cipher here: decryption stays on without a key,
  // so such data fails its CRC check.
  if (!on || version < 29) return true;
  // The password is set: no state means no memory for it.
  decryptor = CipherCreate(password, salt, newVersionFlag);
  if (decryptor == nullptr) return false;
  releaseDecryptor = CipherRelease;
  return true;
}

void PackedStream::ReportProgress() {
  if (!showProgress || source == nullptr) return;
  source->session.Progress(u64(source->curBlockPos + curPackRead), u64(totalArcSize));
}
