/*
 * Converts plain lines to simple HTML and HTML to plain text. HtmlFallbackText joins the two: text
 * without a closing tag goes through PlainToHtml first, and the style it adds makes HtmlToPlain
 * treat the result as HTML. Thus both kinds of text follow the same rules for blanks and line
 * ends.
 */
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

void PlainToHtml(char* buffer) {
  size_t length = StrLen(buffer);
  // The output grows within the same buffer, so the input is read from a copy.
  char* input = static_cast<char*>(MemAlloc(length + 1));
  if (input == nullptr) MemoryErrorExit();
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
        // "a", two pairs, "b" becomes "a<br>b", which HtmlToPlain turns into a single line break.
        for (int i = 1; i < pairs; i++) {
          MemCopy(out, "<br>", 4);
          out += 4;
        }
      }
      continue;
    }
    // Looks at the input, not the output, so three blanks give one blank and two "&nbsp;".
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
}

char* HtmlToPlain(const char* text) {
  size_t length = StrLen(text);
  // No replacement is longer than its source ("</p>" gives four characters), so the input's length
  // is enough.
  char* result = static_cast<char*>(MemAlloc(length + 1));
  if (result == nullptr) MemoryErrorExit();
  bool tagged = HasClosingTag(text);
  char* out = result;
  const char* p = text;
  auto lastIsBlank = [&]() { return out > result && out[-1] == ' '; };
  while (*p != 0) {
    char c = *p;
    if (c == '<') {
      if (StartsNoCase(p, "</p>")) {
        MemCopy(out, "\r\n\r\n", 4);
        out += 4;
        p += 4;
      } else if (StartsNoCase(p, "<br>")) {
        MemCopy(out, "\r\n", 2);
        out += 2;
        p += 4;
      } else if (StartsNoCase(p, "<style>")) {
        // A style without an end tag drops the rest of the text.
        const char* end = p;
        while (*end != 0 && !StartsNoCase(end, "</style>")) end++;
        p = *end != 0 ? end + 8 : end;
      } else {
        const char* end = StrChr(p, '>');
        p = end != nullptr ? end + 1 : p + StrLen(p);
      }
      continue;
    }
    if (tagged && (c == '\r' || c == '\n')) {
      // CR LF gives one blank, because the LF finds the blank written for the CR.
      if (!lastIsBlank()) *out++ = ' ';
      p++;
      continue;
    }
    if (tagged && c == '&') {
      const char* semicolon = nullptr;
      // Without a semicolon in the next 20 characters, the '&' is kept as ordinary text.
      for (int i = 1; i <= 20 && p[i] != 0; i++)
        if (p[i] == ';') {
          semicolon = p + i;
          break;
        }
      if (semicolon != nullptr) {
        p = semicolon + 1;
        continue;
      }
    }
    if (c == ' ' && lastIsBlank()) {
      p++;
      continue;
    }
    *out++ = c;
    p++;
  }
  *out = 0;
  return result;
}

char* HtmlFallbackText(const char* text) {
  size_t length = StrLen(text);
  // Six is the length of "&nbsp;", the longest replacement for one character; the 256 leaves room
  // for the style and the terminator.
  char* buffer = static_cast<char*>(MemAlloc(length * 6 + 256));
  if (buffer == nullptr) MemoryErrorExit();
  MemCopy(buffer, text, length + 1);
  if (!HasClosingTag(buffer)) PlainToHtml(buffer);
  char* plain = HtmlToPlain(buffer);
  MemFree(buffer);
  return plain;
}
