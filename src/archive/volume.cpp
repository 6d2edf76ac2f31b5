#include "archive/volume.h"

#include "archive/archive_reader.h"
#include "archive/packed_stream.h"
#include "platform/memory.h"
#include "platform/path.h"
#include "platform/text.h"

char* FindVolumeNumber(char* name) {
  size_t len = StrLen(name);
  if (len == 0) return name;
  size_t p = len - 1;
  while (!IsDigit(name[p]) && p > 0) p--;
  size_t q = p;
  while (IsDigit(name[q]) && q > 0) q--;
  const char* firstDot = FindCharDbcs(NameStart(name), '.');
  for (size_t r = q; r > 0 && name[r] != '.'; r--) {
    if (IsDigit(name[r])) {
      if (firstDot != nullptr && name + r > firstDot) return name + r;
      return name + p;
    }
  }
  return name + p;
}

void MakeNextVolumeName(char* name, bool oldStyle) {
  char* ext = FindExtension(name);
  if (ext == nullptr) {
    if (StrLen(name) + 4 >= size_t(kNameSize)) return;
    StrCat(name, ".vaz");
    ext = FindExtension(name);
  }
  if (ext[1] == 0 || CompareNoCase(ext + 1, "exe") == 0 || CompareNoCase(ext + 1, "sfx") == 0) {
    if (ext - name + 4 >= kNameSize) return;
    StrCopy(ext + 1, "vaz");
  }

  if (!oldStyle) {
    size_t p = size_t(FindVolumeNumber(name) - name);
    name[p]++;
    while (name[p] == ':') {
      name[p] = '0';
      if (p == 0 || !IsDigit(name[p - 1])) {
        // The number needs one more digit: a '1' goes in front of the run.
        size_t len = StrLen(name);
        if (len + 1 >= size_t(kNameSize)) return;
        MemMove(name + p + 1, name + p, len - p + 1);
        name[p] = '1';
        return;
      }
      p--;
      name[p]++;
    }
    return;
  }

  if (!IsDigit(ext[2]) || !IsDigit(ext[3])) {
    if (ext - name + 5 > kNameSize) return;
    ext[2] = '0';
    ext[3] = '0';
    ext[4] = 0;
    return;
  }
  char* p = ext + 3;
  (*p)++;
  while (*p == ':') {
    if (p[-1] == '.') {
      *p = 'A';
      return;
    }
    *p = '0';
    p--;
    (*p)++;
  }
}

namespace {

// True when the file holds an archive whose main header marks the first
// volume of a set. Looks for the marker as Identify does, without changing
// the reader's state; leaves the file at its start.
bool StartsAVolumeSet(ArchiveReader& file) {
  u8* buffer = static_cast<u8*>(MemAlloc(kSfxSearchBuffer));
  if (buffer == nullptr) {
    file.session.StopOutOfMemory();
    return false;
  }
  i32 n = file.Read(buffer, i32(kSfxSearchBuffer));
  bool first = false;
  const i32 mainEnd = i32(kMarkerSize) + 5;
  for (i32 i = 0; i + mainEnd <= n; i++) {
    if (buffer[i] == 0x56 && ArchiveReader::IsMarker(buffer + i)) {
      const u8* head = buffer + i + kMarkerSize;
      first = head[2] == kBlockMain && ((head[3] | head[4] << 8) & kMainFirstVolume) != 0;
      break;
    }
  }
  MemFree(buffer);
  file.Seek(0, kSeekBegin);
  return first;
}

}  // namespace

bool SwitchToNextVolume(ArchiveReader& archive, PackedStream* stream, char command) {
  (void)command;
  u8 type = archive.lastType;
  EntryHeader& hdr = type == kBlockSub ? archive.sub : archive.entry;
  bool split = (type == kBlockFile || type == kBlockSub) && (hdr.flags & kFileSplitAfter) != 0;
  if (stream != nullptr && split && hdr.unpackVersion >= 20 && hdr.dataCrc != 0xFFFFFFFFu &&
      ~stream->packedCrc != hdr.dataCrc)
    archive.session.Report(kTextPackedCrcFailed, hdr.name);

  i64 pos = archive.Tell();
  // Open replaces the object's names only on success, but they are the source
  // of every name tried here, so they are copied first.
  char oldName[kNameSize];
  WChar oldNameW[kNameSize];
  StrCopy(oldName, archive.Name());
  StrCopyW(oldNameW, archive.NameW());
  bool oldStyle = (archive.main.flags & kMainNewNumbering) == 0;
  archive.Close();

  char next[kNameSize];
  StrCopy(next, oldName);
  MakeNextVolumeName(next, oldStyle);
  bool triedOld = false;
  bool opened = false;
  // The volume just closed is never its own successor: a name that cannot be
  // advanced (no room left in the buffer) would otherwise reopen it forever.
  auto openCandidate = [&](const char* candidate) {
    return CompareNoCase(candidate, oldName) != 0 && archive.Open(candidate, nullptr);
  };
  for (;;) {
    if (openCandidate(next)) {
      opened = true;
      break;
    }
    if (!triedOld) {
      triedOld = true;
      char alt[kNameSize];
      StrCopy(alt, oldName);
      MakeNextVolumeName(alt, true);
      if (openCandidate(alt)) {
        StrCopy(next, alt);
        opened = true;
        break;
      }
    }
    if (!archive.session.AskNextVolume(next)) break;
  }
  // The first volume of a set is no continuation: a chain that leads back to
  // it would start the set over and over.
  if (opened && StartsAVolumeSet(archive)) {
    archive.Close();
    opened = false;
  }
  if (archive.session.Stopped()) return false;
  if (!opened) {
    archive.session.Report(kTextVolumeAbsent);
    archive.Open(oldName, oldNameW[0] != 0 ? oldNameW : nullptr);
    archive.Seek(pos, kSeekBegin);
    return false;
  }

  if (!archive.ConfirmFormat(true)) return false;
  archive.session.Info(kTextExtractingFrom, NameStart(next));
  bool found = split ? archive.FindBlockOfType(type) != 0 : archive.ReadHead() != 0;
  if (found && archive.lastType == kBlockFile) {
    archive.NormalizeForeignAttributes();
    archive.Seek(archive.nextBlockPos - i64(archive.entry.packedSize64), kSeekBegin);
  }
  if (stream != nullptr) {
    if (type == kBlockEnd || (split && !found)) {
      // Without its continuation the entry's data ends here; its CRC check
      // reports the loss.
      stream->continuesInNextVolume = false;
      if (split) stream->packedToRead = 0;
    } else {
      stream->continuesInNextVolume = (hdr.flags & kFileSplitAfter) != 0;
      stream->packedToRead = i64(hdr.packedSize64);
    }
    stream->totalArcSize = archive.GetLength();
    stream->curPackRead = 0;
    stream->packedCrc = 0xFFFFFFFFu;
  }
  return true;
}
