// Character-set conversions of the host build: a Windows system whose ANSI code
// page is 1252 and whose OEM code page is 437, without double-byte characters.
// Case-insensitive comparison follows the user-locale order of such a system
// closely enough for names (symbols before digits before letters, accents a
// second-level difference, case no difference at all); wvsprintfA is emulated
// with the formats and quirks of the system's routine.
#include <stdarg.h>

#include "platform/code_pages.h"
#include "platform/last_error.h"
#include "platform/text.h"

void InitLeadByteTable() {
  // With no lead bytes and isMultiByte false, NextChar goes byte by byte.
  for (int i = 0; i < 256; i++) gLeadBytes.lead[i] = false;
  gLeadBytes.isMultiByte = false;
}

bool AnsiToWide(const char* src, WChar* dest, int capacity) {
  size_t n = StrLen(src);
  // The sign test comes first because a negative capacity would become huge as size_t. One byte
  // gives one unit, so the needed size is known before converting.
  if (capacity <= 0 || n + 1 > size_t(capacity)) {
    if (capacity > 0) dest[0] = 0;
    SetLastErrorValue(kErrorInsufficientBuffer);
    return false;
  }
  for (size_t i = 0; i <= n; i++) dest[i] = Cp1252ToWide(u8(src[i]));
  return true;
}

bool WideToAnsi(const WChar* src, char* dest, int capacity) {
  size_t n = StrLenW(src);
  if (capacity <= 0 || n + 1 > size_t(capacity)) {
    if (capacity > 0) dest[0] = 0;
    SetLastErrorValue(kErrorInsufficientBuffer);
    return false;
  }
  for (size_t i = 0; i <= n; i++) {
    int c = WideToCp1252(src[i]);
    dest[i] = c < 0 ? '?' : char(c);
  }
  return true;
}

void OemToAnsi(const char* src, char* dest) {
  for (;; src++, dest++) {
    *dest = char(Cp437ToCp1252(u8(*src)));
    // In place, this reads the byte already converted, so the loop relies on NUL, and nothing
    // else, converting to NUL.
    if (*src == 0) break;
  }
}

void AnsiToOem(const char* src, char* dest) {
  for (;; src++, dest++) {
    *dest = char(Cp1252ToCp437(u8(*src)));
    if (*src == 0) break;
  }
}

char UpperAnsiChar(char c) { return char(Cp1252Upper(u8(c))); }

// Upper-casing is done in code page 1252: 0x82 (e acute) becomes 0xE9, then 0xC9 and finally 0x90.
char UpperOemChar(char c) { return char(Cp1252ToCp437(Cp1252Upper(Cp437ToCp1252(u8(c))))); }

// ---- Comparison ----------------------------------------------------------------

namespace {

// Sort weights of one character: a primary class-and-letter weight and a
// secondary (accent) weight. Case never counts.
struct Weight {
  u16 primary;
  u16 secondary;
};

// The gaps keep the classes apart: symbols reach at most 0x0001 + 0xFF = 0x0100, below the digits
// at 0x0200, which end below the letters at 0x0300.
enum : u16 { kSymbolBase = 0x0001, kDigitBase = 0x0200, kLetterBase = 0x0300 };

// Base letter ('A' to 'Z', or 'Z' + 1 for thorn) of an upper-cased letter of
// code page 1252, 0 when the byte is not a letter.
char BaseLetter(u8 up) {
  if (up >= 'A' && up <= 'Z') return char(up);
  if (up >= 0xC0 && up <= 0xC6) return 'A';
  switch (up) {
    case 0x8A: return 'S';
    case 0x8C: return 'O';
    case 0x8E: return 'Z';
    case 0x9F: return 'Y';
    case 0x83: return 'F';
    case 0xAA: return 'A';
    case 0xBA: return 'O';
    case 0xC7: return 'C';
    case 0xD0: return 'D';
    case 0xD1: return 'N';
    case 0xDD: return 'Y';
    case 0xDE: return 'Z' + 1;
    default: break;
  }
  if (up >= 0xC8 && up <= 0xCB) return 'E';
  if (up >= 0xCC && up <= 0xCF) return 'I';
  if ((up >= 0xD2 && up <= 0xD6) || up == 0xD8) return 'O';
  if (up >= 0xD9 && up <= 0xDC) return 'U';
  // 0xD7, the multiplication sign, stands among the letters but matches no range above and so
  // counts as a symbol.
  return 0;
}

Weight ComputeWeight(u8 c) {
  u8 up = Cp1252Upper(c);
  if (up >= '0' && up <= '9') return {u16(kDigitBase + (up - '0')), 0};
  switch (up) {
    case 0xB9: return {u16(kDigitBase + 1), 0xB9};
    case 0xB2: return {u16(kDigitBase + 2), 0xB2};
    case 0xB3: return {u16(kDigitBase + 3), 0xB3};
    default: break;
  }
  char base = BaseLetter(up);
  if (base != 0) return {u16(kLetterBase + (base - 'A')), u16(up < 0x80 ? 0 : up)};
  return {u16(kSymbolBase + up), 0};
}

// The weights of every byte, worked out once: comparisons run over every
// line of a script and every name of a listing.
struct WeightTable {
  Weight of[256];
  WeightTable() {
    for (int c = 0; c < 256; c++) of[c] = ComputeWeight(u8(c));
  }
};

const WeightTable& Weights() {
  static const WeightTable table;
  return table;
}

// Steps through the weights of a string of known length, or up to its NUL
// when end is null; the sharp s counts as "ss".
struct WeightReader {
  const u8* p;
  const u8* end;
  const Weight* of;
  // 1 while the second S of a sharp s is still owed.
  int pendingS;

