/*
 * Searches a file for a block of translated lines, decodes it into the global gCatalog and looks
 * texts up there by a checksum key. LoadTextCatalog finds the block and LoadCatalogBytes decodes
 * it; Translate then scans the entries in order, and LoadText, DialogScale and
 * DecideReadingDirection go through it. While no entries are loaded, texts come back untranslated,
 * so loading has to come before the first lookup that should find a translation.
 */
#include "ui/text_catalog.h"

#include "crypto/crc32.h"
#include "platform/disk_file.h"
#include "platform/memory.h"
#include "platform/text.h"

TextCatalog gCatalog;

namespace {

constexpr int kBlockLimit = 65536;
const char kFormFeed = 0x0C;

bool IsCatalogMarker(const char* p) {
  // Two '*' and then the first 11 characters of "*messages***".
  return p[0] == '*' && p[1] == '*' && StrEqualN(p + 2, "*messages**", 11);
}

// Byte by byte, so that the module file does not hold the marker itself.
bool IsArchiveMarkerStart(const u8* p) {
  return p[0] == 0x56 && p[1] == 0x61 && p[2] == 0x7A && p[3] == 0x21 && p[4] == 0x1A && p[5] == 0x07;
}

}  // namespace

void FreeTextCatalog() {
  MemFree(gCatalog.entries);
  gCatalog.entries = nullptr;
  gCatalog.entriesSize = 0;
}

void LoadCatalogBytes(const char* data, int size) {
  FreeTextCatalog();
  if (size > kBlockLimit) size = kBlockLimit;
  // Decoding never lengthens the text, so at most kBlockLimit bytes and the zero are written.
  char* out = static_cast<char*>(MemAlloc(kBlockLimit + 1024));
  if (out == nullptr) return;
  int n = 0;
  for (int i = 0; i < size && data[i] != 0; i++) {
    char c = data[i];
    if (c == '\\' && i + 1 < size) {
      char e = data[i + 1];
      char decoded = 0;
      switch (e) {
        case 'n': decoded = '\n'; break;
        case 'r': decoded = '\r'; break;
        case 't': decoded = '\t'; break;
        case '"': decoded = '"'; break;
        case '\\': decoded = '\\'; break;
        default: break;
      }
      if (decoded != 0) {
        out[n++] = decoded;
        i++;
        continue;
      }
      // An unknown escape keeps its backslash, and the next character is then handled on its own.
      out[n++] = c;
      continue;
    }
    // Real line ends become form feeds, the entry separator Translate looks for; a line feed
    // decoded from an escape stays part of the text.
    out[n++] = (c == '\r' || c == '\n') ? kFormFeed : c;
  }
  out[n] = 0;
  gCatalog.entries = out;
  gCatalog.entriesSize = n;
}

void LoadTextCatalog(const char* fileName, const char* modulePath) {
  char path[kNameSize];
  if (StrChr(fileName, '\\') != nullptr) {
    StrCopyN(path, fileName, kNameSize - 1);
    path[kNameSize - 1] = 0;
  } else {
    // A bare name replaces the name part of the module's own path.
    const char* slash = StrRChr(modulePath, '\\');
    if (slash == nullptr) return;
    size_t folder = size_t(slash - modulePath) + 1;
    if (folder + StrLen(fileName) >= size_t(kNameSize)) return;
    MemCopy(path, modulePath, folder);
    StrCopy(path + folder, fileName);
  }
  DiskFile file;
  if (!file.Open(path, nullptr)) return;
  const int kChunk = 8192;
  u8* buf = static_cast<u8*>(MemAlloc(kChunk));
  if (buf == nullptr) return;
  i64 markerPos = -1;
  i64 readPos = 0;
  for (int reads = 0; reads < 64 && markerPos < 0; reads++) {
    i32 got = file.Read(buf, kChunk);
    if (got < 16) break;
    bool stop = false;
    for (i32 i = 0; i <= got - 16; i++) {
      if (IsCatalogMarker(reinterpret_cast<const char*>(buf + i))) {
        markerPos = readPos + i;
        break;
      }
      if (IsArchiveMarkerStart(buf + i)) {
        stop = true;
        break;
      }
    }
    if (stop || markerPos >= 0) break;
    // Steps back 16 bytes because the scan wants 16 bytes from each position: a full first chunk
    // tests offsets 0 to 8176 and the next read starts at 8176, so a marker across the boundary is
    // found.
    readPos = readPos + got - 16;
    file.Seek(readPos, kSeekBegin);
  }
  MemFree(buf);
  if (markerPos < 0) return;
  char* block = static_cast<char*>(MemAlloc(kBlockLimit));
  if (block == nullptr) return;
  file.Seek(markerPos, kSeekBegin);
  i32 got = file.Read(block, kBlockLimit);
  if (got > 0) LoadCatalogBytes(block, got);
  MemFree(block);
}

