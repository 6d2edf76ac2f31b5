// Test inputs for the PPM model: generated text and binary data, the same on
// every machine, and a reader for the PPM items of an entry as the LZ decoder
// interprets them.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

#include "platform/base.h"
#include "unpack/ppm_model.h"

// English-like text: words of a generated vocabulary chosen with a skew,
// sentences, punctuation and line breaks.
std::vector<u8> PpmTestText(size_t n, u32 seed);
// Records with counters, small integers, floats and runs of zeros.
std::vector<u8> PpmTestRecords(size_t n, u32 seed);
// Letters, 'a'/'b', blanks, line ends and some random bytes (the input of the
// model notes' longer check vector).
std::vector<u8> PpmTestMixed(size_t n);
// Uniformly random bytes.
std::vector<u8> PpmTestRandom(size_t n, u32 seed);

// One entry's PPM items read the way the LZ decoder does: literals, the
// escape codes 1 (the escape byte itself), 2 (end of the entry), 4 and 5
// (copies), 3 (filter record bytes, collected), and 0 (a block header follows:
// a PPM header is read and decoding goes on; an LZ header ends the reading).
struct PpmEntryResult {
  enum End { kEntryEnd, kLzHeader, kDamaged, kHeaderFailed };
  std::vector<u8> data;
  std::vector<std::vector<u8>> filterRecords;
  End end = kDamaged;
  size_t bytesUsed = 0;  // input bytes taken
};
// The entry begins with a PPM block header, as a non-solid entry or a solid
// entry after a PPM entry does.
PpmEntryResult PpmReadEntry(PpmModel& model, const std::vector<u8>& packed, int& escape,
                            size_t maxOutput = size_t(1) << 30);