  bool Next(Weight& w) {
    if (pendingS > 0) {
      pendingS--;
      w = of[u8('S')];
      return true;
    }
    if (end != nullptr ? p >= end : *p == 0) return false;
    u8 c = *p++;
    if (c == 0xDF) {
      pendingS = 1;
      w = of[u8('S')];
      return true;
    }
    w = of[c];
    return true;
  }
};

// Compares the strings of lenA and lenB bytes, or of any length up to their
// NUL when the pointer to the length is null (most comparisons end at the
// first character, so the length of a long string is not worth finding).
int CompareWeights(const char* a, const size_t* lenA, const char* b, const size_t* lenB) {
  const Weight* of = Weights().of;
  const u8* endA = lenA != nullptr ? reinterpret_cast<const u8*>(a) + *lenA : nullptr;
  const u8* endB = lenB != nullptr ? reinterpret_cast<const u8*>(b) + *lenB : nullptr;
  for (int level = 0; level < 2; level++) {
    WeightReader ra{reinterpret_cast<const u8*>(a), endA, of, 0};
    WeightReader rb{reinterpret_cast<const u8*>(b), endB, of, 0};
    for (;;) {
      Weight wa, wb;
      bool ha = ra.Next(wa);
      bool hb = rb.Next(wb);
      if (!ha || !hb) {
        if (ha != hb) return ha ? 1 : -1;
        break;
      }
      u16 va = level == 0 ? wa.primary : wa.secondary;
      u16 vb = level == 0 ? wb.primary : wb.secondary;
      if (va != vb) return va < vb ? -1 : 1;
    }
  }
  return 0;
}

size_t LengthUpTo(const char* s, int n) {
  size_t len = 0;
  while (len < size_t(n) && s[len] != 0) len++;
  return len;
}

}  // namespace

int CompareNoCase(const char* a, const char* b) { return CompareWeights(a, nullptr, b, nullptr); }

int CompareNoCaseN(const char* a, const char* b, int n) {
  if (n <= 0) return 0;
  size_t lenA = LengthUpTo(a, n), lenB = LengthUpTo(b, n);
  return CompareWeights(a, &lenA, b, &lenB);
}

// ---- wvsprintfA --------------------------------------------------------------

namespace {

constexpr int kFormatLimit = 1024;  // characters including the terminator

struct Output {
  char* p;
  int room;  // characters that may still be written before the terminator
  // Silently drops what no longer fits, so the padding and copying loops need no checks of their
  // own.
  void Put(char c) {
    if (room > 0) {
      *p++ = c;
      room--;
    }
  }
};

char WideCharToAnsi(u32 c) {
  int a = WideToCp1252(WChar(c));
  return a < 0 ? '?' : char(a);
}

}  // namespace

