// Entries packed as PPM blocks (method 29), for the archive writer.
//
// Each entry's packed data is one PPM block closed by escape, 2:
//
//   - an entry that starts a stream (not solid) starts a new model: the block
//     header carries the new-model bit with the order code and the memory
//     byte, and the escape byte is the rarest byte of the entry (announced
//     with bit 0x40 when it is not 2, the decoder's escape after its reset);
//   - a solid entry continues the model of the stream: the decoder has no LZ
//     tables at its start (a PPM block never leaves any), so it reads a block
//     header, and that header is a PPM one without the new-model bit; only
//     the range coder restarts. A new escape byte is announced when the old
//     one is frequent in the entry.
//
// The first PPM entry of a solid stream whose earlier entries were LZ starts a
// new model (the stream holds none yet). AppendEntry is the building block for
// writers that mix LZ and PPM entries in one stream (auto_entry_encoder.h);
// they call StreamReset whenever they start a stream with an entry of their
// own, so that the next PPM entry knows that the decoder has no model and the
// escape byte 2.
#pragma once

#include <functional>
#include <vector>

#include "pack/entry_encoder.h"
#include "pack/ppm_encoder.h"

class PpmEntryEncoder : public EntryEncoder {
 public:
  // level gives the method byte (0x31 to 0x35); params.order must be one the
  // block header can express (PpmEncoder::OrderCode) and memoryMiB 1..256.
  PpmEntryEncoder(int level, bool solidArchive, const PpmParams& params);

  // Outside a solid archive an entry that does not get smaller is stored.
  EncodedEntry Encode(const u8* data, size_t size, bool continuesSolid) override;
  // Two passes over the source: the byte counts that choose the escape byte,
  // then the data.
  bool EncodeStream(EntrySource& source, bool continuesSolid, PackedSink& sink, EncodedEntry& result) override;
  // AppendEntry for a source, the block written to sink as it is made; false
  // when the source cannot be read a second time.
  bool AppendStream(EntrySource& source, bool continuesSolid, PackedSink& sink);

  // Appends the entry's PPM block to out. continuesSolid: the decoder keeps
  // its state from the stream's previous entry.
  void AppendEntry(const u8* data, size_t size, bool continuesSolid, std::vector<u8>& out);
  // The decoder has been fully reset by an entry written elsewhere.
  void StreamReset();
  // Asked with the bytes packed so far after each MiB of an entry; true
  // abandons the entry (its bytes are then incomplete: for trials only).
  void SetGiveUp(std::function<bool(size_t)> giveUp) { giveUp_ = std::move(giveUp); }

  const PpmParams& Params() const { return params_; }
  const PpmEncoder& Encoder() const { return encoder_; }

 private:
  PpmEncoder encoder_;
  PpmParams params_;
  int level_;
  bool solidArchive_;
  bool streamHasModel_ = false;
  std::function<bool(size_t)> giveUp_;
};
