#include "pack/entry_encoder.h"

#include "pack/lz_encoder.h"

EncodedEntry StoreEncoder::Encode(const u8* data, size_t size, bool) {
  EncodedEntry e;
  e.packed.assign(data, data + size);
  e.method = 0x30;
  e.unpackVersion = 29;
  return e;
}

LzEntryEncoder::LzEntryEncoder(int level, bool solidArchive, bool filters)
    : level_(level), solidArchive_(solidArchive) {
  LzEncoderSettings settings;
  settings.level = level;
  settings.filters = filters && level >= 3;
  settings.singleEntryStreams = !solidArchive;
  encoder_ = std::make_unique<LzEncoder>(settings);
}

LzEntryEncoder::~LzEntryEncoder() = default;

EncodedEntry LzEntryEncoder::Encode(const u8* data, size_t size, bool continuesSolid) {
  EncodedEntry e;
  encoder_->SetProgress(&progress_);
  encoder_->EncodeEntry(data, size, continuesSolid, e.packed);
  e.method = u8(0x30 + level_);
  e.unpackVersion = 29;
  if (!solidArchive_ && e.packed.size() >= size) return StoreEncoder().Encode(data, size, false);
  return e;
}

std::unique_ptr<EntryEncoder> MakeEntryEncoder(int level, bool solidArchive, bool filters) {
  if (level <= 0) return std::make_unique<StoreEncoder>();
  return std::make_unique<LzEntryEncoder>(level > 5 ? 5 : level, solidArchive, filters);
}
