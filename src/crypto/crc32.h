// CRC-32 (reflected polynomial 0xEDB88320, the one of zlib and PNG).
//
// CrcUpdate performs no inversion: callers start with 0xFFFFFFFF and invert the
// final value themselves. Data may be fed in any number of pieces.
#pragma once

#include "platform/base.h"

// CrcLookup[0] is the byte table; tables 1..7 drive the 8-bytes-per-step loop.
extern u32 gCrcTables[8][256];

// Fills the tables once and chooses the carry-less multiply path when the
// processor has it; CrcUpdate also calls it when they are still empty.
void CrcInit();
// Uses the carry-less multiply path when wanted and available, the tables
// otherwise; returns whether the fast path is now in use (tests run both).
bool CrcUseHardware(bool wanted);
u32 CrcUpdate(u32 crc, const void* data, size_t size);
// NOT CrcUpdate(0xFFFFFFFF, data, size).
inline u32 Crc32(const void* data, size_t size) { return ~CrcUpdate(0xFFFFFFFFu, data, size); }
