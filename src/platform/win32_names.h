// Name helpers of the Windows backends (internal to the platform layer).
#pragma once

#include <windows.h>

#include "platform/disk_file.h"
#include "platform/text.h"

inline const wchar_t* WinWide(const WChar* s) { return reinterpret_cast<const wchar_t*>(s); }

// The ANSI name for an ANSI call: the ANSI name, or the wide name converted
// into scratch when no ANSI name is given.
inline const char* WinAnsi(const char* name, const WChar* nameW, char* scratch) {
  if (name != nullptr) return name;
  scratch[0] = 0;
  if (nameW != nullptr) WideToAnsi(nameW, scratch, kNameSize);
  return scratch;
}
