// Wildcards: whether an archived name is wanted by a file mask.
#pragma once

#include "platform/base.h"

// The mode word callers pass: the mode in the low 16 bits, case sensitivity
// in bit 31.
constexpr u32 kMatchCaseSensitive = 0x80000000u;

// Mode 0: name parts only. Mode 1: a mask naming a folder selects everything
// below it, else the folder parts must be equal. Mode 2: the folder parts must
// be equal. Modes 3 and 4: the mask's folder part must begin the name's
// (mode 4 without wildcards: must equal it). Names whose name part begins with
// "__vaz_" (any case) never match.
bool MaskMatches(const char* mask, const char* name, int mode, bool caseSensitive);
inline bool MaskMatchesWord(const char* mask, const char* name, u32 modeWord) {
  return MaskMatches(mask, name, int(modeWord & 0xFFFF), (modeWord & kMatchCaseSensitive) != 0);
}
// '*' and '?' matching of one mask against one name, with the system's rules
// for dots ('*.*' matches every name, '*.' names without an extension, 'name.'
// matches 'name'). Without caseSensitive characters are compared upper-cased.
bool WildcardMatch(const char* mask, const char* name, bool caseSensitive);
