// Code page tables of the emulated system (ANSI 1252, OEM 437): the host
// backend converts with them, and the Windows tests compare the system's own
// conversions with them byte by byte.
#pragma once

#include "platform/base.h"

extern const u16 kAnsiHighToWide[128];
extern const u16 kOemHighToWide[128];
extern const u8 kOemHighToAnsi[128];
extern const u8 kAnsiHighToOem[128];

// The UTF-16 code unit of a byte of code page 1252.
inline WChar Cp1252ToWide(u8 c) { return c < 0x80 ? WChar(c) : WChar(kAnsiHighToWide[c - 0x80]); }
// The byte of code page 1252 for a code unit, or -1 when the code page has none.
int WideToCp1252(WChar c);
inline u8 Cp437ToCp1252(u8 c) { return c < 0x80 ? c : kOemHighToAnsi[c - 0x80]; }
inline u8 Cp1252ToCp437(u8 c) { return c < 0x80 ? c : kAnsiHighToOem[c - 0x80]; }
// Upper case of a byte of code page 1252 (the single-character CharUpperA).
u8 Cp1252Upper(u8 c);
