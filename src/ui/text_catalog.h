// Translated texts: the catalog loaded from the translation block of the module
// file, consulted by every text the user sees.
//
// A translation block starts with the marker "***messages***" and lies in the
// module file before the embedded archive. Each entry is a line
//   xxxxxxxx="text"
// whose key is the CRC-32 (as "%08x") of a kind character ('s' for the string
// table, '$' for dialog texts), the context (the dialog name, for '$') and the
// English text.
#pragma once

#include "ui/text_table.h"

struct TextCatalog {
  char* entries;    // decoded block, NUL-terminated; null when none was found
  int entriesSize;
  bool rightToLeft;
};
extern TextCatalog gCatalog;

// Finds and loads the block of fileName (a bare name is taken from the folder
// of modulePath, the module's own path). Every failure leaves the catalog
// empty.
void LoadTextCatalog(const char* fileName, const char* modulePath);
// Loads a block from memory (the bytes from the marker on); used by
// LoadTextCatalog and by tests.
void LoadCatalogBytes(const char* data, int size);
void FreeTextCatalog();
// out (capacity bytes, terminator included) receives the translation of text,
// or text itself; out may be text.
void Translate(char* out, int capacity, const char* text, const char* context, char kind);
// The "%08x" key of a text.
void CatalogKey(char* out9, const char* text, const char* context, char kind);
// Dialog scale from the catalog ("120*110"); both 100 when there is none.
void DialogScale(const char* dialogName, int* sx, int* sy);
// The right-to-left decision: the module has an "RTL" dialog resource, or the
// catalog translates "LTR" to "RTL".
void DecideReadingDirection(bool hasRtlResource);

// The untranslated text of a string-table id into buf (256 bytes): the
// module's resource on Windows, the built-in table elsewhere.
void LoadStringResource(int id, char* buf, int size);
