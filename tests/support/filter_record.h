// Test-only builder of filter records: the first byte with its flags and
// length code, the length bytes, and a body of variable-length numbers and
// bytes written MSB first.
#pragma once

#include <stdint.h>

#include <vector>

#include "support/bit_writer.h"

// The variable-length number of record bodies: 4, 8, 16 or 32 bits after a
// 2-bit tag (the 8-bit form carries values from 16 up).
inline void PutNumber(TestBitWriter& w, uint32_t v) {
  if (v < 16) {
    w.Bits(0, 2);
    w.Bits(v, 4);
  } else if (v < 256) {
    w.Bits(1, 2);
    w.Bits(v, 8);
  } else if (v < 0x10000) {
    w.Bits(2, 2);
    w.Bits(v, 16);
  } else {
    w.Bits(3, 2);
    w.Bits(v >> 16, 16);
    w.Bits(v & 0xFFFF, 16);
  }
}

struct FilterRecordBuilder {
  static constexpr uint8_t kGlobalData = 0x08;
  static constexpr uint8_t kRegisters = 0x10;
  static constexpr uint8_t kBlockLength = 0x20;
  static constexpr uint8_t kStartBonus = 0x40;
  static constexpr uint8_t kNumber = 0x80;

  explicit FilterRecordBuilder(uint8_t f) : flags(f) {}

  // The record: first byte (flags and length code), length bytes, body.
  std::vector<uint8_t> Bytes() {
    TestBitWriter b = body;
    b.Align();
    const std::vector<uint8_t>& data = b.bytes;
    size_t n = data.size();
    std::vector<uint8_t> out;
    if (n <= 6) {
      out.push_back(uint8_t(flags | (n - 1)));
    } else if (n <= 262) {
      out.push_back(uint8_t(flags | 6));
      out.push_back(uint8_t(n - 7));
    } else {
      out.push_back(uint8_t(flags | 7));
      out.push_back(uint8_t(n >> 8));
      out.push_back(uint8_t(n));
    }
    out.insert(out.end(), data.begin(), data.end());
    return out;
  }
  // The body alone, for the record parser.
  std::vector<uint8_t> Body() {
    TestBitWriter b = body;
    b.Align();
    return b.bytes;
  }
  FilterRecordBuilder& Number(uint32_t v) {
    PutNumber(body, v);
    return *this;
  }
  FilterRecordBuilder& Bits(uint32_t v, int n) {
    body.Bits(v, n);
    return *this;
  }
  FilterRecordBuilder& Code(const std::vector<uint8_t>& code) {
    PutNumber(body, uint32_t(code.size()));
    for (uint8_t c : code) body.Byte(c);
    return *this;
  }

  uint8_t flags;
  TestBitWriter body;
};

// Filter programs in the machine's byte code (checksum byte first).
// Only the final return: the block comes back unchanged.
inline std::vector<uint8_t> IdentityProgram() { return {0x00}; }
// Increment (byte mode) of memory address 0: the block's first byte + 1.
//   0 (no static data) | 0110 increment | 1 byte mode | 0111 + 00 0000 memory [0]
inline std::vector<uint8_t> IncrementFirstProgram() { return {0xF5, 0x35, 0xC0}; }
// Move (byte mode) of register 6 to memory address 0, then two no-operations:
// the block's first byte becomes the low byte of the bytes written before it.
//   0 | 0000 move | 1 | 0111 + 00 0000 [0] | 1 110 r6 | 111111 nop | 111111 nop
inline std::vector<uint8_t> StoreWrittenProgram() { return {0xD5, 0x05, 0xC0, 0xEF, 0xFF}; }
