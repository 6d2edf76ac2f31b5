#include "ui/text_catalog.h"

#include "platform/text.h"

const char* Translate(const char*) { return nullptr; }

const char* LoadText(int id) {
  static char buffers[8][kLineSize];
  static int next = 0;
  const char* text = BuiltinText(id);
  const char* translated = Translate(text);
  if (translated != nullptr) text = translated;
  char* out = buffers[next];
  next = (next + 1) & 7;
  StrCopyN(out, text, kLineSize - 1);
  out[kLineSize - 1] = 0;
  return out;
}
