// Portable string and memory routines and the double-byte stepping rules.
#include "platform/text.h"

#include <string.h>

// Zero-initialised, so until InitLeadByteTable runs every byte counts as a character of its own.
LeadByteTable gLeadBytes;

const char* NextChar(const char* p) {
  // The test of p[1] keeps a lead byte at the end of a string from carrying the step past the
  // terminator. p itself must not stand on the terminator.
  if (gLeadBytes.isMultiByte && IsLeadByte(u8(*p)) && p[1] != 0) return p + 2;
  return p + 1;
}

const char* FindCharDbcs(const char* s, char c) {
  for (; *s != 0; s = NextChar(s))
    if (*s == c) return s;
  return nullptr;
}

const char* FindLastCharDbcs(const char* s, char c) {
  const char* found = nullptr;
  // Runs forward over the whole string, because a trail byte cannot be told from a single-byte
  // character when coming from the end.
  for (; *s != 0; s = NextChar(s))
    if (*s == c) found = s;
  return found;
}

// The cast matters where char is signed; 127 and the empty string pass.
bool IsPlainAscii(const char* s) {
  for (; *s != 0; s++)
    if (u8(*s) < 32 || u8(*s) > 127) return false;
  return true;
}

bool IsPlainAsciiW(const WChar* s) {
  for (; *s != 0; s++)
    if (*s < 32 || *s > 127) return false;
  return true;
}

// Stops at the first non-digit; no digits give 0, the same as a real 0. Larger values wrap:
// '4294967297' gives 1.
u32 ReadDecimal(const char* s) {
  u32 v = 0;
  for (; IsDigit(*s); s++) v = v * 10 + u32(*s - '0');
  return v;
}

u32 ReadDecimalW(const WChar* s) {
  u32 v = 0;
  for (; IsDigitW(*s); s++) v = v * 10 + u32(*s - '0');
  return v;
}

const WChar* EmptyIfNullW(const WChar* s) {
  static const WChar kEmpty[1] = {0};
  return s != nullptr ? s : kEmpty;
}

// Needs room for 2 * n bytes at dest; without a 0 unit among the first n the copy stays
// unterminated.
void WideToBytes(const WChar* src, u8* dest, int n) {
  for (int i = 0; i < n; i++) {
    dest[2 * i] = u8(src[i]);
    dest[2 * i + 1] = u8(src[i] >> 8);
    if (src[i] == 0) break;
  }
}

void BytesToWide(const u8* src, WChar* dest, int n) {
  for (int i = 0; i < n; i++) {
    dest[i] = WChar(src[2 * i] | (src[2 * i + 1] << 8));
    if (dest[i] == 0) break;
  }
}

void Utf8ToWide(const char* src, WChar* dest, int capacity) {
  const u8* s = reinterpret_cast<const u8*>(src);
  int d = 0;
  int room = capacity - 1;  // units that may be written before the terminator
  while (*s != 0) {
    u32 c = *s++;
    if (c >= 0x80) {
      int extra;
      if ((c & 0xE0) == 0xC0) {
        c &= 0x1F;
        extra = 1;
      } else if ((c & 0xF0) == 0xE0) {
        c &= 0x0F;
        extra = 2;
      } else if ((c & 0xF8) == 0xF0) {
        c &= 0x07;
        extra = 3;
      } else {
        break;
      }
      bool bad = false;
      for (int i = 0; i < extra; i++) {
        // The terminator is no continuation byte either, so a sequence cut short ends here and s
        // never runs past the end.
        if ((*s & 0xC0) != 0x80) {
          bad = true;
          break;
        }
        c = (c << 6) | (*s++ & 0x3F);
      }
      // What was converted before the bad sequence stays in dest.
      if (bad) break;
    }
    if (c > 0x10FFFF) break;
    if (c > 0xFFFF) {
      // A surrogate pair is written whole or not at all.
      if (room - d < 2) break;
      // For U+1F600, 0xF600 >> 10 is 0x3D, giving 0xD83D; the low ten bits, 0x200, give 0xDE00.
      dest[d++] = WChar(((c - 0x10000) >> 10) + 0xD800);
      dest[d++] = WChar((c & 0x3FF) + 0xDC00);
    } else {
      if (room - d < 1) break;
      dest[d++] = WChar(c);
    }
  }
  if (capacity > 0) dest[d < capacity ? d : capacity - 1] = 0;
}

