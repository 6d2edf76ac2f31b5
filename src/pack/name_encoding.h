// The name field of a file block in its three forms: the OEM name alone, the
// name in UTF-8, and the OEM name followed by a NUL and the compact wide
// encoding (see archive/wide_name.h for its layout).
#pragma once

#include <string>
#include <vector>

#include "platform/base.h"

enum class NameForm {
  kAuto,      // OEM when the name survives the OEM code page, else compact
  kAutoUtf8,  // OEM when the name survives the OEM code page, else UTF-8
  kOem,       // OEM only (characters the code page lacks become '?')
  kUtf8,      // always UTF-8 (flag 0x0200)
  kCompact,   // always OEM + NUL + compact wide encoding (flag 0x0200)
};

struct NameField {
  std::vector<u8> bytes;
  bool unicode = false;  // flag 0x0200
};

// The compact encoding of wide against narrow (the bytes before the NUL).
std::vector<u8> PackWideName(const std::vector<u8>& narrow, const std::u16string& wide);
// The name converted to the OEM code page through the ANSI one; exact is set
// when converting back gives the same name.
std::vector<u8> WideToOemName(const std::u16string& name, bool* exact);
std::string WideToUtf8String(const std::u16string& text);
std::u16string Utf8ToWideString(const std::string& text);
// The name field for a name in the given form.
NameField BuildNameField(const std::u16string& name, NameForm form);
