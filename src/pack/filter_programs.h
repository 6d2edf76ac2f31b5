// Our filter machine programs for the seven standard filters.
//
// Each program is real machine code that performs the filter's transform when
// interpreted, padded (see PadToCrc) to the length and CRC-32 of the standard
// table entry, so that a decoder recognises it and runs the native filter
// instead. Interpreted and native runs give the same result for the
// parameters that PlanFilter (filter_transforms.h) puts into filter records.
//
// Register contract (registers as the filter record sets them, r3 = 0x3C000,
// r4 = block length n, r6 = bytes of the entry written before the block):
//   X86Call, X86CallJump, ItaniumBranch: nothing more; n >= 5 (22 for
//     ItaniumBranch, which also checks its upper limit).
//   ChannelDelta: r0 = channels (1..n), and r5 = 2n (the native filter
//     ignores r5; the program has no room left to compute it).
//   RgbPredict: r0 = line width in bytes + 3, the width a multiple of 3;
//     r1 = 0..2.
//   AudioPredict: r0 = channels (1..n).
//   CaseRestore: n >= 1 and r1 = 0 (as a record leaves it unless it sets it).
// Every block also stays below its filter's length limit.
#pragma once

#include <vector>

#include "platform/base.h"
#include "unpack/standard_filters.h"

// The padded byte code; empty for kFilterNone or an unknown type. Built on
// first use and kept for the process.
const std::vector<u8>& StandardFilterProgram(StandardFilterType type);

// The assembler source of the program (null for an unknown type).
const char* StandardFilterSource(StandardFilterType type);

// The program assembled but not padded (its code bits and free bits are
// reported through the out parameters when not null); for tests and tools.
std::vector<u8> AssembleFilterSource(StandardFilterType type, size_t* codeBits,
                                     std::vector<size_t>* freeBits);
