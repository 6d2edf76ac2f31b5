#include "support/archive_edit.h"

#include "archive/entry_header.h"
#include "crypto/crc32.h"
#include "support/lz_script.h"

namespace {

u32 Get16(const std::vector<u8>& b, size_t at) { return u32(b[at]) | u32(b[at + 1]) << 8; }
u32 Get32(const std::vector<u8>& b, size_t at) { return Get16(b, at) | Get16(b, at + 2) << 16; }
void Put16(std::vector<u8>& b, size_t at, u32 v) {
  b[at] = u8(v);
  b[at + 1] = u8(v >> 8);
}
void Put32(std::vector<u8>& b, size_t at, u32 v) {
  Put16(b, at, v);
  Put16(b, at + 2, v >> 16);
}

}  // namespace

std::vector<size_t> FileBlocks(const std::vector<u8>& bytes) {
  std::vector<size_t> blocks;
  // The marker (7 bytes), then blocks; the main header's size is at offset 5.
  size_t at = 7;
  while (at + 7 <= bytes.size()) {
    u8 type = bytes[at + 2];
    u32 flags = Get16(bytes, at + 3);
    u64 size = Get16(bytes, at + 5);
    if (size < 7) break;
    if (type == kBlockFile || type == kBlockSub) {
      EntryFields f = ReadEntryFields(bytes, at);
      if (type == kBlockFile) blocks.push_back(at);
      size += f.packedSize;
    } else if (flags & kLongBlock) {
      size += Get32(bytes, at + 7);
    }
    if (type == kBlockEnd) break;
    at += size_t(size);
  }
  return blocks;
}

EntryFields ReadEntryFields(const std::vector<u8>& bytes, size_t at) {
  EntryFields f;
  f.flags = u16(Get16(bytes, at + 3));
  f.headSize = u16(Get16(bytes, at + 5));
  f.packedSize = Get32(bytes, at + 7);
  f.unpackedSize = Get32(bytes, at + 11);
  f.dataCrc = Get32(bytes, at + 16);
  if (f.flags & kFileLarge) {
    f.packedSize |= u64(Get32(bytes, at + 32)) << 32;
    f.unpackedSize |= u64(Get32(bytes, at + 36)) << 32;
  }
  return f;
}

void WriteEntryFields(std::vector<u8>& bytes, size_t at, const EntryFields& f) {
  Put16(bytes, at + 3, f.flags);
  Put32(bytes, at + 7, u32(f.packedSize));
  Put32(bytes, at + 11, u32(f.unpackedSize));
  Put32(bytes, at + 16, f.dataCrc);
  if (f.flags & kFileLarge) {
    Put32(bytes, at + 32, u32(f.packedSize >> 32));
    Put32(bytes, at + 36, u32(f.unpackedSize >> 32));
  }
  FixHeadCrc(bytes, at);
}

void FixHeadCrc(std::vector<u8>& bytes, size_t at) {
  u32 size = Get16(bytes, at + 5);
  Put16(bytes, at, Crc32(bytes.data() + at + 2, size - 2) & 0xFFFF);
}

u32 ZeroCrc(u64 count) {
  static const std::vector<u8> zeros(1 << 20, 0);
  u32 crc = 0xFFFFFFFFu;
  while (count > 0) {
    size_t n = count < zeros.size() ? size_t(count) : zeros.size();
    crc = CrcUpdate(crc, zeros.data(), n);
    count -= n;
  }
  return ~crc;
}

std::vector<u8> ZeroRunStream(u64 count, u64* produced) {
  // Main table: 258 (repeat the last match) 1 bit, length slot 27 2 bits,
  // the literal 0 and the end mark 256 3 bits each. Distance slots 0 and 1
  // 1 bit each; the other two tables one pair of 1-bit codes each.
  LzTableSet t;
  t.main[258] = 1;
  t.main[271 + 27] = 2;
  t.main[0] = 3;
  t.main[256] = 3;
  t.dist[0] = t.dist[1] = 1;
  t.low[0] = t.low[1] = 1;
  t.rep[0] = t.rep[1] = 1;
  LzScript s;
  s.Header(t);
  s.Lit(0);
  // Slot 27 with all five extra bits: the longest match, at distance 1.
  const u32 longest = LengthBase[27] + 3 + 31;
  s.Match(27, 31, 0, 0, 0);
  u64 total = 1 + longest;
  // Repeats straight into the bit writer: the model's output would hold them all.
  const Codebook& main = *s.mainCode;
  while (total < count) {
    main.Put(s.w, 258);
    total += longest;
  }
  main.Put(s.w, 256);
  s.w.Bit(0);
  s.w.Bit(0);
  *produced = total;
  return s.TakeStream();
}
