// The seven standard filters, run natively in place of their byte code.
//
// Each filter works on the filter machine's memory M (kVmMemorySize +
// kVmMemorySpare bytes) with the block to filter at M[0 .. n-1], takes its
// parameters from the machine's registers as the filter record set them, and
// leaves its result where the machine reads it back: result position at global
// offset 0x20, result length at 0x1C (the length was set to n on entry).
//
// The filters that write their output after the block (ChannelDelta,
// RgbPredict, AudioPredict, CaseRestore) need n < 0x1E000; the in-place ones
// (X86Call, X86CallJump, ItaniumBranch) need n < 0x3C000. Outside these limits
// a filter does nothing beyond what its description says. Parameters that no
// well-formed record produces (a block too short for the filter, a channel
// count or line width that is zero, negative or larger than the block, a
// colour position outside 0..2) leave the block unchanged; no access ever
// leaves M.
#pragma once

#include "platform/base.h"

enum StandardFilterType : u32 {
  kFilterNone = 0,
  kFilterX86Call = 1,
  kFilterX86CallJump = 2,
  kFilterItaniumBranch = 3,
  kFilterRgbPredict = 4,
  kFilterAudioPredict = 5,
  kFilterChannelDelta = 6,
  kFilterCaseRestore = 7,
};

struct StandardFilterEntry {
  u32 length;  // code length in bytes
  u32 crc;     // CRC-32 of the whole code, checksum byte included
  StandardFilterType type;
};
// Searched in this order.
extern const StandardFilterEntry kStandardFilterTable[7];

// The type of the standard filter whose code this is, or kFilterNone.
StandardFilterType FindStandardFilter(const u8* code, u32 size);

// Runs the filter of that type on memory with registers regs[0..7]; other
// types do nothing.
void RunStandardFilter(u32 type, u8* memory, const u32* regs);

// The filters themselves. n is the block length (register 4), fileOffset the
// entry's bytes written before the block (register 6), channels register 0.
// x86 code: converts the absolute addresses after 0xE8 (and 0xE9 for
// X86CallJump) back to relative ones.
void X86Call(u8* memory, u32 n, u32 fileOffset);
// Test seam: the fastest scan of the x86 filters that may be used (the
// processor's best below it is; the module has one scan besides the bytes).
enum X86Scan { kX86ScanBytes, kX86ScanSse2, kX86ScanAvx512, kX86ScanBest = kX86ScanAvx512 };
extern X86Scan gX86Scan;
void X86CallJump(u8* memory, u32 n, u32 fileOffset);
// Itanium code: converts the branch targets of the 16-byte bundles.
void ItaniumBranch(u8* memory, u32 n, u32 fileOffset);
// Interleaved byte channels stored as per-channel deltas, channel after channel.
void ChannelDelta(u8* memory, u32 n, u32 channels);
// 24-bit pixels predicted from the left, upper and upper-left neighbours;
// lineParam is register 0 (the line width in bytes plus 3), colourPos register
// 1 (where the green-difference correction starts).
void RgbPredict(u8* memory, u32 n, u32 lineParam, u32 colourPos);
// Byte channels of audio predicted by adaptive linear prediction.
void AudioPredict(u8* memory, u32 n, u32 channels);
// Text with capital letters escaped: 2, b means b - 32, and 2, 2 means 2.
void CaseRestore(u8* memory, u32 n);

// The bit fields of an Itanium bundle: count bits at bit position pos of data,
// low bit first. Reads and writes the four bytes from data[pos / 8].
u32 GetBitField(const u8* data, u32 pos, u32 count);
void SetBitField(u8* data, u32 value, u32 pos, u32 count);
