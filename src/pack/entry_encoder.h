// The seam between the archive writer and the compressors.
//
// The writer hands every entry's bytes (files and sub blocks) to an
// EntryEncoder, in archive order, and stores what comes back as the entry's
// packed data with its method byte and unpack version. A compressor plugs in
// by deriving from EntryEncoder:
//
//   class LzEntryEncoder : public EntryEncoder {
//    public:
//     EncodedEntry Encode(const u8* data, size_t size, bool continuesSolid) override;
//   };
//
// continuesSolid is true for the second and later files of a solid archive:
// the encoder then keeps its window and models from the previous call, as the
// decoder will keep its state when it unpacks the entry with the solid flag.
// When it is false the encoder starts from a fresh state. Sub blocks are never
// solid. Encryption is applied by the writer after encoding (see
// block_encryptor.h), so encoders never see keys.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "pack/entry_stream.h"
#include "platform/base.h"

class LzEncoder;

struct EncodedEntry {
  std::vector<u8> packed;
  u8 method = 0x30;        // 0x30 stored, 0x31 to 0x35 packed
  u8 unpackVersion = 29;   // version needed to unpack
};

// Told while an entry is packed how many more of its input bytes the
// compressor has consumed, for a progress display. With filters the count
// follows the filtered bytes, so an entry's sum may differ a little from its
// size; callers resynchronise between entries.
using PackProgress = std::function<void(u64 consumed)>;

class EntryEncoder {
 public:
  virtual ~EntryEncoder() = default;
  virtual EncodedEntry Encode(const u8* data, size_t size, bool continuesSolid) = 0;
  // The same for an entry read from `source`, its packed bytes written to
  // `sink` as they are made; `result` gets the method and version (its
  // packed bytes stay empty). The bytes of the source's last pass are the
  // entry's. False when the source could not be read again for a second
  // pass. This one reads the whole entry into memory and calls Encode; the
  // compressors of this folder stream in bounded memory.
  virtual bool EncodeStream(EntrySource& source, bool continuesSolid, PackedSink& sink, EncodedEntry& result);
  // Progress reports during Encode (an empty hook: none). Encoders that do
  // not report simply never call it.
  void SetProgress(PackProgress hook) { progress_ = std::move(hook); }

 protected:
  PackProgress progress_;
};

// Method 0x30: the bytes as they are.
class StoreEncoder : public EntryEncoder {
 public:
  EncodedEntry Encode(const u8* data, size_t size, bool continuesSolid) override;
  bool EncodeStream(EntrySource& source, bool continuesSolid, PackedSink& sink, EncodedEntry& result) override;
};

// Outside a solid archive: when the packed bytes are not fewer than the
// source's, writes the source stored instead (from its start again) and sets
// result to the stored method. source counts the bytes of the packed pass.
void StoreWhenNotSmaller(CountedSource& source, PackedSink& sink, EncodedEntry& result);

// Methods 0x31 to 0x35: the LZ encoder at levels 1 to 5 (format 29). Outside
// a solid archive an entry that does not get smaller is stored instead; in a
// solid one every entry stays in the stream, since the next one may refer to
// it. With filters on, levels 3 to 5 choose filters for each entry
// (lz_encoder.h).
class LzEntryEncoder : public EntryEncoder {
 public:
  LzEntryEncoder(int level, bool solidArchive, bool filters = true);
  ~LzEntryEncoder() override;
  EncodedEntry Encode(const u8* data, size_t size, bool continuesSolid) override;
  bool EncodeStream(EntrySource& source, bool continuesSolid, PackedSink& sink, EncodedEntry& result) override;

 private:
  std::unique_ptr<LzEncoder> encoder_;
  int level_;
  bool solidArchive_;
};

// The encoder for a method level: 0 stores, 1 to 5 use the LZ encoder, which
// chooses filters at levels 3 to 5 unless `filters` is false.
std::unique_ptr<EntryEncoder> MakeEntryEncoder(int level, bool solidArchive, bool filters = true);
