// Character-set conversions of the Windows build: the system's own calls.
#include <windows.h>

#include "platform/text.h"

void InitLeadByteTable() {
  CPINFO info;
  gLeadBytes.isMultiByte = GetCPInfo(CP_ACP, &info) && info.MaxCharSize > 1;
  for (int i = 0; i < 256; i++) gLeadBytes.lead[i] = IsDBCSLeadByte(BYTE(i)) != FALSE;
}

// A failed conversion leaves an empty string rather than a partial one (the
// system leaves the buffer unterminated), so that no caller works with a name
// that is not the one it meant.
bool AnsiToWide(const char* src, WChar* dest, int capacity) {
  if (MultiByteToWideChar(CP_ACP, 0, src, -1, reinterpret_cast<wchar_t*>(dest), capacity) != 0) return true;
  if (capacity > 0) dest[0] = 0;
  return false;
}

bool WideToAnsi(const WChar* src, char* dest, int capacity) {
  if (WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<const wchar_t*>(src), -1, dest, capacity, nullptr,
                          nullptr) != 0)
    return true;
  if (capacity > 0) dest[0] = 0;
  return false;
}

void OemToAnsi(const char* src, char* dest) { OemToCharA(src, dest); }
void AnsiToOem(const char* src, char* dest) { CharToOemA(src, dest); }

char UpperAnsiChar(char c) {
  return char(UINT_PTR(CharUpperA(reinterpret_cast<LPSTR>(UINT_PTR(u8(c))))));
}

char UpperOemChar(char c) {
  char ansi;
  OemToCharBuffA(&c, &ansi, 1);
  ansi = UpperAnsiChar(ansi);
  char oem;
  CharToOemBuffA(&ansi, &oem, 1);
  return oem;
}

int CompareNoCase(const char* a, const char* b) {
  return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE | SORT_STRINGSORT, a, -1, b, -1) - 2;
}

// With an explicit length the system compares that many characters even past a
// terminator, so each length is limited to its string.
int CompareNoCaseN(const char* a, const char* b, int n) {
  if (n <= 0) return 0;
  int lenA = 0, lenB = 0;
  while (lenA < n && a[lenA] != 0) lenA++;
  while (lenB < n && b[lenB] != 0) lenB++;
  return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE | SORT_STRINGSORT, a, lenA, b, lenB) - 2;
}

// The system returns 1024 for a result cut at the limit; the length returned
// here is always that of the text in the buffer.
int FormatTextV(char* dest, const char* format, va_list args) {
  int n = wvsprintfA(dest, format, args);
  if (n < 0 || n > 1023) n = int(StrLen(dest));
  return n;
}
