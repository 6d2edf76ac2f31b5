#include "pack/entry_encoder.h"

EncodedEntry StoreEncoder::Encode(const u8* data, size_t size, bool) {
  EncodedEntry e;
  e.packed.assign(data, data + size);
  e.method = 0x30;
  e.unpackVersion = 29;
  return e;
}

std::unique_ptr<EntryEncoder> MakeEntryEncoder(int) { return std::make_unique<StoreEncoder>(); }
