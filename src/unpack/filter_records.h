// Filter records: the definitions and pending uses of filter programs that a
// packed stream attaches to ranges of its output.
//
// A record (read by the decoder from its LZ bits or its PPM bytes) names a
// filter number, a block of the window (start relative to the write position,
// length) and the program's initial registers and global data. A new number
// brings the program's code, which the FilterVm parses once into the
// definition; each record then appends a pending filter that shares the
// definition's instructions. The decoder's window flush runs the pending
// filters in record order on their blocks once the blocks are complete.
//
// Malformed records are rejected (false) without running; nothing is reported.
// A record that cannot be kept for want of memory is rejected too, and
// OutOfMemory() then tells the owner.
#pragma once

#include "platform/base.h"
#include "platform/memory.h"
#include "unpack/bit_reader.h"
#include "unpack/filter_vm.h"

// One record type for both roles: a definition (program parsed from the code,
// useCount = records that reused it) or a pending filter (block range, its own
// registers and data, the definition's instructions shared).
struct FilterEntry {
  FilterEntry() : rangeStart(0), rangeLength(0), useCount(0), afterWrap(false) {}
  FilterEntry(const FilterEntry&) = delete;
  FilterEntry& operator=(const FilterEntry&) = delete;

  u32 rangeStart;
  u32 rangeLength;
  u32 useCount;
  // The block begins beyond the undelivered data, after the window wraps: the
  // next flush passes over this filter once.
  bool afterWrap;
  VmProgram program;
};

class FilterRecords {
 public:
  // Bytes of a record body that are parsed; the rest is ignored.
  static constexpr u32 kMaxBodyParsed = u32(BitReader::kBufferSize);

  FilterRecords();
  ~FilterRecords();
  FilterRecords(const FilterRecords&) = delete;
  FilterRecords& operator=(const FilterRecords&) = delete;

  // Parses the record with first byte `first` and body bytes body[0..size),
  // updates the definitions and appends a pending filter for the block. The
  // positions are the decoder's window positions at the record. False for a
  // malformed record, which then leaves no pending filter.
  bool AddFilter(u32 first, const u8* body, u32 size, u32 writePos, u32 flushedPos);
  // Discards every definition and pending filter.
  void ResetFilters();
  // Runs one pending filter's program; producedSize is the number of bytes
  // the entry has delivered before its block.
  void RunFilter(VmProgram& program, u64 producedSize);
  // Frees pendingFilters[i] and leaves its slot empty.
  void RemovePending(u32 i);
  // An allocation of the records or of the machine failed since the last
  // ClearMemoryFailure.
  bool OutOfMemory() const { return memoryFailed || vm.memoryFailed; }
  void ClearMemoryFailure() { memoryFailed = vm.memoryFailed = false; }

  Buffer<FilterEntry*> filterDefs;
  // Pending filters in record order; null entries are empty slots.
  Buffer<FilterEntry*> pendingFilters;
  Buffer<u32> lastFilterLengths;
  u32 lastFilterNumber;
  FilterVm vm;
  bool memoryFailed;

 private:
  bool ParseRecord(u32 first, u32 size, u32 writePos, u32 flushedPos, u32& slot);
  // Appends a pending filter after every other (false when memory runs out).
  bool AppendPending(FilterEntry* pending, u32& slot);

  // The first empty slot of pendingFilters, or kNoGap when there is none:
  // the next append closes the gaps from there on.
  static constexpr u32 kNoGap = ~0u;
  u32 firstGap;

  BitReader reader;
  ByteBuffer code;
};
