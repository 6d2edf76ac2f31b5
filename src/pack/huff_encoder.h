// Length-limited canonical Huffman codes for the encoder.
//
// BuildCodeLengths gives optimal code lengths under a maximum length
// (package-merge); AssignCodes turns lengths into the canonical codes that the
// decoding tables expect: codes in order of length, and within one length in
// order of symbol number, counting up from zero.
#pragma once

#include "platform/base.h"

// lengths[i] for each of n symbols from their frequencies: 0 for a symbol of
// frequency 0; when only one symbol occurs it gets length 1. maxLength must
// allow every used symbol a code (2^maxLength >= used symbols).
void BuildCodeLengths(const u32* freqs, int n, int maxLength, u8* lengths);

// codes[i] = the canonical code of symbol i (its low lengths[i] bits).
void AssignCodes(const u8* lengths, int n, u16* codes);

// Bits that the symbols with these frequencies take under these lengths.
u64 CodedBits(const u32* freqs, const u8* lengths, int n);
