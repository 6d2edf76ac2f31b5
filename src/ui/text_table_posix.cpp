/*
 * Answers string ids from the built-in table, cut to fit the buffer.
 */
#include "platform/text.h"
#include "ui/text_catalog.h"

void LoadStringResource(int id, char* buf, int size) {
  StrCopyN(buf, BuiltinText(id), size_t(size - 1));
  buf[size - 1] = 0;
}
