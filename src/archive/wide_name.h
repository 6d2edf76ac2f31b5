// The compact wide form of an archived name: the narrow name, a NUL, then an
// encoding of the UTF-16 name that refers back to the narrow bytes.
//
// Layout of the encoded bytes: one high byte h, then groups of up to four
// characters, each group led by a flag byte whose bit pairs (from the top)
// say how each character is stored:
//   0  one byte: the character's low byte, high byte 0
//   1  one byte: the low byte, high byte h
//   2  two bytes: the character, low byte first
//   3  a run: a length byte L; without bit 0x80, L + 2 characters equal to
//      the narrow bytes at the same positions; with bit 0x80, a correction
//      byte c follows and (L & 0x7F) + 2 characters are
//      ((narrow + c) & 0xFF) + h * 256.
#pragma once

#include "platform/base.h"

// Decodes count encoded bytes into at most limit - 1 units of nameW and ends
// it with 0. narrow holds narrowSize bytes (positions beyond read as 0), and
// encoded bytes beyond count read as 0.
void UnpackWideName(const u8* narrow, u32 narrowSize, const u8* encoded, u32 count, WChar* nameW,
                    u32 limit);
