// Fuzz target: the translation catalog. The input is a translation block as
// it follows the marker in the module file; it is loaded and every text the
// module looks up is translated through it: the string table (LoadText), the
// captions and control texts of each dialog, the dialog scales and the reading
// direction.
//
// Checked beyond the sanitizers:
//   - the decoded block is as long as its recorded size and never longer than
//     the input or the 64 KiB limit;
//   - every translation fits its buffer, is the same in place as into another
//     buffer, and a smaller buffer gives a beginning of the larger result;
//   - a text without an entry comes back unchanged;
//   - a line written for a text (the input's first line taken as context and
//     text) is found after the input's own lines, whatever the text.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "ui/text_catalog.h"
#include "ui/text_table.h"

namespace {

constexpr int kBlockLimit = 65536;
constexpr int kDialogText = 1024;

void Check(bool ok, const char* what, const char* detail = "") {
  if (ok) return;
  fprintf(stderr, "catalog fuzz: %s: %.300s\n", what, detail);
  abort();
}

struct DialogText {
  const char* dialog;
  const char* text;
};

// The captions and texts of the module's dialog templates; the empty text
// asks for the dialog's scale.
const DialogText kDialogTexts[] = {
    {"STARTDLG", ""},
    {"STARTDLG", "Ombrix self-extracting archive"},
    {"STARTDLG", "&Destination folder"},
    {"STARTDLG", "Bro&wse..."},
    {"STARTDLG", "Installation progress"},
    {"STARTDLG", "Install"},
    {"STARTDLG", "Cancel"},
    {"LICENSEDLG", ""},
    {"LICENSEDLG", "License"},
    {"LICENSEDLG", "Accept"},
    {"LICENSEDLG", "Decline"},
    {"GETPASSWORD1", ""},
    {"GETPASSWORD1", "Enter password"},
    {"GETPASSWORD1", "&Enter password for the encrypted file:"},
    {"GETPASSWORD1", "OK"},
    {"ASKNEXTVOL", ""},
    {"ASKNEXTVOL", "Next volume is required"},
    {"ASKNEXTVOL", "You need to have the following volume to continue extraction:"},
    {"ASKNEXTVOL", "&Browse..."},
    {"REPLACEFILEDLG", ""},
    {"REPLACEFILEDLG", "Confirm file replace"},
    {"REPLACEFILEDLG", "The following file already exists"},
    {"REPLACEFILEDLG", "&Yes"},
    {"REPLACEFILEDLG", "Yes to &All"},
    {"REPLACEFILEDLG", "No to A&ll"},
    {"RENAMEDLG", ""},
    {"RENAMEDLG", "Rename"},
    {"RENAMEDLG", "to"},
    {"LTR", "LTR"},
};

// The capacity of the small buffer of each lookup (1 to 64), and which
// string-table texts get the full comparison (one in eight), from the input.
int gSmall = 1;
int gPick = 0;

// Translates text into a buffer of capacity bytes (at most kDialogText), in
// place and into a small buffer, and checks the results against each other.
// Returns the translation in out.
void TranslateChecked(char* out, const char* text, const char* context, char kind, int capacity) {
  char into[kDialogText + 16];
  memset(into, 0x7f, sizeof into);
  Translate(into, capacity, text, context, kind);
  size_t length = strnlen(into, size_t(capacity));
  Check(length < size_t(capacity), "translation overran its buffer", text);
  for (int i = capacity; i < capacity + 16; i++) Check(into[i] == 0x7f, "translation wrote past its buffer", text);

  // In place, the key is taken from the text cut to the buffer, so it can
  // only agree when the text fits.
  if (strlen(text) < size_t(capacity)) {
    char inPlace[kDialogText];
    strcpy(inPlace, text);
    Translate(inPlace, capacity, inPlace, context, kind);
    Check(strcmp(inPlace, into) == 0, "in place differs", text);
  }

  if (gSmall < capacity) {
    char cut[64];
    Translate(cut, gSmall, text, context, kind);
    Check(strlen(cut) < size_t(gSmall), "small translation overran its buffer", text);
    Check(strncmp(cut, into, strlen(cut)) == 0, "a smaller buffer gives another text", text);
  }
  strcpy(out, into);
}

// True when the decoded block holds the key of the text anywhere.
bool BlockHasKey(const char* text, const char* context, char kind) {
  char key[16];
  CatalogKey(key, text, context, kind);
  return gCatalog.entries != nullptr && strstr(gCatalog.entries, key) != nullptr;
}

// A text comes back unchanged unless the block has an entry for it.
void CheckChange(const char* got, const char* text, const char* context, char kind) {
  if (strcmp(got, text) != 0) Check(BlockHasKey(text, context, kind), "a text without an entry changed", text);
}

// Every text of the module through the catalog.
void Lookups() {
  char out[kDialogText];
  for (int id = kTextSelectFolder; id <= kTextIntroLast; id++) {
    const char* english = BuiltinText(id);
    const char* text = LoadText(id);
    Check(strlen(text) < 256, "string table text overran", english);
    CheckChange(text, english, nullptr, 's');
    if (id % 8 == gPick) {
      TranslateChecked(out, english, nullptr, 's', 256);
      Check(strcmp(out, text) == 0, "LoadText differs from Translate", english);
    }
  }
  for (const DialogText& t : kDialogTexts) {
    TranslateChecked(out, t.text, t.dialog, '$', kDialogText);
    CheckChange(out, t.text, t.dialog, '$');
    if (t.text[0] == 0) {
      int sx = 0, sy = 0;
      DialogScale(t.dialog, &sx, &sy);
      if (strchr(out, '*') == nullptr) Check(sx == 100 && sy == 100, "scale without an entry", t.dialog);
    }
  }
  DecideReadingDirection(false);
  char direction[16];
  Translate(direction, sizeof direction, "LTR", "LTR", '$');
  Check(gCatalog.rightToLeft == (strcmp(direction, "RTL") == 0), "reading direction");
  DecideReadingDirection(true);
  Check(gCatalog.rightToLeft, "the RTL resource decides");
  gCatalog.rightToLeft = false;
}

void CheckLoaded(size_t inputSize) {
  Check(gCatalog.entries != nullptr, "no block loaded");
  size_t n = strlen(gCatalog.entries);
  Check(n == size_t(gCatalog.entriesSize), "block length differs from its size");
  Check(n <= inputSize && n <= size_t(kBlockLimit), "decoded block longer than its input");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  // The loader reads from a buffer of exactly the input's size, as it reads
  // from the module file.
  char* block = static_cast<char*>(malloc(size > 0 ? size : 1));
  if (size > 0) memcpy(block, data, size);
  gSmall = size > 0 ? 1 + data[0] % 64 : 1;
  gPick = size > 1 ? data[1] % 8 : 0;
  // Without a block every input gives the same answers: checked once.
  static bool englishChecked = false;
  if (!englishChecked) {
    FreeTextCatalog();
    Lookups();
    englishChecked = true;
  }
  LoadCatalogBytes(block, int(size));
  CheckLoaded(size);
  // Every lookup walks the whole block; over large blocks (where what differs
  // is the loading) the lookups are left out to keep the runs fast.
  if (size <= 1024) Lookups();

  // The first line of the input, as "context|text" (kind '$') or as a
  // string-table text (kind 's'), gets an entry after the input's own lines.
  std::string raw(block, strnlen(block, size));
  if (raw.size() > 60000) raw.resize(60000);
  std::string probe = raw.substr(0, raw.find_first_of("\r\n\f"));
  if (probe.size() > 1000) probe.resize(1000);
  size_t bar = probe.find('|');
  std::string context = bar == std::string::npos ? "" : probe.substr(0, bar);
  std::string text = bar == std::string::npos ? probe : probe.substr(bar + 1);
  char kind = bar == std::string::npos ? 's' : '$';
  const char* contextArg = bar == std::string::npos ? nullptr : context.c_str();
  char key[16];
  CatalogKey(key, text.c_str(), contextArg, kind);
  bool keyInInput = BlockHasKey(text.c_str(), contextArg, kind);
  std::string withEntry = raw + "\n" + key + "=\"found\"\n";
  LoadCatalogBytes(withEntry.data(), int(withEntry.size()));
  CheckLoaded(withEntry.size());
  char got[kDialogText];
  TranslateChecked(got, text.c_str(), contextArg, kind, kDialogText);
  if (!keyInInput) Check(strcmp(got, "found") == 0, "an entry after the input's lines was not found", probe.c_str());

  FreeTextCatalog();
  free(block);
  return 0;
}
