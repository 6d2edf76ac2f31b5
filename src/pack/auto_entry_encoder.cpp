#include "pack/auto_entry_encoder.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "pack/lz_encoder.h"

namespace {

std::unique_ptr<LzEncoder> MakeLz(int level, bool filters, bool solidArchive) {
  LzEncoderSettings settings;
  settings.level = level;
  settings.filters = filters;
  settings.announceNewTables = solidArchive;
  settings.singleEntryStreams = !solidArchive;
  return std::make_unique<LzEncoder>(settings);
}

// Stream offsets of the sample windows over `total` bytes.
std::vector<u64> WindowStarts(u64 total) {
  const u64 window = AutoEntryEncoder::kSampleWindow;
  const size_t n = AutoEntryEncoder::kSampleWindows;
  std::vector<u64> starts;
  // The step is rounded down before it is multiplied, so the last window may end up to 2 bytes
  // early but never past the end: 10 MiB gives starts at 0, 3, 6 and 9 MiB.
  for (size_t i = 0; i < n; i++) starts.push_back((total - window) / (n - 1) * i);
  return starts;
}

}  // namespace

AutoEntryEncoder::AutoEntryEncoder(int level, bool solidArchive, const PpmParams& params, bool filters)
    : level_(level < 1 ? 1 : level > 5 ? 5 : level),
      solidArchive_(solidArchive),
      params_(params),
      filters_(filters),
      ppm_(level, solidArchive, params) {}

// Defined here because deleting lz_ needs the complete LzEncoder, which the header only declares.
AutoEntryEncoder::~AutoEntryEncoder() = default;

std::vector<u8> AutoEntryEncoder::Sample(const u8* data, size_t size) {
  if (size <= kSampleWindows * kSampleWindow) return std::vector<u8>(data, data + size);
  std::vector<u8> sample;
  sample.reserve(kSampleWindows * kSampleWindow);
  for (u64 at : WindowStarts(size)) sample.insert(sample.end(), data + at, data + at + kSampleWindow);
  return sample;
}

EntryMethod AutoEntryEncoder::Prefer(size_t lzSize, size_t ppmSize) {
  // A result exactly at the margin goes to LZ: against 1000 LZ bytes, 970 PPM bytes lose (97000 <
  // 97000 is false) and 969 win.
  return u64(ppmSize) * 100 < u64(lzSize) * (100 - kLzBiasPercent) ? EntryMethod::kPpm : EntryMethod::kLz;
}

std::vector<AutoEntryEncoder::FileRange> AutoEntryEncoder::GroupSampleRanges(const std::vector<u64>& sizes) {
  u64 total = 0;
  for (u64 s : sizes) total += s;
  std::vector<u64> starts{0};
  u64 window = total;
  if (total > kFullTrialSize) {
    starts = WindowStarts(total);
    window = kSampleWindow;
  }
  std::vector<FileRange> ranges;
  for (u64 start : starts) {
    u64 end = start + window;
    u64 fileStart = 0;
    for (size_t f = 0; f < sizes.size() && fileStart < end; f++) {
      u64 fileEnd = fileStart + sizes[f];
      u64 a = std::max(start, fileStart), b = std::min(end, fileEnd);
      // Empty files drop out here, and a window across a file border yields one range per file:
      // with files of 3.5 and 6.5 MiB, the window at 3 MiB takes half a MiB from each.
      if (a < b) ranges.push_back({f, a - fileStart, size_t(b - a)});
      fileStart = fileEnd;
    }
  }
  return ranges;
}

MethodTrial AutoEntryEncoder::TryMethods(const u8* sample, size_t n, int level, const PpmParams& params,
                                         bool filters, bool parallel) {
  AutoEntryEncoder trial(level, false, params, filters);
  trial.SetParallelTrial(parallel);
  return trial.Trial(sample, n);
}

void AutoEntryEncoder::StartStream() {
  inStream_ = false;
  lzInStream_ = false;
  lzRuns_ = 0;
  ppm_.StreamReset();
}

