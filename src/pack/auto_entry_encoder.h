// Entries packed as LZ or PPM blocks, chosen per entry, and the factory of
// entry encoders for a method level and compressor choice.
//
// The choice is a trial of both compressors, and PPM is taken when its result
// is smaller by more than kLzBiasPercent (LZ data decodes several times
// faster). An entry that starts a stream and is at most kFullTrialSize bytes
// long is simply packed both ways, and the result taken is kept. A longer one
// is judged on a sample: kSampleWindows stretches of kSampleWindow bytes
// spread evenly over it, where PPM must also beat LZ at kQuickTrialLevel
// (whose output bounds the full level's), so that the full level packs the
// sample only when PPM is close. The sample has to be large: much of what LZ gains on
// big files comes from matches far back in its 4 MiB window (the same licence
// or table again), which small pieces never show, and a trial of a few
// 64 KiB pieces of a text corpus full of such repeats rated PPM 17% smaller
// where the whole file came out even.
//
// In a solid archive the kinds may alternate within one stream; the decoder
// keeps one state across them, and this encoder writes each entry so that the
// state it needs is the state the decoder has:
//
//   - every LZ entry ends with the mark that announces new tables, so that the
//     decoder holds no tables at the start of the next entry and reads a block
//     header there, which may then be a PPM one;
//   - a PPM entry continues the model if one was started in this stream, and
//     otherwise starts one (ppm_entry_encoder.h);
//   - an LZ entry after a PPM entry starts the LZ encoder afresh: its history
//     does not hold the PPM entry's bytes, so its matches stay within the new
//     run of LZ entries, its first table header is sent plainly (not as
//     differences to the decoder's previous lengths) and its recent distances
//     start empty, which the decoder's older distances cannot disturb because
//     an empty slot is never used. Filter records would be numbered from an
//     empty filter list while the decoder may still hold the definitions of an
//     earlier LZ run, so such later runs are written without filters.
//
// In kAuto, a solid entry keeps the kind of the stream's first entry: a trial
// of the entry alone from a fresh state says little about it inside the
// stream, where LZ matches reach into earlier files and the PPM model has
// learnt from them. A whole solid group is better judged by a trial of a
// sample of the group's stream (GroupSampleRanges, TryMethods), whose result
// the caller passes in as the choice.
#pragma once

#include <memory>
#include <vector>

#include "pack/entry_encoder.h"
#include "pack/ppm_encoder.h"
#include "pack/ppm_entry_encoder.h"

class LzEncoder;

enum class EntryMethod : u8 { kLz, kPpm };
enum class MethodChoice : u8 { kAuto, kLz, kPpm };

struct MethodTrial {
  size_t lzSize = 0;
  size_t ppmSize = 0;
  EntryMethod winner = EntryMethod::kLz;
};

class AutoEntryEncoder : public EntryEncoder {
 public:
  static constexpr int kLzBiasPercent = 3;
  static constexpr size_t kFullTrialSize = 8 << 20;
  static constexpr size_t kSampleWindow = 1 << 20;
  static constexpr size_t kSampleWindows = 4;
  // The LZ level whose output on a sample bounds the full level's (Trial).
  static constexpr int kQuickTrialLevel = 3;

  // filters: LZ entries may carry filters (the LZ encoder's own choice).
  AutoEntryEncoder(int level, bool solidArchive, const PpmParams& params, bool filters = true);
  ~AutoEntryEncoder() override;

  EncodedEntry Encode(const u8* data, size_t size, bool continuesSolid) override;
  // The same choices for a source: an entry of at most the full-trial size
  // is read whole and goes the way of Encode; a longer one is judged on the
  // sample read from it at the offsets its expected size gives, and then
  // packed as it is read.
  bool EncodeStream(EntrySource& source, bool continuesSolid, PackedSink& sink, EncodedEntry& result) override;

