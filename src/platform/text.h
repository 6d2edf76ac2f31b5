// Character sets and string routines: ANSI (the system code page), OEM, UTF-16
// and UTF-8 text, double-byte stepping, case-insensitive comparison, and the
// small string helpers the system uses instead of a runtime library.
//
// On Windows the conversions are the system's own. The host build emulates a
// Windows system whose ANSI code page is 1252 and whose OEM code page is 437
// (tables in text_posix.cpp); it has no double-byte code page.
#pragma once

#include <stdarg.h>

#include "platform/base.h"

// ---- Double-byte rules -------------------------------------------------------

struct LeadByteTable {
  bool lead[256];
  bool isMultiByte;
};
extern LeadByteTable gLeadBytes;

// Fills gLeadBytes from the ANSI code page (process start).
void InitLeadByteTable();
inline bool IsLeadByte(u8 c) { return gLeadBytes.lead[c]; }
// Position after the character at p (a lead byte followed by NUL counts as one byte).
const char* NextChar(const char* p);
inline char* NextChar(char* p) { return const_cast<char*>(NextChar(static_cast<const char*>(p))); }
// First / last position of a single-byte character, stepping over double-byte
// characters; null when absent.
const char* FindCharDbcs(const char* s, char c);
const char* FindLastCharDbcs(const char* s, char c);

// ---- Conversions -------------------------------------------------------------

// Capacity in code units (wide) or bytes (ANSI), terminator included. Return
// whether the conversion succeeded; a failed one (destination too small)
// leaves an empty string. WideToAnsi gives '?' for a character without an
// ANSI form; Windows may give a best-fit letter instead (U+0100 becomes 'A'),
// the host backend always gives '?'.
bool AnsiToWide(const char* src, WChar* dest, int capacity);
bool WideToAnsi(const WChar* src, char* dest, int capacity);
// May convert in place (src == dest). windows.h defines the two names as
// macros for OemToCharA and CharToOemA; they are removed here so that both
// builds name the same functions.
#ifdef OemToAnsi
#undef OemToAnsi
#endif
#ifdef AnsiToOem
#undef AnsiToOem
#endif
void OemToAnsi(const char* src, char* dest);
void AnsiToOem(const char* src, char* dest);
// Converts into a process-wide 1024-byte buffer; each call overwrites it.
const char* OemToAnsiStatic(const char* src);
char UpperOemChar(char c);
// Upper-cases one ANSI character of the ANSI code page.
char UpperAnsiChar(char c);
// Two bytes per unit, low byte first, at most n units; a 0 unit is stored and
// ends the copy.
void WideToBytes(const WChar* src, u8* dest, int n);
void BytesToWide(const u8* src, WChar* dest, int n);
// UTF-8 to UTF-16 into capacity units (terminator included); stops at the
// first malformed sequence and always terminates.
void Utf8ToWide(const char* src, WChar* dest, int capacity);
// UTF-16 to UTF-8 (used at the host's system boundary and by the writer).
// Returns false when the destination is too small (it is still terminated).
bool WideToUtf8(const WChar* src, char* dest, int capacity);

// ---- Comparison and tests -------------------------------------------------------

// 0 equal, -1 less, 1 greater; locale order without regard to case.
int CompareNoCase(const char* a, const char* b);
int CompareNoCaseN(const char* a, const char* b, int n);
bool IsPlainAscii(const char* s);
bool IsPlainAsciiW(const WChar* s);
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline bool IsDigitW(WChar c) { return c >= '0' && c <= '9'; }
u32 ReadDecimal(const char* s);
u32 ReadDecimalW(const WChar* s);
const WChar* EmptyIfNullW(const WChar* s);

// Formats like wvsprintfA: %s %c %d %i %u %x %X %p, the flags '-', '#' and
// '0' in that order, a width, a precision for strings, the sizes l, h, w and
// I64, %% and %S/%ls for wide strings; no '+', ' ', '*', %o or floating point
// (an unknown type character is printed as it is). At most 1024 characters,
// the terminator included, come out. Returns the length of the result.
int FormatText(char* dest, const char* format, ...);
int FormatTextV(char* dest, const char* format, va_list args);

// ---- Plain string and memory routines ----------------------------------------

size_t StrLen(const char* s);
size_t StrLenW(const WChar* s);
char* StrCopy(char* dest, const char* src);
WChar* StrCopyW(WChar* dest, const WChar* src);
char* StrCat(char* dest, const char* src);
WChar* StrCatW(WChar* dest, const WChar* src);
// Copies at most n characters, stops after a terminator; does not terminate a
// copy that reached n.
char* StrCopyN(char* dest, const char* src, size_t n);
WChar* StrCopyNW(WChar* dest, const WChar* src, size_t n);
const char* StrChr(const char* s, char c);
const WChar* StrChrW(const WChar* s, WChar c);
const char* StrRChr(const char* s, char c);
const WChar* StrRChrW(const WChar* s, WChar c);
const char* StrPBrk(const char* s, const char* set);
const WChar* StrPBrkW(const WChar* s, const WChar* set);
bool StrEqual(const char* a, const char* b);
bool StrEqualN(const char* a, const char* b, size_t n);
bool StrEqualW(const WChar* a, const WChar* b);
void MemFill(void* p, int value, size_t n);
void MemCopy(void* dest, const void* src, size_t n);
void MemMove(void* dest, const void* src, size_t n);
bool MemEqual(const void* a, const void* b, size_t n);
