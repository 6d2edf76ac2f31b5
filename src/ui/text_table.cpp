/*
 * Expands strings.def into a constant table and looks texts up by linear search; the first match
 * wins.
 */
#include "ui/text_table.h"

namespace {
struct TextEntry {
  int id;
  const char* text;
};
#define VAZ_TEXT(id, text) {id, text},
const TextEntry kTexts[] = {
#include "ui/strings.def"
};
#undef VAZ_TEXT
}  // namespace

const char* BuiltinText(int id) {
  for (const TextEntry& e : kTexts)
    if (e.id == id) return e.text;
  return "";
}
