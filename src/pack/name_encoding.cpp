/*
 * Turns a wide file name into the bytes of a name field. The name is first converted to the OEM
 * code page and back, to learn whether that form loses characters. Depending on the requested
 * form, the field then holds the OEM bytes alone, UTF-8, or the OEM bytes followed by a compact
 * packing of the wide name, which refers back to the OEM bytes where the two run in step. The
 * UTF-8 conversions work on UTF-16 and join or split surrogate pairs.
 */
#include "pack/name_encoding.h"

#include "platform/text.h"

namespace {

// Codes of the compact encoding, by the top bit pair of a flag byte.
enum : u8 { kCodeLow = 0, kCodeHigh = 1, kCodeFull = 2, kCodeRun = 3 };
// A run stores 2 to 129 characters.
constexpr size_t kMaxRun = 0x7F + 2;

// Collects the 2-bit codes of four items in one flag byte placed ahead of their data, the first in
// the top bits: 1, 0, 3, 2 give 0x4E. Code must therefore be called before the Byte calls of the
// same item.
class CodeWriter {
 public:
  explicit CodeWriter(std::vector<u8>& out) : out_(out) {}
  void Code(u8 code) {
    if (used_ == 0) {
      // An index is kept, not a pointer, because later pushes may move the buffer.
      flagPos_ = out_.size();
      out_.push_back(0);
    }
    out_[flagPos_] |= u8(code << (6 - 2 * used_));
    used_ = (used_ + 1) % 4;
  }
  void Byte(u32 b) { out_.push_back(u8(b)); }

 private:
  std::vector<u8>& out_;
  size_t flagPos_ = 0;
  int used_ = 0;
};

}  // namespace

std::vector<u8> PackWideName(const std::vector<u8>& narrow, const std::u16string& wide) {
  // The high byte shared by most characters that have one.
  u32 counts[256] = {};
  for (char16_t c : wide)
    if (c >> 8) counts[c >> 8]++;
  // Stays 0 when no character has a high byte; on a tie the smaller value wins.
  u32 highByte = 0;
  for (u32 h = 1; h < 256; h++)
    if (counts[h] > counts[highByte] || (highByte == 0 && counts[h] > 0)) highByte = h;

  std::vector<u8> out;
  out.push_back(u8(highByte));
  CodeWriter w(out);
  size_t n = wide.size();
  size_t d = 0;
  while (d < n) {
    // Characters equal to the narrow bytes at the same positions.
    size_t k = 0;
    while (d + k < n && d + k < narrow.size() && k < kMaxRun && wide[d + k] == narrow[d + k]) k++;
    if (k >= 2) {
      // One length byte replaces at least two characters; its top bit stays clear to mark a run
      // without correction.
      w.Code(kCodeRun);
      w.Byte(u32(k - 2));
      d += k;
      continue;
    }
    // Characters with the common high byte whose low bytes are the narrow
    // bytes shifted by one correction.
    if (d < narrow.size() && (wide[d] >> 8) == highByte) {
      // For wide 0x041F over narrow 0x8F the correction is 0x90, and 0x8F + 0x90 modulo 256 is
      // 0x1F again.
      u32 correction = (wide[d] - narrow[d]) & 0xFF;
      k = 0;
      while (d + k < n && d + k < narrow.size() && k < kMaxRun && (wide[d + k] >> 8) == highByte &&
             ((narrow[d + k] + correction) & 0xFF) == (wide[d + k] & 0xFFu))
        k++;
      if (k >= 3) {
        w.Code(kCodeRun);
        // The set top bit announces the correction byte, so a run of five characters gives 0x83.
        w.Byte(0x80 | u32(k - 2));
        w.Byte(correction);
        d += k;
        continue;
      }
    }
    u32 c = wide[d];
    if ((c >> 8) == 0) {
      w.Code(kCodeLow);
      w.Byte(c);
    } else if ((c >> 8) == highByte) {
      w.Code(kCodeHigh);
      w.Byte(c & 0xFF);
    } else {
      w.Code(kCodeFull);
      w.Byte(c & 0xFF);
      w.Byte(c >> 8);
    }
    d++;
  }
  return out;
}

