// Test helper: an entry encoder that writes packed data as the test gives it,
// with the method byte and unpack version the test chooses. Given a stream,
// every entry gets that stream whatever its bytes are (hand-made or hostile
// packed data); without one, each entry's own bytes go in as they are (a
// method the reader does not know, stored data of another version).
#pragma once

#include <utility>
#include <vector>

#include "pack/entry_encoder.h"

class GivenEncoder : public EntryEncoder {
 public:
  GivenEncoder() = default;
  explicit GivenEncoder(std::vector<u8> stream, u8 methodByte = 0x33, u8 unpackVersion = 29)
      : method(methodByte), version(unpackVersion), fixed_(true), stream_(std::move(stream)) {}

  EncodedEntry Encode(const u8* data, size_t size, bool) override {
    EncodedEntry e;
    if (fixed_)
      e.packed = stream_;
    else
      e.packed.assign(data, data + size);
    e.method = method;
    e.unpackVersion = version;
    return e;
  }

  u8 method = 0x30;
  u8 version = 29;

 private:
  bool fixed_ = false;
  std::vector<u8> stream_;
};
