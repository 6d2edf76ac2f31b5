#include "ui/html_text.h"

#include "platform/memory.h"
#include "platform/text.h"

namespace {

const char kPlainStyle[] = "<style>body{font-family:\"Arial\";font-size:12;}</style>";

bool StartsNoCase(const char* text, const char* prefix) {
  return CompareNoCaseN(text, prefix, int(StrLen(prefix))) == 0;
}

}  // namespace

bool HasClosingTag(const char* text) {
  for (const char* p = text; *p != 0; p++) {
    if (p[0] != '<' || p[1] != '/') continue;
    for (int i = 2; i <= 19; i++) {
      // Stops at the terminator, so a short tail such as "</" is not read past its end.
      if (p[i - 1] == 0 || p[i] == 0) break;
      if (p[i] == '>') return true;
    }
  }
  return false;
}

bool PlainToHtml(char* buffer) {
  size_t length = StrLen(buffer);
  char* input = static_cast<char*>(MemAlloc(length + 1));
  if (input == nullptr) return false;
  MemCopy(input, buffer, length + 1);
  char* out = buffer;
  MemCopy(out, kPlainStyle, sizeof kPlainStyle - 1);
  out += sizeof kPlainStyle - 1;
  const char* p = input;
  while (*p != 0) {
    if (p[0] == '\r' && p[1] == '\n') {
      int pairs = 0;
      while (p[0] == '\r' && p[1] == '\n') {
        pairs++;
        p += 2;
      }
      if (pairs == 1) {
        *out++ = '\r';
        *out++ = '\n';
      } else {
        for (int i = 1; i < pairs; i++) {
          MemCopy(out, "<br>", 4);
          out += 4;
        }
      }
      continue;
    }
    if (p[0] == ' ' && p > input && p[-1] == ' ') {
      MemCopy(out, "&nbsp;", 6);
      out += 6;
    } else {
      *out++ = *p;
    }
    p++;
  }
  *out = 0;
  MemFree(input);
  return true;
}

