// Conversions between the intro and license texts (HTML, or plain lines) and
// the plain text shown when no browser control can display them.
#pragma once

#include "platform/base.h"

// True when somewhere a '<' is followed by '/' and a '>' stands 2 to 19
// characters after the '<': the text is taken for HTML.
bool HasClosingTag(const char* text);

// In place; buffer holds at least length * 6 + 256 bytes. The result starts
// with a style for Arial; runs of k CR LF pairs (k >= 2) give k - 1 "<br>",
// a blank after a blank gives "&nbsp;". False, and the buffer as it was, when
// memory runs out.
[[nodiscard]] bool PlainToHtml(char* buffer);

// A new heap text (MemFree) without tags: "</p>" gives CR LF CR LF, "<br>"
// CR LF, styles are dropped; in HTML, line ends become blanks, entities become
// their characters in the ANSI code page ('?' where it has none), block
// elements (li, h1 to h6, div, tr, ul, ol, table) stand on lines of their own
// and list items begin with "- "; blanks do not repeat. Null when memory runs
// out.
char* HtmlToPlain(const char* text);

// The plain form of an intro or license text as the text window shows it when
// no browser is used: plain lines are first made HTML, then converted back.
// A new heap text (MemFree); null when memory runs out.
char* HtmlFallbackText(const char* text);
