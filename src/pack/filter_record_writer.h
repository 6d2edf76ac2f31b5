// Filter records as the LZ writer puts them into the stream after symbol 257.
//
// A record schedules a filter program on a block of the window: the first byte
// (flags and body length code), one or two length bytes when the body needs
// them, and the body, a string of variable-length numbers and bytes:
//
//   [filter number + 1]   flag 0x80; without it the last record's number
//   block start           bytes after the write position at the record
//                         (flag 0x40: the value is 258 less)
//   [block length]        flag 0x20; without it the last length of the number
//   [7-bit mask, values]  flag 0x10: registers 0..6 set by the record
//   [code size, code]     only when the number is defined by this record
//   [size, global data]   flag 0x08
//
// FilterRecordWriter mirrors the decoder's filter state so that each record
// takes its shortest form: the numbers defined so far and their programs, the
// last number, the last block length of each number and the use counts (the
// decoder's default register 5). Numbers are defined in order of first use and
// never reset by a record: a record with number value 0 would make the decoder
// discard its pending filters. The decoder discards all definitions at a full
// reset (a non-solid entry); a solid entry continues with them.
#pragma once

#include <vector>

#include "platform/base.h"

struct FilterRecordPlan;

class FilterRecordWriter {
 public:
  // Record bodies longer than this are cut by the decoder.
  static constexpr size_t kMaxBody = 0x8000;

  // The state after the decoder's full reset.
  void Reset();

  // The record bytes that schedule `code` on `blockLength` bytes starting
  // `startOffset` bytes after the decoder's write position at the record.
  // regMask bit i (i < 7) sets register i to regs[i]; registers whose value is
  // the decoder's default (r3 = 0x3C000, r4 = blockLength, r5 = use count,
  // others 0) are left out. globalData, when given and not empty, follows the
  // fixed part of the program's global area. Updates the mirrored state.
  // Returns an empty vector (and changes nothing) when the body would exceed
  // kMaxBody or the code is empty or 64 KiB or longer.
  std::vector<u8> MakeRecord(const std::vector<u8>& code, u32 startOffset, u32 blockLength, u8 regMask,
                             const u32* regs, const std::vector<u8>* globalData = nullptr);
  // The same for a planned standard filter (its padded program).
  std::vector<u8> MakeRecord(const FilterRecordPlan& plan, u32 startOffset);

  // Filter numbers defined so far.
  size_t Definitions() const { return programs.size(); }

 private:
  std::vector<std::vector<u8>> programs;  // by filter number
  std::vector<u32> lastLengths;
  std::vector<u32> useCounts;
  u32 lastNumber = 0;
};
