// The PPM block writer: the decoder's model driving a carry-less range
// encoder, so that the decoder reads back exactly what was written.
//
// A PPM block on the wire:
//
//   header byte   0x80 (PPM flag) | 0x20 (new model) | 0x40 (new escape byte)
//                 | order code in bits 0-4 (order 2..16: order - 1; orders
//                 19, 22, .., 64: 16 + (order - 19) / 3)
//   memory byte   model memory in MiB minus 1 (only with 0x20)
//   escape byte   the new escape byte (only with 0x40)
//   range coder   the coded model symbols, closed by a 4-byte flush
//
// The coded symbols follow the LZ decoder's escape conventions: a data byte
// equal to the escape byte goes out as escape, 1; escape, 0 ends the block and
// another block header (LZ or PPM) follows in the next byte; escape, 2 ends the
// entry's data; escape, 3 starts a filter record; escape, 4 and escape, 5 are
// match copies.
//
// Use:
//   PpmEncoder enc;
//   enc.BeginBlock(out, {order, mib}, /*newModel=*/true, escape);
//   enc.EncodeData(data, n);          // as often as needed
//   enc.EndEntry();                   // or EndBlock() before an LZ header
// A solid group uses one encoder: every later entry starts with
// BeginBlock(out, params, false) and continues the model. The escape byte the
// decoder uses persists across blocks and entries of one decoder; Escape()
// tells which one that is, and a new non-solid stream starts with 2.
#pragma once

#include <stddef.h>

#include <vector>

#include "platform/base.h"
#include "unpack/ppm_model.h"

// The carry-less range encoder, appending to a byte vector.
class PpmRangeEncoder {
 public:
  static constexpr u32 kTop = 1u << 24;
  static constexpr u32 kBottom = 1u << 15;

  void Start(std::vector<u8>* output) {
    out = output;
    low = 0;
    range = 0xFFFFFFFFu;
  }
  void Encode(u32 lo, u32 size, u32 total) {
    range /= total;
    low += lo * range;
    range *= size;
    Normalize();
  }
  // A binary decision with probability p of 16384 for the predicted symbol.
  void EncodeBinary(u32 p, bool hit) {
    range >>= 14;
    if (hit) {
      range *= p;
    } else {
      low += p * range;
      range *= 16384 - p;
    }
    Normalize();
  }
  void Flush() {
    for (int i = 0; i < 4; i++) {
      out->push_back(u8(low >> 24));
      low <<= 8;
    }
  }

 private:
  void Normalize() {
    for (;;) {
      if ((low ^ (low + range)) >= kTop) {
        if (range >= kBottom) return;
        range = (0 - low) & (kBottom - 1);
      }
      out->push_back(u8(low >> 24));
      range <<= 8;
      low <<= 8;
    }
  }

  std::vector<u8>* out = nullptr;
  u32 low = 0;
  u32 range = 0xFFFFFFFFu;
};

struct PpmParams {
  int order = 6;        // 2..16, or 19, 22, .., 64
  int memoryMiB = 16;   // 1..256
};

class PpmEncoder {
 public:
  // Escape codes after the escape byte.
  enum : u8 {
    kCodeBlockEnd = 0,
    kCodeLiteral = 1,
    kCodeEntryEnd = 2,
    kCodeFilter = 3,
    kCodeLongCopy = 4,
    kCodeRepeat = 5,
  };

  // The order code of the header for an order, or -1 when the order cannot be
  // expressed.
  static int OrderCode(int order);
  // The expressible order nearest to `order` (ties go to the lower one).
  static int NearestOrder(int order);
  // The byte value that occurs least often in data (2, the default escape,
  // when it is among the rarest).
  static int RarestByte(const u8* data, size_t n);

  // Writes a block header to out and starts the range coder there. newModel
  // starts a fresh model with params; otherwise the model continues (it must
  // exist). escape >= 0 sets a new escape byte when it differs from the
  // current one. Returns false for invalid params, a missing model, or model
  // memory that cannot be had.
  bool BeginBlock(std::vector<u8>* out, const PpmParams& params, bool newModel, int escape = -1);
  // Data bytes, with the escape byte sent as escape, 1.
  void EncodeData(const u8* data, size_t n);
  // One model symbol as it is (the bytes after an escape, filter record bytes).
  void EncodeSymbol(u8 symbol) { model.EncodeSymbol(coder, symbol); }
  // A copy of `length` bytes from `distance` back, as escape, 4 (length
  // 32..287, distance 2..0x1000001) or escape, 5 (distance 1, length 4..259).
  // False when neither form fits.
  bool EncodeCopy(u32 distance, u32 length);
  // Escape, 3 and the record bytes (header byte, length bytes and body).
  void EncodeFilterRecord(const u8* record, size_t n);
  // Escape, 2 and the flush: the entry's data ends.
  void EndEntry();
  // Escape, 0 and the flush: the caller appends the next block header.
  void EndBlock();

  int Escape() const { return escape; }
  // For a writer that shares the decoder state with other block writers.
  void SetEscape(int value) { escape = value; }
  const PpmModel& Model() const { return model; }

 private:
  void Close(u8 code);

  PpmModel model;
  PpmRangeEncoder coder;
  std::vector<u8>* out = nullptr;
  int escape = 2;
  bool open = false;
};

// One entry's packed data: a new model over the whole buffer, closed with
// escape, 2. The escape byte is the rarest byte of the data.
std::vector<u8> PpmPackEntry(const u8* data, size_t n, const PpmParams& params);

// A solid group: the packed data of each entry, the first starting the model
// and the others continuing it.
std::vector<std::vector<u8>> PpmPackSolid(const std::vector<std::vector<u8>>& entries,
                                          const PpmParams& params);
