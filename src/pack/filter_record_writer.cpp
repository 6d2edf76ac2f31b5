/*
 * Packs the record that schedules a filter program on a block, leaving out what the decoder can
 * supply itself. MakeRecord looks the program up among those already defined, compares the
 * requested values with the mirrored decoder state, sets a flag for each optional part it has to
 * spell out, packs the body and hands both to MakeFilterRecord. The mirrored state links the
 * calls, so records must enter the stream in the order they were made, and Reset belongs where the
 * decoder drops its definitions.
 */
#include "pack/filter_record_writer.h"

#include "pack/bit_writer.h"
#include "pack/filter_programs.h"
#include "pack/filter_transforms.h"
#include "pack/lz_stream_writer.h"
#include "unpack/filter_vm.h"

namespace {

constexpr u8 kRecordGlobalData = 0x08;
constexpr u8 kRecordRegisters = 0x10;
constexpr u8 kRecordBlockLength = 0x20;
constexpr u8 kRecordStartBonus = 0x40;
constexpr u8 kRecordNumber = 0x80;

constexpr u32 kStartBonus = 258;
constexpr size_t kMaxCode = 0x10000;

// Bits of a number in its shortest form (as PutEncodedNumber writes it).
int NumberBits(u32 v) {
  if (v < 16) return 6;
  if (v < 256) return 10;
  // Tested before the 16-bit case because these values, -256 to -1 as signed numbers, have a
  // 14-bit form and would otherwise count as 34 bits.
  if (v >= 0xFFFFFF00u) return 14;
  return v < 0x10000 ? 18 : 34;
}

}  // namespace

void FilterRecordWriter::Reset() {
  programs.clear();
  lastLengths.clear();
  useCounts.clear();
  lastNumber = 0;
}

std::vector<u8> FilterRecordWriter::MakeRecord(const std::vector<u8>& code, u32 startOffset, u32 blockLength,
                                               u8 regMask, const u32* regs, const std::vector<u8>* globalData) {
  if (code.empty() || code.size() >= kMaxCode) return {};
  u32 number = 0;
  while (number < programs.size() && programs[number] != code) number++;
  const bool isNew = number == programs.size();
  const u32 useCount = isNew ? 0 : useCounts[number] + 1;
  const u32 lastLength = isNew ? 0 : lastLengths[number];

  u32 defaults[7] = {0, 0, 0, kVmGlobalAddress, blockLength, useCount, 0};
  u8 mask = 0;
  for (int i = 0; i < 7; i++)
    if ((regMask >> i & 1) && regs[i] != defaults[i]) mask |= u8(1 << i);

  u8 flags = 0;
  // Before any definition the decoder's last number is 0, so the first
  // definition needs no number either.
  if (number != lastNumber) flags |= kRecordNumber;
  u32 start = startOffset;
  // The bonus is used only when it shortens the number: 300 takes 18 bits but 300 - 258 = 42 takes
  // 10, while 5000 takes 18 either way and is stored as it is.
  if (startOffset >= kStartBonus && NumberBits(startOffset - kStartBonus) < NumberBits(startOffset)) {
    flags |= kRecordStartBonus;
    start -= kStartBonus;
  }
  if (blockLength != lastLength) flags |= kRecordBlockLength;
  if (mask != 0) flags |= kRecordRegisters;
  const bool hasGlobal = globalData != nullptr && !globalData->empty();
  if (hasGlobal) {
    if (globalData->size() >= 0x10000) return {};
    flags |= kRecordGlobalData;
  }

  std::vector<u8> body;
  {
    BitWriter w(body);
    if (flags & kRecordNumber) w.PutEncodedNumber(number + 1);
    w.PutEncodedNumber(start);
    if (flags & kRecordBlockLength) w.PutEncodedNumber(blockLength);
    if (mask != 0) {
      w.PutBits(mask, 7);
      for (int i = 0; i < 7; i++)
        if (mask >> i & 1) w.PutEncodedNumber(regs[i]);
    }
    if (isNew) {
      w.PutEncodedNumber(u32(code.size()));
      for (u8 b : code) w.PutBits(b, 8);
    }
    if (hasGlobal) {
      w.PutEncodedNumber(u32(globalData->size()));
      for (u8 b : *globalData) w.PutBits(b, 8);
    }
    w.AlignToByte();
  }
  // The mirror changes only past this point, so a record given up here or earlier leaves it
  // matching a decoder that never received one.
  if (body.size() > kMaxBody) return {};

  if (isNew) {
    programs.push_back(code);
    lastLengths.push_back(0);
    useCounts.push_back(0);
  } else {
    useCounts[number] = useCount;
  }
  lastLengths[number] = blockLength;
  lastNumber = number;
  return MakeFilterRecord(flags, body);
}

std::vector<u8> FilterRecordWriter::MakeRecord(const FilterRecordPlan& plan, u32 startOffset) {
  return MakeRecord(StandardFilterProgram(plan.type), startOffset, plan.blockLength, plan.regMask, plan.regs);
}