namespace {

// Named entities of the Latin-1 range, in the order of their code points from
// 0xA0 on; every name ends with a blank.
const char kLatin1Entities[] =
    "nbsp iexcl cent pound curren yen brvbar sect uml copy ordf laquo not shy reg macr deg plusmn sup2 sup3 "
    "acute micro para middot cedil sup1 ordm raquo frac14 frac12 frac34 iquest Agrave Aacute Acirc Atilde Auml "
    "Aring AElig Ccedil Egrave Eacute Ecirc Euml Igrave Iacute Icirc Iuml ETH Ntilde Ograve Oacute Ocirc Otilde "
    "Ouml times Oslash Ugrave Uacute Ucirc Uuml Yacute THORN szlig agrave aacute acirc atilde auml aring aelig "
    "ccedil egrave eacute ecirc euml igrave iacute icirc iuml eth ntilde ograve oacute ocirc otilde ouml divide "
    "oslash ugrave uacute ucirc uuml yacute thorn yuml ";

struct NamedEntity {
  char name[7];
  u16 code;
};

// The other names texts commonly use: markup characters, typography, and the
// letters of the Windows Western code page beyond Latin-1.
const NamedEntity kOtherEntities[] = {
    {"amp", '&'},       {"lt", '<'},        {"gt", '>'},        {"quot", '"'},      {"apos", '\''},
    {"ndash", 0x2013},  {"mdash", 0x2014},  {"lsquo", 0x2018},  {"rsquo", 0x2019},  {"sbquo", 0x201A},
    {"ldquo", 0x201C},  {"rdquo", 0x201D},  {"bdquo", 0x201E},  {"dagger", 0x2020}, {"Dagger", 0x2021},
    {"bull", 0x2022},   {"hellip", 0x2026}, {"permil", 0x2030}, {"lsaquo", 0x2039}, {"rsaquo", 0x203A},
    {"euro", 0x20AC},   {"trade", 0x2122},  {"OElig", 0x152},   {"oelig", 0x153},   {"Scaron", 0x160},
    {"scaron", 0x161},  {"Yuml", 0x178},    {"fnof", 0x192},    {"circ", 0x2C6},    {"tilde", 0x2DC},
    {"ensp", ' '},      {"emsp", ' '},      {"thinsp", ' '},    {"minus", '-'},
};

bool SameName(const char* a, int aLength, const char* b, int bLength) {
  if (aLength != bLength) return false;
  for (int i = 0; i < aLength; i++)
    if (a[i] != b[i]) return false;
  return true;
}

// The code point of the entity name (between '&' and ';'), or -1.
i32 EntityCode(const char* name, int length) {
  if (length >= 2 && name[0] == '#') {
    bool hex = name[1] == 'x' || name[1] == 'X';
    int i = hex ? 2 : 1;
    if (i == length) return -1;
    u32 value = 0;
    for (; i < length; i++) {
      char c = name[i];
      u32 digit;
      if (c >= '0' && c <= '9') digit = u32(c - '0');
      else if (hex && c >= 'a' && c <= 'f') digit = u32(c - 'a' + 10);
      else if (hex && c >= 'A' && c <= 'F') digit = u32(c - 'A' + 10);
      else return -1;
      value = value * (hex ? 16 : 10) + digit;
      if (value > 0x10FFFF) return -1;
    }
    return i32(value);
  }
  const char* p = kLatin1Entities;
  for (i32 code = 0xA0; *p != 0; code++) {
    const char* end = StrChr(p, ' ');
    if (SameName(name, length, p, int(end - p))) return code;
    p = end + 1;
  }
  for (const NamedEntity& e : kOtherEntities)
    if (SameName(name, length, e.name, int(StrLen(e.name)))) return e.code;
  return -1;
}

// Writes the character of an entity as the ANSI code page holds it: a blank for
// spaces and control characters, '?' for what the code page cannot hold or
// for an unknown name. Answers the number of bytes written (at most 2).
int WriteEntity(char* out, i32 code) {
  if (code == 0xA0 || (code >= 0 && code < 0x20)) code = ' ';
  if (code > 0 && code < 0x80) {
    out[0] = char(code);
    return 1;
  }
  if (code <= 0 || code > 0xFFFF) {
    out[0] = '?';
    return 1;
  }
  // Only a character the code page really holds: the system's best-fit
  // mapping (an omega shown as 'O') does not convert back to it.
  WChar wide[2] = {WChar(code), 0};
  char ansi[8];
  WChar back[4];
  if (!WideToAnsi(wide, ansi, int(sizeof ansi)) || ansi[0] == 0 || StrLen(ansi) > 2 ||
      !AnsiToWide(ansi, back, 4) || back[0] != wide[0] || back[1] != 0) {
    out[0] = '?';
    return 1;
  }
  int n = int(StrLen(ansi));
  MemCopy(out, ansi, size_t(n));
  return n;
}

// Block elements that stand on lines of their own in the plain form.
bool IsBlockTag(const char* p, bool* listItem) {
  const char* name = p + 1;
  if (*name == '/') name++;
  int n = 0;
  while ((name[n] >= 'a' && name[n] <= 'z') || (name[n] >= 'A' && name[n] <= 'Z') || (name[n] >= '1' && name[n] <= '6'))
    n++;
  char end = name[n];
  if (n == 0 || (end != '>' && end != ' ' && end != '/' && end != '\t' && end != '\r' && end != '\n')) return false;
  static const char* const kBlocks[] = {"li", "h1", "h2", "h3", "h4", "h5", "h6", "div", "tr", "ul", "ol", "table"};
  for (const char* block : kBlocks) {
    if (int(StrLen(block)) == n && CompareNoCaseN(name, block, n) == 0) {
      *listItem = n == 2 && name == p + 1 && (name[0] | 0x20) == 'l';
      return true;
    }
  }
  return false;
}

}  // namespace

