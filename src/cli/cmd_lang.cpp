// vaz lang-template: writes a translation block with every text of the module
// (the string table and the dialog templates, each line with its key) for
// translators to fill in. `vaz sfx -lang FILE -cp N` puts the filled-in block
// into an installer.
#include <stdio.h>

#include <string>
#include <vector>

#include "cli/cli_args.h"
#include "cli/commands.h"
#include "driver/error_state.h"
#include "ui/text_catalog.h"
#include "ui/text_table.h"

namespace {

// One text of one dialog; the text serves both as the source of its key and as the value written
// for the translator.
struct DialogText {
  const char* dialog;
  const char* text;
};

const DialogText kDialogTexts[] = {
#include "dialog_texts.inc"
};

// Sets the order of the dialog sections. A row of kDialogTexts whose dialog is not named here does
// not reach the template.
const char* const kDialogs[] = {"STARTDLG", "LICENSEDLG", "GETPASSWORD1", "ASKNEXTVOL", "REPLACEFILEDLG", "RENAMEDLG"};

// The text as the block writes it: line feeds, carriage returns, tabs,
// quotes and backslashes escaped.
std::string Escape(const char* text) {
  std::string out;
  for (const char* p = text; *p != 0; p++) {
    switch (*p) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default: out += *p; break;
    }
  }
  return out;
}

// The key is computed from the unescaped text, and only the value is escaped. A value of a"b is
// written as KEY="a\"b" with a CR LF at the end.
std::string Entry(const char* text, const char* context, char kind, const char* value) {
  char key[16];
  CatalogKey(key, text, context, kind);
  return std::string(key) + "=\"" + Escape(value) + "\"\r\n";
}

}  // namespace

// The first line is the marker that LoadTranslationBlock looks for, so a filled-in template does
// not get a second one.
std::string MakeLanguageTemplate() {
  std::string out = "***messages***\r\n";
  out +=
      "Translation of the self-extracting module. Keep each key; write the translated text\r\n"
      "between the double quotes (\\n is a line break). Lines without a key are notes.\r\n"
      "Save as UTF-8 and add it with: vaz sfx -lang FILE -cp CODEPAGE ...\r\n\r\n";
  out += "Texts of the string table:\r\n";
  for (int id = 100; id <= 155; id++) {
    const char* text = BuiltinText(id);
    // Numbers in the range without a text give an empty string and get no line.
    if (text[0] == 0) continue;
    out += Entry(text, nullptr, 's', text);
  }
  for (const char* dialog : kDialogs) {
    out += "\r\nDialog " + std::string(dialog) + " (first line: width*height in percent):\r\n";
    // The size line has no text of its own, so its key is made from an empty text and the dialog
    // name, which ties it to this dialog.
    out += Entry("", dialog, '$', "100*100");
    // The whole table is scanned for each dialog, so its rows need not be grouped.
    for (const DialogText& t : kDialogTexts)
      if (std::string(t.dialog) == dialog) out += Entry(t.text, dialog, '$', t.text);
  }
  out += "\r\nReading direction of every dialog (LTR, or RTL for right to left):\r\n";
  // The context is "LTR" instead of a dialog name because this one line applies to all dialogs.
  out += Entry("LTR", "LTR", '$', "LTR");
  return out;
}

void PrintLangTemplateHelp() {
  printf(
      "usage: vaz lang-template OUT.txt\n\n"
      "Writes a translation block (UTF-8) with every text of the module and of its\n"
      "dialogs, each with its key, for translators to fill in.\n");
}

int RunLangTemplate(const std::vector<std::string>& args) {
  CliArgs a;
  if (!a.Parse(args, {})) return UsageError("lang-template", a.error);
  if (a.help) {
    PrintLangTemplateHelp();
    return kExitSuccess;
  }
  if (a.positional.size() != 1) return UsageError("lang-template", "expects one output file");
  std::string text = MakeLanguageTemplate();
  // Binary mode keeps the CR LF pairs as built; text mode on Windows would add a second CR to
  // each.
  FILE* f = fopen(a.positional[0].c_str(), "wb");
  // The result of fclose counts as well, since buffered bytes may fail to reach the disk only at
  // that point.
  if (f == nullptr || fwrite(text.data(), 1, text.size(), f) != text.size() || fclose(f) != 0) {
    fprintf(stderr, "vaz lang-template: cannot write %s\n", a.positional[0].c_str());
    return kExitWrite;
  }
  printf("Writing %s\n", a.positional[0].c_str());
  return kExitSuccess;
}
