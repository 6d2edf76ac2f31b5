// Test helpers for hostile and damaged archives: byte edits of the file blocks
// an archive writer made (sizes, CRCs, flags) with the header check value
// made right again, and hand-assembled LZ streams that decode to long runs of
// zeros from very little packed data.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

#include "platform/base.h"

// Offsets of the file blocks (type 0x74) of an archive image, in order.
std::vector<size_t> FileBlocks(const std::vector<u8>& bytes);

// Fields of the file block at `at` (its head's first byte). The 64-bit sizes
// need the block's large-size flag (EntryInfo::largeSizes).
struct EntryFields {
  u16 flags = 0;
  u16 headSize = 0;
  u64 packedSize = 0;
  u64 unpackedSize = 0;
  u32 dataCrc = 0;
};
EntryFields ReadEntryFields(const std::vector<u8>& bytes, size_t at);
// Writes the fields back (the high halves only when the block has them) and
// sets the header's check value again.
void WriteEntryFields(std::vector<u8>& bytes, size_t at, const EntryFields& f);
// The 16-bit check value of the block header at `at`, recomputed.
void FixHeadCrc(std::vector<u8>& bytes, size_t at);

// The CRC-32 of `count` zero bytes.
u32 ZeroCrc(u64 count);

// An LZ stream of one entry that decodes to at least `count` zero bytes: a
// literal 0, one longest match at distance 1, then repeats of that match, and
// the end-of-entry mark. About one bit per 258 output bytes. `produced` gets
// the exact number of bytes the stream decodes to.
std::vector<u8> ZeroRunStream(u64 count, u64* produced);
