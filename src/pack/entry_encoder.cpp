/*
 * Turns one entry's bytes into packed data plus the method byte and version that describe it,
 * either by plain copying or through the LZ encoder. Both ways work from memory and from a stream.
 * Outside a solid archive the packed size is compared with the input afterwards, and a plain copy
 * replaces the result when nothing was gained.
 */
#include "pack/entry_encoder.h"

#include "pack/lz_encoder.h"

bool EntryEncoder::EncodeStream(EntrySource& source, bool continuesSolid, PackedSink& sink, EncodedEntry& result) {
  std::vector<u8> data;
  u8 buffer[65536];
  size_t n;
  while ((n = source.Read(buffer, sizeof buffer)) > 0) data.insert(data.end(), buffer, buffer + n);
  // For an empty source data.data() may be null, so Encode has to accept that with size 0.
  EncodedEntry e = Encode(data.data(), data.size(), continuesSolid);
  result.method = e.method;
  result.unpackVersion = e.unpackVersion;
  sink.Write(e.packed.data(), e.packed.size());
  return true;
}

void StoreWhenNotSmaller(CountedSource& source, PackedSink& sink, EncodedEntry& result) {
  // Equal sizes go on to storing: 100 bytes packed to 100 are replaced, packed to 99 they are
  // kept, and an empty entry with no output counts as equal.
  if (sink.Written() < source.Count()) return;
  // The source is read again first: should that fail, the packed bytes stay.
  if (!source.Rewind() || !sink.Restart()) return;
  CopySource(source, sink);
  result.method = 0x30;
  result.unpackVersion = 29;
}

bool StoreEncoder::EncodeStream(EntrySource& source, bool, PackedSink& sink, EncodedEntry& result) {
  CopySource(source, sink);
  result.method = 0x30;
  result.unpackVersion = 29;
  return true;
}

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

bool LzEntryEncoder::EncodeStream(EntrySource& source, bool continuesSolid, PackedSink& sink,
                                  EncodedEntry& result) {
  // The count starts over at a rewind, so the size compared after encoding is that of the last
  // pass only.
  CountedSource counted(source);
  result.method = u8(0x30 + level_);
  result.unpackVersion = 29;
  encoder_->SetProgress(&progress_);
  encoder_->EncodeStream(counted, continuesSolid, sink);
  if (!solidArchive_) StoreWhenNotSmaller(counted, sink, result);
  return true;
}

std::unique_ptr<EntryEncoder> MakeEntryEncoder(int level, bool solidArchive, bool filters) {
  if (level <= 0) return std::make_unique<StoreEncoder>();
  // Levels above 5 become 5, which keeps the method byte at 0x35 or below.
  return std::make_unique<LzEntryEncoder>(level > 5 ? 5 : level, solidArchive, filters);
}
