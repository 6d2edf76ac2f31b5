// The encoder side of the standard filters: forward transforms, detection, and
// the plan the LZ writer turns into filter records.
//
// Using it from the LZ writer:
//
//   FilteredData f = PlanFilters(data, size, entryPos);
//   // compress f.data instead of data; for each plan in f.blocks, in order,
//   // emit a filter record before the LZ symbols of the block's first byte:
//   //   program        StandardFilterProgram(plan.type) (filter_programs.h);
//   //                  define it once per type with a new filter number and
//   //                  reuse that number afterwards
//   //   block start    plan.blockStart - (window position of f.data[0]
//   //                  relative to writePos at the record), so that
//   //                  rangeStart = plan.blockStart in f.data coordinates
//   //   block length   plan.blockLength
//   //   registers      plan.regMask / plan.regs (bit i: register i is set);
//                  carry them exactly: ChannelDelta records also set
//                  register 5, which only our program reads
//
// Block lengths never exceed the limits of the filters (0x3BFFF bytes for the
// in-place ones, 0x1DFFF for the others) and blocks do not overlap; bytes of
// f.data outside every block are the data itself. f.data is longer than the
// input only where CaseRestore escapes capitals. The decoder delivers exactly
// the original data: each block's filter output equals the original bytes
// (outputLength of them) at outputStart.
//
// x86 and Itanium conversion depend on the position of the block in the
// entry's output (the decoder passes the bytes written so far); entryPos is the
// position of data[0] in the entry. data is meant to be one file (or a piece of
// one, below 4 GiB): an executable header makes the whole of it x86 or Itanium
// code; otherwise each 32 KiB is judged on its own (machine code by the
// density of plausible call targets, tables, images and audio by trial
// transforms of a sample, whose byte entropy must drop clearly).
#pragma once

#include <stddef.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/base.h"
#include "unpack/standard_filters.h"

class FilterVm;

// Largest blocks the filters take.
constexpr u32 kMaxInPlaceBlock = 0x3BFFF;
constexpr u32 kMaxCopyBlock = 0x1DFFF;

struct FilterRecordPlan {
  StandardFilterType type = kFilterNone;
  u32 blockStart = 0;    // offset of the block in FilteredData::data
  u32 blockLength = 0;   // bytes of FilteredData::data the filter takes (register 4)
  u32 outputStart = 0;   // offset of the filter's output in the original data
  u32 outputLength = 0;  // bytes the filter produces
  u8 regMask = 0;        // registers 0..6 the record sets
  u32 regs[7] = {0, 0, 0, 0, 0, 0, 0};
};

struct FilteredData {
  std::vector<u8> data;
  std::vector<FilterRecordPlan> blocks;  // in stream order
};

struct FilterOptions {
  // Choose filters with the detection helpers. When false, `force` is applied
  // to the whole input (with the parameters below, or detected ones when 0).
  bool detect = true;
  StandardFilterType force = kFilterNone;
  u32 channels = 0;   // ChannelDelta and AudioPredict
  u32 lineBytes = 0;  // RgbPredict: bytes per line, a multiple of 3
  u32 colourPos = 1;  // RgbPredict: first byte of the green-difference correction
  // Case escaping is considered only when allowed (it lengthens the data).
  bool allowCase = false;
};

FilteredData PlanFilters(const u8* data, size_t size, u64 entryPos, const FilterOptions& options = {});

// PlanFilters with detection for data that arrives in pieces: the same
// filtered bytes and blocks, appended to `out` as they are decided, while only
// the undecided bytes and a lookahead are held. total is the size the data is
// expected to have (the detection looks at it); fetch reads bytes at an offset
// beyond the lookahead (the PE header an executable's first bytes point to).
class FilterPlanner {
 public:
  static constexpr size_t kLookahead = (size_t(1) << 20) + 0x8000;

  FilterPlanner(u64 total, u64 entryPos, const FilterOptions& options,
                std::function<size_t(u64, u8*, size_t)> fetch = nullptr);
  ~FilterPlanner();
  // Asked for each planned block (the original bytes and the filtered ones,
  // of the same length unless the filter changes it) whether it is kept; a
  // block not kept goes out as the original bytes. Blocks of a changed
  // length must be kept.
  void SetKeep(std::function<bool(const FilterRecordPlan&, const u8*, const u8*)> keep) { keep_ = std::move(keep); }
  // Block starts count the filtered bytes from the first one the planner
  // made, whatever the caller has taken out of out.data meanwhile.
  void Feed(const u8* data, size_t n, FilteredData& out);
  // The data has ended: everything left is decided.
  void Finish(FilteredData& out);