bool WideToUtf8(const WChar* src, char* dest, int capacity) {
  int d = 0;
  bool ok = true;
  for (; *src != 0; src++) {
    u32 c = *src;
    // src[1] may be the terminator, which fails the range test. An unpaired surrogate is encoded
    // by itself in three bytes.
    if (c >= 0xD800 && c <= 0xDBFF && src[1] >= 0xDC00 && src[1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (src[1] - 0xDC00);
      src++;
    }
    u8 buf[4];
    int n;
    if (c < 0x80) {
      buf[0] = u8(c);
      n = 1;
    } else if (c < 0x800) {
      buf[0] = u8(0xC0 | (c >> 6));
      buf[1] = u8(0x80 | (c & 0x3F));
      n = 2;
    } else if (c < 0x10000) {
      // U+20AC becomes E2 82 AC.
      buf[0] = u8(0xE0 | (c >> 12));
      buf[1] = u8(0x80 | ((c >> 6) & 0x3F));
      buf[2] = u8(0x80 | (c & 0x3F));
      n = 3;
    } else {
      buf[0] = u8(0xF0 | (c >> 18));
      buf[1] = u8(0x80 | ((c >> 12) & 0x3F));
      buf[2] = u8(0x80 | ((c >> 6) & 0x3F));
      buf[3] = u8(0x80 | (c & 0x3F));
      n = 4;
    }
    // The >= keeps a byte for the terminator: capacity 4 takes one three-byte character. A
    // character that does not fit is left out whole.
    if (d + n >= capacity) {
      ok = false;
      break;
    }
    for (int i = 0; i < n; i++) dest[d++] = char(buf[i]);
  }
  if (capacity > 0) dest[d] = 0;
  return ok;
}

const char* OemToAnsiStatic(const char* src) {
  static char buffer[kNameSize];
  // Bounded copy first, then the conversion in place, so that a source longer
  // than the buffer cannot overrun it.
  StrCopyN(buffer, src, kNameSize - 1);
  // StrCopyN does not terminate a copy that reached its limit, and OemToAnsi runs until it meets a
  // NUL.
  buffer[kNameSize - 1] = 0;
  OemToAnsi(buffer, buffer);
  return buffer;
}

int FormatText(char* dest, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = FormatTextV(dest, format, args);
  va_end(args);
  return n;
}

size_t StrLen(const char* s) { return strlen(s); }
size_t StrLenW(const WChar* s) {
  size_t n = 0;
  while (s[n] != 0) n++;
  return n;
}
char* StrCopy(char* dest, const char* src) { return strcpy(dest, src); }
WChar* StrCopyW(WChar* dest, const WChar* src) {
  WChar* d = dest;
  while ((*d++ = *src++) != 0) {
  }
  return dest;
}
char* StrCat(char* dest, const char* src) { return strcat(dest, src); }
WChar* StrCatW(WChar* dest, const WChar* src) {
  StrCopyW(dest + StrLenW(dest), src);
  return dest;
}
char* StrCopyN(char* dest, const char* src, size_t n) {
  for (size_t i = 0; i < n; i++) {
    // Unlike strncpy, this leaves the rest of dest as it was once the terminator is copied.
    dest[i] = src[i];
    if (src[i] == 0) break;
  }
  return dest;
}
WChar* StrCopyNW(WChar* dest, const WChar* src, size_t n) {
  for (size_t i = 0; i < n; i++) {
    dest[i] = src[i];
    if (src[i] == 0) break;
  }
  return dest;
}
const char* StrChr(const char* s, char c) { return strchr(s, c); }
const WChar* StrChrW(const WChar* s, WChar c) {
  for (;; s++) {
    // Compared before the end test, so c == 0 finds the terminator, as strchr does.
    if (*s == c) return s;
    if (*s == 0) return nullptr;
  }
}
const char* StrRChr(const char* s, char c) { return strrchr(s, c); }
const WChar* StrRChrW(const WChar* s, WChar c) {
  const WChar* found = nullptr;
  for (;; s++) {
    if (*s == c) found = s;
    if (*s == 0) return found;
  }
}
const char* StrPBrk(const char* s, const char* set) { return strpbrk(s, set); }
const WChar* StrPBrkW(const WChar* s, const WChar* set) {
  for (; *s != 0; s++)
    for (const WChar* t = set; *t != 0; t++)
      if (*s == *t) return s;
  return nullptr;
}
bool StrEqual(const char* a, const char* b) { return strcmp(a, b) == 0; }
bool StrEqualN(const char* a, const char* b, size_t n) { return strncmp(a, b, n) == 0; }
bool StrEqualW(const WChar* a, const WChar* b) {
  for (;; a++, b++) {
    // Once the units are equal, one test for 0 covers both strings.
    if (*a != *b) return false;
    if (*a == 0) return true;
  }
}
void MemFill(void* p, int value, size_t n) { memset(p, value, n); }
// The ranges must not overlap; MemMove is for those that may.
void MemCopy(void* dest, const void* src, size_t n) { memcpy(dest, src, n); }
void MemMove(void* dest, const void* src, size_t n) { memmove(dest, src, n); }
bool MemEqual(const void* a, const void* b, size_t n) { return memcmp(a, b, n) == 0; }