  // kAuto (the default) tries both at the start of each stream; kLz and kPpm
  // force the kind of the following entries (also in the middle of a solid
  // stream).
  void SetChoice(MethodChoice choice) { choice_ = choice; }
  // The kind of the entry encoded last, and its trial (sizes 0 when the kind
  // was forced or kept without a trial).
  EntryMethod LastMethod() const { return last_; }
  const MethodTrial& LastTrial() const { return trial_; }
  // Entries up to this size are packed both ways (kFullTrialSize unless a
  // test sets it lower to reach the sample trial with small data).
  void SetFullTrialSize(size_t size) { fullTrialSize_ = size; }

  // The bytes a trial of a long entry packs: the data itself up to
  // kSampleWindows * kSampleWindow bytes, otherwise windows spread over it
  // from its start to its end.
  static std::vector<u8> Sample(const u8* data, size_t size);
  // PPM wins when ppmSize is smaller than lzSize by more than the bias.
  static EntryMethod Prefer(size_t lzSize, size_t ppmSize);
  // Packs the sample with both compressors, each from a fresh state.
  // parallel: the two compressors run on two threads.
  static MethodTrial TryMethods(const u8* sample, size_t n, int level, const PpmParams& params,
                                bool filters = true, bool parallel = false);
  // The trials run LZ and PPM on two threads (the result is the same).
  void SetParallelTrial(bool parallel) { parallelTrial_ = parallel; }

  // The stretches of a solid group's stream (the files' bytes one after
  // another) that make its sample: the whole stream up to kFullTrialSize
  // bytes, otherwise kSampleWindows windows of kSampleWindow bytes spread
  // evenly over it. Each range names a file by its index in `sizes`.
  struct FileRange {
    size_t file;
    u64 offset;
    size_t length;
  };
  static std::vector<FileRange> GroupSampleRanges(const std::vector<u64>& sizes);

 private:
  // Packs the sample with the stream's own encoders, which must be at the
  // start of a stream, and leaves them there.
  MethodTrial Trial(const u8* sample, size_t n);
  // Packs the data with both compressors from the start of a stream.
  void BothWays(const u8* data, size_t size, std::vector<u8>& lzOut, std::vector<u8>& ppmOut);
  void EncodeLz(const u8* data, size_t size, bool continuesSolid, std::vector<u8>& out,
                const PackProgress* progress = nullptr);
  // The stream's state after its start, as the decoder's full reset leaves it.
  void StartStream();
  // Records the entry's kind; stores what did not shrink outside a solid
  // archive.
  EncodedEntry Finish(EncodedEntry& e, EntryMethod kind, const u8* data, size_t size);

  int level_;
  bool solidArchive_;
  PpmParams params_;
  bool filters_;
  MethodChoice choice_ = MethodChoice::kAuto;
  EntryMethod last_ = EntryMethod::kLz;
  MethodTrial trial_;
  size_t fullTrialSize_ = kFullTrialSize;
  bool parallelTrial_ = false;

  std::unique_ptr<LzEncoder> lz_;
  std::unique_ptr<LzEncoder> quick_;  // the trial's quick LZ bound
  bool lzFilters_ = true;         // lz_ was made with filters on
  bool lzInStream_ = false;       // the last entry of the stream was LZ (lz_ is in step)
  int lzRuns_ = 0;                // runs of LZ entries in the current stream
  PpmEntryEncoder ppm_;
  bool inStream_ = false;         // an entry of the current stream has been written
};

// The entry encoder for vaz a: level 0 stores; otherwise kLz is the LZ
// encoder, kPpm the PPM one, and kAuto chooses per entry at levels 4 and 5
// and uses LZ below. Null for PPM parameters the block header cannot
// express. filters: LZ entries may carry filters (see MakeEntryEncoder).
// parallelTrial: the choice's trials run on two threads.
std::unique_ptr<EntryEncoder> MakeMethodEncoder(int level, bool solidArchive, MethodChoice choice,
                                                const PpmParams& params, bool filters = true,
                                                bool parallelTrial = false);