// A trial whose packed bytes are not kept. LZ at a quick level first: its
// output is a bound that the full level's stays below (by 6 to 9 % on the
// benchmark corpora), and PPM gives up as soon as it can no longer beat that
// bound, and also, once it is known, the full level's output for the whole
// sample, less the bias. Only when PPM beats the quick bound does the full level
// pack the sample: data that PPM does not suit is judged for a small part of
// the full level's time. PPM wins when it beats both; its output only grows,
// so the winner is the same however early it gave up, on one thread or two.
// The sizes of the trial are then those at which it stopped: the PPM size at
// which it gave up, and the quick LZ size when the full level was not needed.
MethodTrial AutoEntryEncoder::Trial(const u8* sample, size_t n) {
  MethodTrial t;
  std::vector<u8> quickOut, lzOut, ppmOut;
  if (!quick_) {
    LzEncoderSettings settings;
    settings.level = kQuickTrialLevel;
    settings.filters = filters_;
    settings.singleEntryStreams = true;
    quick_ = std::make_unique<LzEncoder>(settings);
  }
  quick_->EncodeEntry(sample, n, false, quickOut);
  const size_t quickSize = quickOut.size() ? quickOut.size() : 1;
  std::atomic<size_t> lzSize{0};  // 0 until the full level is done
  auto ppmHalf = [&]() {
    ppm_.SetGiveUp([&](size_t packed) {
      const size_t bound = lzSize;
      return Prefer(quickSize, packed) == EntryMethod::kLz ||
             (bound != 0 && Prefer(bound, packed) == EntryMethod::kLz);
    });
    ppm_.AppendEntry(sample, n, false, ppmOut);
    ppm_.SetGiveUp(nullptr);
  };
  bool full = true;
  if (parallelTrial_) {
    std::thread ppm(ppmHalf);
    EncodeLz(sample, n, false, lzOut);
    lzSize = lzOut.size() ? lzOut.size() : 1;
    ppm.join();
  } else {
    ppmHalf();
    full = Prefer(quickSize, ppmOut.size()) == EntryMethod::kPpm;
    if (full) EncodeLz(sample, n, false, lzOut);
  }
  t.lzSize = full ? lzOut.size() : quickSize;
  t.ppmSize = ppmOut.size();
  const bool beatsQuick = Prefer(quickSize, t.ppmSize) == EntryMethod::kPpm;
  t.winner = beatsQuick && full ? Prefer(t.lzSize, t.ppmSize) : EntryMethod::kLz;
  StartStream();
  return t;
}

// The two halves touch separate encoders, so they may run at the same time;
// neither reports progress (only the packing that is kept does).
void AutoEntryEncoder::BothWays(const u8* data, size_t size, std::vector<u8>& lzOut, std::vector<u8>& ppmOut) {
  if (!parallelTrial_) {
    EncodeLz(data, size, false, lzOut);
    ppm_.AppendEntry(data, size, false, ppmOut);
    return;
  }
  std::thread ppm([&]() { ppm_.AppendEntry(data, size, false, ppmOut); });
  EncodeLz(data, size, false, lzOut);
  ppm.join();
}

void AutoEntryEncoder::EncodeLz(const u8* data, size_t size, bool continuesSolid, std::vector<u8>& out,
                                const PackProgress* progress) {
  bool continueRun = continuesSolid && lzInStream_;
  // A later run of a solid stream goes without filters (see the header).
  bool filters = continueRun ? lzFilters_ : filters_ && !(continuesSolid && lzRuns_ > 0);
  if (!lz_ || filters != lzFilters_) {
    lz_ = MakeLz(level_, filters, solidArchive_);
    lzFilters_ = filters;
    continueRun = false;
  }
  lz_->SetProgress(progress);
  lz_->EncodeEntry(data, size, continueRun, out);
  lz_->SetProgress(nullptr);
  if (!continueRun) lzRuns_++;
  lzInStream_ = true;
}

EncodedEntry AutoEntryEncoder::Encode(const u8* data, size_t size, bool continuesSolid) {
  if (!continuesSolid) StartStream();
  EncodedEntry e;
  e.method = u8(0x30 + level_);
  e.unpackVersion = 29;
  trial_ = MethodTrial();
  EntryMethod kind = EntryMethod::kLz;
  if (choice_ == MethodChoice::kLz) {
    kind = EntryMethod::kLz;
  } else if (choice_ == MethodChoice::kPpm) {
    kind = EntryMethod::kPpm;
  } else if (inStream_) {
    kind = last_;
  } else if (size <= fullTrialSize_) {
    // The stream starts here, so both compressors can pack the entry for
    // real; the one not taken is set back to the start of a stream.
    std::vector<u8> lzOut, ppmOut;
    BothWays(data, size, lzOut, ppmOut);
    trial_.lzSize = lzOut.size();
    trial_.ppmSize = ppmOut.size();
    trial_.winner = kind = Prefer(trial_.lzSize, trial_.ppmSize);
    if (kind == EntryMethod::kLz) {
      ppm_.StreamReset();
      e.packed = std::move(lzOut);
    } else {
      lzInStream_ = false;
      lzRuns_ = 0;
      e.packed = std::move(ppmOut);
    }
    return Finish(e, kind, data, size);
  } else {
    std::vector<u8> sample = Sample(data, size);
    trial_ = Trial(sample.data(), sample.size());
    kind = trial_.winner;
  }
  if (kind == EntryMethod::kLz) {
    EncodeLz(data, size, continuesSolid, e.packed, &progress_);
  } else {
    ppm_.SetProgress(progress_);
    ppm_.AppendEntry(data, size, continuesSolid, e.packed);
    ppm_.SetProgress(nullptr);
    lzInStream_ = false;
  }
  return Finish(e, kind, data, size);
}

