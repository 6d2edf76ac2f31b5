/*
 * Manages the storage of the bit reader and its two longer operations: loading a block of bytes to
 * read from the start, and decoding a number whose first two bits tell its width.
 */
#include "unpack/bit_reader.h"

#include "platform/memory.h"
#include "platform/text.h"

BitReader::BitReader() : buffer(nullptr), bytePos(0), bitPos(0) { AllocateBuffer(); }

bool BitReader::AllocateBuffer() {
  if (buffer != nullptr) return true;
  buffer = static_cast<u8*>(MemAlloc(kBufferSize + kSpareBytes));
  if (buffer == nullptr) return false;
  MemFill(buffer, 0, kBufferSize + kSpareBytes);
  return true;
}

BitReader::~BitReader() { MemFree(buffer); }

u32 BitReader::ReadEncodedNumber() {
  u32 v = PeekBits16();
  switch (v & 0xC000) {
    case 0:
      SkipBits(6);
      return (v >> 10) & 0xF;
    case 0x4000:
      // Four zero bits after the prefix mark a small negative number held in the next eight: 01
      // 0000 11111111 gives 0xFFFFFFFF. Values below 16 have the shorter form above.
      if ((v & 0x3C00) == 0) {
        SkipBits(14);
        return 0xFFFFFF00u | ((v >> 2) & 0xFF);
      }
      SkipBits(10);
      return (v >> 6) & 0xFF;
    case 0x8000:
      SkipBits(2);
      v = PeekBits16();
      SkipBits(16);
      return v;
    default: {
      SkipBits(2);
      u32 high = PeekBits16();
      SkipBits(16);
      u32 low = PeekBits16();
      SkipBits(16);
      return (high << 16) | low;
    }
  }
}

void BitReader::LoadBytes(const u8* data, i32 size) {
  if (size > kBufferSize) size = kBufferSize;
  // An empty record body comes without storage: nothing to copy then.
  if (size < 0) size = 0;
  if (size > 0) MemCopy(buffer, data, size_t(size));
  MemFill(buffer + size, 0, size_t(kBufferSize + kSpareBytes - size));
  bytePos = bitPos = 0;
}