 private:
  void Process(bool final, FilteredData& out);
  void EmitUpTo(size_t end, bool close, FilteredData& out);

  u64 total_, entryPos_;
  FilterOptions options_;
  std::function<size_t(u64, u8*, size_t)> fetch_;
  std::vector<u8> in_;     // input bytes from offset base_ on
  size_t base_ = 0;
  bool started_ = false;
  StandardFilterType exe_ = kFilterNone;
  int lineBytes_ = -1;
  size_t analysed_ = 0;    // input analysed up to here
  bool haveSegment_ = false;
  int segType_ = kFilterNone;
  u32 segP0_ = 0, segP1_ = 0;
  size_t segStart_ = 0;
  size_t emitPos_ = 0;     // input emitted up to here
  size_t produced_ = 0;    // filtered bytes emitted
  std::function<bool(const FilterRecordPlan&, const u8*, const u8*)> keep_;
};

// ---- Forward transforms -----------------------------------------------------------
// Each produces the bytes that the standard filter of the same name turns back
// into `data` (with the same block length and registers).

// Converts the relative address after each 0xE8 (and 0xE9 with jumps) to the
// form the filter converts back; in place. fileOffset is register 6. False
// when some address has no stored form (the block must then stay unfiltered;
// the data is left partly converted).
bool X86Encode(u8* data, u32 size, u32 fileOffset, bool jumps);
// Itanium branch targets; in place.
void ItaniumEncode(u8* data, u32 size, u32 fileOffset);
std::vector<u8> ChannelDeltaEncode(const u8* data, u32 size, u32 channels);
// lineBytes is the distance to the byte above (register 0 is lineBytes + 3).
std::vector<u8> RgbEncode(const u8* data, u32 size, u32 lineBytes, u32 colourPos);
std::vector<u8> AudioEncode(const u8* data, u32 size, u32 channels);
// 2 becomes 2, 2 and a capital letter 2 and the small letter.
std::vector<u8> CaseEncode(const u8* data, u32 size);

// ---- Detection --------------------------------------------------------------------

// kFilterX86Call for an x86 / x86-64 PE or ELF image (converting jumps as
// well compresses worse on such code), kFilterItaniumBranch for an Itanium
// one, kFilterNone otherwise.
StandardFilterType DetectExecutable(const u8* data, size_t size);
// E8 (and E9) markers per 1000 bytes whose converted address lands inside
// [0, span): high in machine code, low elsewhere.
double CallDensity(const u8* data, size_t size, u32 fileOffset, u32 span, bool jumps);
// Order-0 entropy in bits per byte.
double ByteEntropy(const u8* data, size_t size);
// The record width (1..maxChannels) whose byte deltas have the lowest entropy,
// or 0 when none beats the plain bytes by a useful margin.
u32 DetectRecordWidth(const u8* data, size_t size, u32 maxChannels = 32);
// The line width in bytes (a multiple of 3) that best predicts 24-bit pixels
// from the line above, or 0.
u32 DetectLineBytes(const u8* data, size_t size);
// True for text whose capitals are worth escaping.
bool LooksLikeCasedText(const u8* data, size_t size);

// ---- Checking -------------------------------------------------------------------

// Runs one planned record the way the decoder does (program parsed by vm, the
// record's registers and global area, bytes written before the block =
// entryPos + plan.outputStart) on its block of filtered.data, and returns the
// filter's output. The program is the padded one of filter_programs.h.
std::vector<u8> RunFilterRecord(FilterVm& vm, const FilterRecordPlan& plan, const std::vector<u8>& filtered,
                                u64 entryPos);

// Measures what the filters gain on a set of files with a compressor the caller
// supplies: compress(data, size, plans) returns the compressed size of data
// carrying those filter records (an empty plan list for the unfiltered run).
// Files that cannot be read are skipped.
struct FilterGain {
  std::string name;
  size_t originalSize = 0;
  size_t plainCompressed = 0;
  size_t filteredCompressed = 0;
  size_t filterBlocks = 0;
};
typedef size_t (*FilterCompressFn)(const u8* data, size_t size, const std::vector<FilterRecordPlan>& plans,
                                   void* context);
std::vector<FilterGain> MeasureFilterGain(const std::vector<std::string>& paths, FilterCompressFn compress,
                                          void* context, const FilterOptions& options = {});