bool AutoEntryEncoder::EncodeStream(EntrySource& source, bool continuesSolid, PackedSink& sink,
                                    EncodedEntry& result) {
  CountedSource counted(source);
  std::unique_ptr<HeadSource> head;
  EntrySource* from = &counted;
  const bool starts = !(choice_ != MethodChoice::kAuto || (continuesSolid && inStream_));
  if (starts) {
    std::vector<u8> bytes(fullTrialSize_ + 1);
    bytes.resize(ReadFully(counted, bytes.data(), bytes.size()));
    if (bytes.size() <= fullTrialSize_) {
      EncodedEntry e = Encode(bytes.data(), bytes.size(), continuesSolid);
      result.method = e.method;
      result.unpackVersion = e.unpackVersion;
      sink.Write(e.packed.data(), e.packed.size());
      return true;
    }
    head.reset(new HeadSource(std::move(bytes), counted));
    from = head.get();
  }
  if (!continuesSolid) StartStream();
  result.method = u8(0x30 + level_);
  result.unpackVersion = 29;
  trial_ = MethodTrial();
  EntryMethod kind = EntryMethod::kLz;
  if (choice_ == MethodChoice::kLz) {
    kind = EntryMethod::kLz;
  } else if (choice_ == MethodChoice::kPpm) {
    kind = EntryMethod::kPpm;
  } else if (inStream_) {
    kind = last_;
  } else {
    const u64 total = std::max<u64>(source.ExpectedSize(), counted.Count());
    // The windows of Sample, read from the source.
    std::vector<u8> sample;
    std::vector<u64> starts{0};
    size_t window = size_t(total);
    if (total > kSampleWindows * kSampleWindow) {
      starts = WindowStarts(total);
      window = kSampleWindow;
    }
    sample.reserve(starts.size() * window);
    for (u64 at : starts) {
      const size_t old = sample.size();
      sample.resize(old + window);
      sample.resize(old + source.ReadAt(at, sample.data() + old, window));
    }
    trial_ = Trial(sample.data(), sample.size());
    kind = trial_.winner;
    // The entry is read again from its start rather than kept.
    if (head && counted.Rewind()) {
      head.reset();
      from = &counted;
    }
  }
  bool ok = true;
  if (kind == EntryMethod::kLz) {
    bool continueRun = continuesSolid && lzInStream_;
    bool filters = continueRun ? lzFilters_ : filters_ && !(continuesSolid && lzRuns_ > 0);
    if (!lz_ || filters != lzFilters_) {
      lz_ = MakeLz(level_, filters, solidArchive_);
      lzFilters_ = filters;
      continueRun = false;
    }
    lz_->SetProgress(&progress_);
    lz_->EncodeStream(*from, continueRun, sink);
    lz_->SetProgress(nullptr);
    if (!continueRun) lzRuns_++;
    lzInStream_ = true;
  } else {
    ppm_.SetProgress(progress_);
    ok = ppm_.AppendStream(*from, continuesSolid, sink);
    ppm_.SetProgress(nullptr);
    lzInStream_ = false;
  }
  last_ = kind;
  inStream_ = true;
  if (ok && !solidArchive_) StoreWhenNotSmaller(counted, sink, result);
  return ok;
}

EncodedEntry AutoEntryEncoder::Finish(EncodedEntry& e, EntryMethod kind, const u8* data, size_t size) {
  last_ = kind;
  inStream_ = true;
  // Equal size counts as not shrinking, so an empty entry is stored too; last_ still names the
  // compressor that was tried.
  if (!solidArchive_ && e.packed.size() >= size) return StoreEncoder().Encode(data, size, false);
  return std::move(e);
}

std::unique_ptr<EntryEncoder> MakeMethodEncoder(int level, bool solidArchive, MethodChoice choice,
                                                const PpmParams& params, bool filters, bool parallelTrial) {
  if (PpmEncoder::OrderCode(params.order) < 0 || params.memoryMiB < 1 || params.memoryMiB > 256) return nullptr;
  if (level <= 0) return std::make_unique<StoreEncoder>();
  if (level > 5) level = 5;
  if (choice == MethodChoice::kPpm) return std::make_unique<PpmEntryEncoder>(level, solidArchive, params);
  if (choice == MethodChoice::kAuto && level >= 4) {
    auto e = std::make_unique<AutoEntryEncoder>(level, solidArchive, params, filters);
    e->SetParallelTrial(parallelTrial);
    return e;
  }
  return MakeEntryEncoder(level, solidArchive, filters);
}
