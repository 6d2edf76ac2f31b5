#include "archive/comment.h"

#include "archive/archive_reader.h"
#include "platform/text.h"

bool LoadComment(ArchiveReader& archive, ByteBuffer& buffer) {
  if (!archive.commentPresent) return false;
  ReaderPosSaver saver(archive);
  bool result = false;
  if (archive.main.flags & kMainOldComment) {
    // An old-style comment inside the main header is passed over, not read.
    archive.Seek(i64(archive.sfxOffset) + kMainHeadEnd, kSeekBegin);
    archive.ReadHead();
  } else {
    archive.Seek(i64(archive.sfxOffset) + kMarkerSize + archive.main.headSize, kSeekBegin);
    if (archive.FindSubBlock("CMT") != 0) result = DecodeCommentText(archive, buffer) > 0;
  }
  return result;
}

u32 DecodeCommentText(ArchiveReader& archive, ByteBuffer& buffer) {
  bool unicode = (archive.sub.attributes & kSubTextUtf16) != 0;
  if (!archive.UnpackSubBlock(&buffer, nullptr)) return 0;
  u32 len = buffer.size;
  if (unicode) {
    u32 n = len / 2;
    // Room for the ANSI text: up to four bytes per unit and a terminator.
    if (n == 0 || n > (0xFFFFFFFFu - 1) / 4) {
      buffer.Truncate(0);
      return 0;
    }
    // The buffer grows first (keeping the UTF-16 text) so that one failure
    // path serves both allocations.
    WChar* wide = static_cast<WChar*>(MemAlloc((size_t(n) + 1) * sizeof(WChar)));
    if (wide == nullptr || !buffer.SetSize(4 * n + 1)) {
      MemFree(wide);
      buffer.Truncate(0);
      archive.session.StopOutOfMemory();
      return 0;
    }
    for (u32 i = 0; i < n; i++) wide[i] = WChar(GetLe16(buffer.data + 2 * i));
    wide[n] = 0;
    if (!WideToAnsi(wide, reinterpret_cast<char*>(buffer.data), int(4 * n))) buffer.data[0] = 0;
    buffer.data[4 * n] = 0;
    MemFree(wide);
    len = u32(StrLen(reinterpret_cast<const char*>(buffer.data)));
    buffer.Truncate(len);
  }
  return len;
}