char* HtmlToPlain(const char* text) {
  size_t length = StrLen(text);
  char* result = static_cast<char*>(MemAlloc(length * 2 + 8));
  if (result == nullptr) return nullptr;
  bool tagged = HasClosingTag(text);
  char* out = result;
  const char* p = text;
  // A block element asks for a line of its own: the line break is written when
  // the next visible character comes (so the text never ends in one), and a
  // list item's "- " with it.
  bool pendingBreak = false;
  bool pendingDash = false;
  auto lastIsBlank = [&]() { return out > result && out[-1] == ' '; };
  auto lineHasText = [&]() {
    for (char* q = out; q > result && q[-1] != '\n'; q--)
      if (q[-1] != ' ') return true;
    return false;
  };
  auto trimLineBlanks = [&]() {
    while (lastIsBlank()) out--;
  };
  auto startVisible = [&]() {
    if (pendingBreak) {
      trimLineBlanks();
      if (lineHasText()) {
        MemCopy(out, "\r\n", 2);
        out += 2;
      }
      pendingBreak = false;
    }
    if (pendingDash) {
      if (!lineHasText()) trimLineBlanks();
      MemCopy(out, "- ", 2);
      out += 2;
      pendingDash = false;
    }
  };
  while (*p != 0) {
    char c = *p;
    if (c == '<') {
      bool listItem = false;
      if (StartsNoCase(p, "</p>")) {
        pendingBreak = pendingDash = false;
        MemCopy(out, "\r\n\r\n", 4);
        out += 4;
        p += 4;
      } else if (StartsNoCase(p, "<br>")) {
        pendingBreak = pendingDash = false;
        MemCopy(out, "\r\n", 2);
        out += 2;
        p += 4;
      } else if (StartsNoCase(p, "<style>")) {
        const char* end = p;
        while (*end != 0 && !StartsNoCase(end, "</style>")) end++;
        p = *end != 0 ? end + 8 : end;
      } else {
        if (tagged && IsBlockTag(p, &listItem)) {
          if (lineHasText()) pendingBreak = true;
          else trimLineBlanks();
          if (listItem) pendingDash = true;
        }
        const char* end = StrChr(p, '>');
        p = end != nullptr ? end + 1 : p + StrLen(p);
      }
      continue;
    }
    if (tagged && (c == '\r' || c == '\n')) {
      if (!lastIsBlank() && !pendingBreak && !pendingDash) *out++ = ' ';
      p++;
      continue;
    }
    if (tagged && c == '&') {
      const char* semicolon = nullptr;
      for (int i = 1; i <= 20 && p[i] != 0; i++)
        if (p[i] == ';') {
          semicolon = p + i;
          break;
        }
      if (semicolon != nullptr) {
        i32 code = EntityCode(p + 1, int(semicolon - p - 1));
        p = semicolon + 1;
        if (code == ' ' || code == 0xA0 || (code >= 0 && code < 0x20)) {
          // A non-breaking blank is written even after a blank.
          if (!pendingBreak && !pendingDash) *out++ = ' ';
          continue;
        }
        startVisible();
        out += WriteEntity(out, code);
        continue;
      }
    }
    if (c == ' ' && (lastIsBlank() || pendingBreak || pendingDash)) {
      p++;
      continue;
    }
    if (c != ' ') startVisible();
    *out++ = c;
    p++;
  }
  *out = 0;
  return result;
}

char* HtmlFallbackText(const char* text) {
  size_t length = StrLen(text);
  char* buffer = static_cast<char*>(MemAlloc(length * 6 + 256));
  if (buffer == nullptr) return nullptr;
  MemCopy(buffer, text, length + 1);
  if (!HasClosingTag(buffer) && !PlainToHtml(buffer)) {
    MemFree(buffer);
    return nullptr;
  }
  char* plain = HtmlToPlain(buffer);
  MemFree(buffer);
  return plain;
}