std::string WideToUtf8String(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    u32 c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. An unpaired surrogate skips
      // this step and is written as three bytes.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      i++;
    }
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string Utf8ToWideString(const std::string& text) {
  std::u16string out;
  size_t i = 0;
  while (i < text.size()) {
    u32 c = u8(text[i]);
    int extra = 0;
    if (c >= 0xF0 && c < 0xF8) {
      c &= 0x07;
      extra = 3;
    } else if (c >= 0xE0) {
      c &= 0x0F;
      extra = 2;
    } else if (c >= 0xC0) {
      c &= 0x1F;
      extra = 1;
    } else if (c >= 0x80) {
      // A stray continuation byte stands for itself (Latin-1).
      out += char16_t(c);
      i++;
      continue;
    }
    bool ok = i + size_t(extra) < text.size();
    for (int k = 1; ok && k <= extra; k++) ok = (u8(text[i + k]) & 0xC0) == 0x80;
    if (!ok) {
      // A cut or broken sequence gives its lead byte as one character, and decoding goes on at the
      // very next byte.
      out += char16_t(u8(text[i]));
      i++;
      continue;
    }
    for (int k = 1; k <= extra; k++) c = (c << 6) | (u8(text[i + k]) & 0x3F);
    i += size_t(extra) + 1;
    if (c >= 0x10000) {
      c -= 0x10000;
      out += char16_t(0xD800 + (c >> 10));
      out += char16_t(0xDC00 + (c & 0x3FF));
    } else {
      out += char16_t(c);
    }
  }
  return out;
}

std::vector<u8> WideToOemName(const std::u16string& name, bool* exact) {
  std::vector<WChar> wide(name.begin(), name.end());
  wide.push_back(0);
  std::vector<char> ansi(name.size() * 2 + 2, 0);
  bool ok = WideToAnsi(wide.data(), ansi.data(), int(ansi.size()));
  std::vector<char> oem(ansi.size(), 0);
  AnsiToOem(ansi.data(), oem.data());
  if (exact != nullptr) {
    *exact = false;
    if (ok) {
      // A conversion may replace characters without reporting it, so only a full trip back to the
      // same wide name counts as exact.
      std::vector<WChar> back(name.size() + 2, 0);
      std::vector<char> ansiBack(ansi.size(), 0);
      OemToAnsi(oem.data(), ansiBack.data());
      *exact = ansiBack == ansi && AnsiToWide(ansiBack.data(), back.data(), int(back.size())) &&
               std::u16string(back.data(), back.data() + StrLenW(back.data())) == name;
    }
  }
  return std::vector<u8>(oem.begin(), oem.begin() + StrLen(oem.data()));
}

NameField BuildNameField(const std::u16string& name, NameForm form) {
  bool exact = false;
  std::vector<u8> oem = WideToOemName(name, &exact);
  NameField field;
  if (form == NameForm::kAuto) form = exact ? NameForm::kOem : NameForm::kCompact;
  if (form == NameForm::kAutoUtf8) form = exact ? NameForm::kOem : NameForm::kUtf8;
  switch (form) {
    case NameForm::kOem:
      field.bytes = oem;
      break;
    case NameForm::kUtf8: {
      std::string utf8 = WideToUtf8String(name);
      field.bytes.assign(utf8.begin(), utf8.end());
      field.unicode = true;
      break;
    }
    default: {
      field.bytes = oem;
      // The zero ends the OEM name, so a reader can find where the packed part starts.
      field.bytes.push_back(0);
      std::vector<u8> packed = PackWideName(oem, name);
      field.bytes.insert(field.bytes.end(), packed.begin(), packed.end());
      field.unicode = true;
      break;
    }
  }
  return field;
}