void CatalogKey(char* out9, const char* text, const char* context, char kind) {
  // The pieces are hashed as one run without separators, and a null context adds nothing.
  u32 crc = CrcUpdate(0xFFFFFFFFu, &kind, 1);
  if (context != nullptr) crc = CrcUpdate(crc, context, StrLen(context));
  crc = CrcUpdate(crc, text, StrLen(text));
  FormatText(out9, "%08x", ~crc);
}

void Translate(char* out, int capacity, const char* text, const char* context, char kind) {
  const char* found = nullptr;
  if (gCatalog.entries != nullptr) {
    char key[16];
    // The key is finished before out is written, which lets out and text be the same buffer, as in
    // LoadText.
    CatalogKey(key, text, context, kind);
    const char* p = gCatalog.entries;
    while (*p != 0) {
      if (StrEqualN(p, key, 8) && p[8] == '=' && p[9] == '"') {
        found = p + 10;
        break;
      }
      while (*p != 0 && *p != kFormFeed) p++;
      while (*p == kFormFeed) p++;
    }
  }
  if (found == nullptr) {
    if (out != text) {
      StrCopyN(out, text, size_t(capacity - 1));
      out[capacity - 1] = 0;
    }
    return;
  }
  int n = 0;
  while (found[n] != 0 && found[n] != kFormFeed && n < capacity - 1) n++;
  // The text ends at the last double quote of the line.
  int end = n;
  while (end > 0 && found[end - 1] != '"') end--;
  // For a line tail of Open" the loop leaves end at 5 and n becomes 4, which drops the quote;
  // without a quote everything is kept.
  if (end > 0) n = end - 1;
  MemMove(out, found, size_t(n));
  out[n] = 0;
}

void DialogScale(const char* dialogName, int* sx, int* sy) {
  char scale[1024];
  Translate(scale, sizeof scale, "", dialogName, '$');
  const char* star = StrChr(scale, '*');
  if (star == nullptr) {
    *sx = *sy = 100;
    return;
  }
  *sx = int(ReadDecimal(scale));
  *sy = int(ReadDecimal(star + 1));
}

void DecideReadingDirection(bool hasRtlResource) {
  if (hasRtlResource) {
    gCatalog.rightToLeft = true;
    return;
  }
  char dir[16];
  // Without an entry Translate hands "LTR" back, and the direction stays left to right.
  Translate(dir, sizeof dir, "LTR", "LTR", '$');
  gCatalog.rightToLeft = StrEqual(dir, "RTL");
}

const char* LoadText(int id) {
  static char buffers[8][256];
  static int next = 0;
  // Eight buffers are used in turn, so a returned text stays valid until the eighth call after it
  // reuses its buffer.
  next = (next + 1) & 7;
  char* out = buffers[next];
  out[0] = 0;
  LoadStringResource(id, out, 256);
  Translate(out, 256, out, nullptr, 's');
  return out;
}