// Each directive is parsed, its argument rendered into text or reached through body or wideBody,
// then padded and written. By the output stage precision has a new meaning: the length of the
// field without blanks and '0x' prefix, but with sign and leading zeros, so width minus precision
// is the number of blanks.
int FormatTextV(char* dest, const char* format, va_list args) {
  Output out{dest, kFormatLimit - 1};
  const char* f = format;
  while (*f != 0 && out.room > 0) {
    if (*f != '%') {
      out.Put(*f++);
      continue;
    }
    f++;
    if (*f == '%') {
      out.Put(*f++);
      continue;
    }
    bool left = false, prefix = false, zero = false;
    int width = 0, precision = 0;
    // Flags are taken in this order only: in '%0-5d' the '-' is no longer a flag but an unknown
    // type, and '-5d' is printed.
    if (*f == '-') left = true, f++;
    if (*f == '#') prefix = true, f++;
    if (*f == '0') zero = true, f++;
    if (left) zero = false;  // left alignment pads with blanks only
    while (IsDigit(*f)) width = width * 10 + (*f++ - '0');
    if (*f == '.') {
      f++;
      while (IsDigit(*f)) precision = precision * 10 + (*f++ - '0');
    }
    bool isLong = false, isShort = false, isWide = false, is64 = false;
    if (*f == 'l') {
      isLong = true, f++;
    } else if (*f == 'h') {
      isShort = true, f++;
    } else if (*f == 'w') {
      isWide = true, f++;
    } else if (f[0] == 'I' && f[1] == '6' && f[2] == '4') {
      is64 = true, f += 3;
    }
    char type = *f;
    // An unknown type character is printed as an ordinary character (the
    // flags before it are dropped); a '%' at the end prints nothing.
    if (type == 0) break;
    // f is not advanced, so the next round prints the character, and no argument is taken. NUL had
    // to be ruled out before, as StrChr would find it in the set.
    if (StrChr("cCdisSuxXp", type) == nullptr) continue;
    f++;

    // A 64-bit number needs at most 20 characters, sign included; leading zeros go straight to
    // out.
    char text[72];
    const char* body = text;
    int len = 0;
    const WChar* wideBody = nullptr;
    bool isNumber = false;
    bool upperHex = false;
    switch (type) {
      case 'c':
      case 'C': {
        bool wide = type == 'c' ? (isLong || isWide) : !isShort;
        int v = va_arg(args, int);
        text[0] = wide ? WideCharToAnsi(u32(v) & 0xFFFF) : char(v);
        len = 1;
        break;
      }
      case 's':
      case 'S': {
        bool wide = type == 's' ? (isLong || isWide) : !(isShort || isWide);
        if (wide) {
          wideBody = va_arg(args, const WChar*);
          if (wideBody == nullptr) body = "(null)";
        } else {
          body = va_arg(args, const char*);
          if (body == nullptr) body = "(null)";
        }
        // A precision of 0 means no limit, so '%.0s' prints the whole string; otherwise nothing
        // beyond precision characters is read.
        if (wideBody != nullptr) {
          while ((precision == 0 || len < precision) && wideBody[len] != 0) len++;
        } else {
          while ((precision == 0 || len < precision) && body[len] != 0) len++;
        }
        precision = len;
        break;
      }
      default: {
        isNumber = true;
        u64 value;
        bool negative = false;
        if (type == 'd' || type == 'i') {
          // isLong plays no part here, since long has 32 bits on Windows.
          i64 v = is64 ? va_arg(args, i64) : i64(va_arg(args, i32));
          if (isShort) v = i16(v);
          negative = v < 0;
          // Negated as unsigned, because the smallest i64 has no positive counterpart.
          value = negative ? u64(0) - u64(v) : u64(v);
        } else {
          value = is64 ? va_arg(args, u64) : u64(va_arg(args, u32));
          if (isShort) value = u16(value);
        }
        int base = 10;
        if (type == 'x' || type == 'X' || type == 'p') base = 16;
        if (type == 'X' || type == 'p') upperHex = true;
        if (type == 'p') width = 8, zero = true;
        char digits[24];
        int nd = 0;
        // Runs at least once, so 0 gives '0'; the digits come out lowest first and are reversed
        // below.
        do {
          int d = int(value % base);
          digits[nd++] = char(d < 10 ? '0' + d : (upperHex ? 'A' : 'a') + d - 10);
          value /= base;
        } while (value != 0);
        if (negative) text[len++] = '-';
        while (nd > 0) text[len++] = digits[--nd];
        // len includes the sign: '%.3d' of -5 gives '-05', and '%05d' of -42 raises precision to 5
        // and gives '-0042'.
        if (precision < len) precision = len;
        if (precision > kFormatLimit - 1) precision = kFormatLimit - 1;
        if (zero && width > precision) precision = width;
        if (base != 16) prefix = false;
        break;
      }
    }
    if (!isNumber && type != 's' && type != 'S') precision = len;

    if (!left)
      for (int i = precision; i < width; i++) out.Put(' ');
    if (isNumber) {
      // The prefix is not counted in the width: '%#6x' of 255 gives four blanks, then '0xff'.
      if (prefix) {
        out.Put('0');
        out.Put(upperHex ? 'X' : 'x');
      }
      int start = 0;
      if (text[0] == '-') {
        out.Put('-');
        start = 1;
      }
      for (int i = len; i < precision; i++) out.Put('0');
      for (int i = start; i < len; i++) out.Put(text[i]);
    } else if (wideBody != nullptr) {
      for (int i = 0; i < len; i++) out.Put(WideCharToAnsi(wideBody[i]));
    } else {
      for (int i = 0; i < len; i++) out.Put(body[i]);
    }
    if (left)
      for (int i = precision; i < width; i++) out.Put(' ');
  }
  *out.p = 0;
  return int(out.p - dest);
}
