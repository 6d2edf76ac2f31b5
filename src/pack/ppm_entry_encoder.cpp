#include "pack/ppm_entry_encoder.h"

#include "platform/memory.h"

namespace {

// Whether a solid entry should get a new escape byte: each occurrence of the
// escape byte costs an extra symbol, a change costs one header byte and
// disturbs the model a little, so it pays only when the old byte is clearly
// more frequent than the rarest one.
int RarestOf(const u64* counts) {
  int best = 2;
  for (int b = 0; b < 256; b++)
    if (counts[b] < counts[best]) best = b;
  return best;
}

int EscapeFromCounts(int current, const u64* counts) {
  int rarest = RarestOf(counts);
  if (counts[current] > 64 + 4 * counts[rarest]) return rarest;
  return current;
}

int EscapeForContinuation(int current, const u8* data, size_t size) {
  u64 counts[256] = {};
  for (size_t i = 0; i < size; i++) counts[data[i]]++;
  return EscapeFromCounts(current, counts);
}

}  // namespace

PpmEntryEncoder::PpmEntryEncoder(int level, bool solidArchive, const PpmParams& params)
    : params_(params), level_(level < 1 ? 1 : level > 5 ? 5 : level), solidArchive_(solidArchive) {}

void PpmEntryEncoder::StreamReset() {
  streamHasModel_ = false;
  encoder_.SetEscape(2);
}

void PpmEntryEncoder::AppendEntry(const u8* data, size_t size, bool continuesSolid, std::vector<u8>& out) {
  if (!continuesSolid) StreamReset();
  bool newModel = !streamHasModel_;
  int escape = newModel ? PpmEncoder::RarestByte(data, size)
                        : EscapeForContinuation(encoder_.Escape(), data, size);
  // Params are checked by the caller and a continued model exists, so only
  // the model's memory can be missing.
  if (!encoder_.BeginBlock(&out, params_, newModel, escape)) MemoryErrorExit();
  streamHasModel_ = true;
  // In pieces, so that a progress display moves during a large entry.
  constexpr size_t kPiece = size_t(1) << 20;
  const size_t start = out.size();
  for (size_t done = 0; done < size;) {
    size_t n = size - done < kPiece ? size - done : kPiece;
    encoder_.EncodeData(data + done, n);
    done += n;
    if (progress_) progress_(n);
    if (done < size && giveUp_ && giveUp_(out.size() - start)) return;
  }
  encoder_.EndEntry();
}

EncodedEntry PpmEntryEncoder::Encode(const u8* data, size_t size, bool continuesSolid) {
  EncodedEntry e;
  AppendEntry(data, size, continuesSolid, e.packed);
  e.method = u8(0x30 + level_);
  e.unpackVersion = 29;
  if (!solidArchive_ && e.packed.size() >= size) return StoreEncoder().Encode(data, size, false);
  return e;
}

bool PpmEntryEncoder::AppendStream(EntrySource& source, bool continuesSolid, PackedSink& sink) {
  constexpr size_t kPiece = size_t(1) << 20;
  std::vector<u8> piece(kPiece);
  u64 counts[256] = {};
  size_t n;
  while ((n = ReadFully(source, piece.data(), kPiece)) > 0)
    for (size_t i = 0; i < n; i++) counts[piece[i]]++;
  if (!source.Rewind()) return false;
  if (!continuesSolid) StreamReset();
  bool newModel = !streamHasModel_;
  int escape = newModel ? RarestOf(counts) : EscapeFromCounts(encoder_.Escape(), counts);
  std::vector<u8> out;
  if (!encoder_.BeginBlock(&out, params_, newModel, escape)) MemoryErrorExit();
  streamHasModel_ = true;
  while ((n = ReadFully(source, piece.data(), kPiece)) > 0) {
    encoder_.EncodeData(piece.data(), n);
    Drain(out, sink);
    if (progress_) progress_(n);
  }
  encoder_.EndEntry();
  Drain(out, sink);
  return true;
}

bool PpmEntryEncoder::EncodeStream(EntrySource& source, bool continuesSolid, PackedSink& sink,
                                   EncodedEntry& result) {
  CountedSource counted(source);
  result.method = u8(0x30 + level_);
  result.unpackVersion = 29;
  if (!AppendStream(counted, continuesSolid, sink)) return false;
  if (!solidArchive_) StoreWhenNotSmaller(counted, sink, result);
  return true;
}
