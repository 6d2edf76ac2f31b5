// The decoders' two ends: a source they pull packed bytes from and a sink they
// push decoded bytes to, and what one decoding run answers.
//
// The caller owns both ends. A source tells the end of its data and its read
// failures apart; a sink that answers false stops the decoding (that is how a
// break requested by the user reaches a decoder).
#pragma once

#include "platform/base.h"

class ByteSource {
 public:
  // Places at most count bytes (count > 0) into buffer and answers how many:
  // 0 once the data is exhausted, -1 when reading failed.
  virtual i32 Read(u8* buffer, i32 count) = 0;

 protected:
  ~ByteSource() = default;
};

class ByteSink {
 public:
  // Takes count decoded bytes; false asks the decoder to stop.
  virtual bool Write(const u8* data, u32 count) = 0;

 protected:
  ~ByteSink() = default;
};

enum class DecodeResult : u8 {
  // The entry produced exactly its declared size.
  kDone,
  // The data ended early, was malformed, produced more than its size, or its
  // source failed; the CRC check of the caller reports it as usual.
  kDamaged,
  // The sink asked to stop.
  kStopped,
  // Memory for the PPM model, the filter machine or the filter lists could not
  // be had; the caller reports "Not enough memory".
  kOutOfMemory,
};
