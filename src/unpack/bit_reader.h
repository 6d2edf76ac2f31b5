// Bit input over a 32 KiB buffer, most significant bit first.
//
// Bit 7 of buffer[0] is the first bit of the stream. PeekBits16 reads three
// bytes at bytePos without checking them against the valid data; the owner
// keeps valid bytes ahead (the LZ decoder refills long before the end). Reads
// that run past the valid data stay inside the storage: kSpareBytes zero bytes
// follow the buffer, so a stream that ends early reads zeros there, and the
// owner's end-of-input checks or the CRC check discard what comes of them.
#pragma once

#include "platform/base.h"

class BitReader {
 public:
  static constexpr i32 kBufferSize = 0x8000;
  // Covers the three bytes of one peek plus the few bytes the decoders may run
  // past the data before their end-of-input checks, with room to spare.
  static constexpr i32 kSpareBytes = 64;

  // Tries to allocate the buffer; without memory it stays null until
  // AllocateBuffer succeeds.
  BitReader();
  ~BitReader();
  BitReader(const BitReader&) = delete;
  BitReader& operator=(const BitReader&) = delete;

  // Allocates and clears the buffer if it does not exist yet; false when
  // memory runs out.
  bool AllocateBuffer();

  u32 PeekBits16() const {
    u32 v = (u32(buffer[bytePos]) << 16) | (u32(buffer[bytePos + 1]) << 8) | buffer[bytePos + 2];
    return (v >> (8 - bitPos)) & 0xFFFF;
  }
  void SkipBits(int n) {
    int t = bitPos + n;
    bytePos += t >> 3;
    bitPos = t & 7;
  }
  // A k-bit field, 1 <= k <= 16, high bit first.
  u32 ReadBits(int k) {
    u32 v = PeekBits16() >> (16 - k);
    SkipBits(k);
    return v;
  }
  // The variable-length number of filter records and filter code.
  u32 ReadEncodedNumber();

  // Copies up to kBufferSize bytes to the start of the buffer and resets the
  // position; the rest of the buffer (and the spare bytes) reads as zeros.
  // data may be null when size is 0. The buffer must exist.
  void LoadBytes(const u8* data, i32 size);

  u8* buffer;  // kBufferSize + kSpareBytes bytes, or null without memory
  i32 bytePos;
  i32 bitPos;
};
