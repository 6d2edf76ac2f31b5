/*
 * Checks how a loaded block of translated lines replaces the built-in English texts. Tests build
 * lines of the form key="text" with KeyOf, pass them to Load and read the outcome back through T,
 * LoadText or DialogScale. The catalog is global, so the fixture frees it after each test.
 */
#include "ui/text_catalog.h"

#include <gtest/gtest.h>

#include <string>

#include "crypto/crc32.h"

namespace {

// Works out a line's key without CatalogKey: the CRC-32 of kind, context and text joined with no
// separator, as eight lower-case hex digits. String table texts use kind 's' and an empty context.
std::string KeyOf(char kind, const std::string& context, const std::string& text) {
  std::string all = std::string(1, kind) + context + text;
  char buf[16];
  snprintf(buf, sizeof buf, "%08x", Crc32(all.data(), all.size()));
  return buf;
}

class CatalogTest : public ::testing::Test {
 protected:
  void Load(const std::string& block) { LoadCatalogBytes(block.data(), int(block.size())); }
  void TearDown() override {
    FreeTextCatalog();
    // Direction is global too; left set, it would carry over into the next test.
    gCatalog.rightToLeft = false;
  }
  std::string T(const char* text, const char* context, char kind) {
    char out[1024];
    Translate(out, sizeof out, text, context, kind);
    return out;
  }
};

TEST_F(CatalogTest, NoBlockKeepsEnglish) {
  EXPECT_EQ(T("Install", "STARTDLG", '$'), "Install");
  EXPECT_STREQ(LoadText(kTextClose), "Close");
  EXPECT_STREQ(LoadText(kTextWriteError), "Write error in the file %s. Probably the disk is full");
}

TEST_F(CatalogTest, KeysIncludeKindAndContext) {
  char key[16];
  CatalogKey(key, "Install", "STARTDLG", '$');
  EXPECT_EQ(key, KeyOf('$', "STARTDLG", "Install"));
  Load("***messages***\r\n" + KeyOf('$', "STARTDLG", "Install") + "=\"Installer\"\r\n");
  EXPECT_EQ(T("Install", "STARTDLG", '$'), "Installer");
  EXPECT_EQ(T("Install", "LICENSEDLG", '$'), "Install");
  EXPECT_EQ(T("Install", nullptr, 's'), "Install");
}

TEST_F(CatalogTest, StringTableTextsAndEscapes) {
  Load("***messages***\n" + KeyOf('s', "", "Close") + "=\"Schlie\\\\en \\\"jetzt\\\"\"\n" +
       KeyOf('s', "", "Error") + "=\"Fehler\\nzwei\" trailing words\n");
  EXPECT_STREQ(LoadText(kTextClose), "Schlie\\en \"jetzt\"");
  EXPECT_STREQ(LoadText(kTextError), "Fehler\nzwei");
}

TEST_F(CatalogTest, TextAfterClosingQuoteIsIgnoredAndLinesWithoutKeysNeverMatch) {
  // The key in the first line is right but does not start the line, so "no" must not be taken.
  Load("***messages***\nnote: " + KeyOf('s', "", "bytes") + "=\"no\"\n" + KeyOf('s', "", "bytes") +
       "=\"Bytes\" \"more\" tail\n");
  // The last double quote of the line ends the text.
  EXPECT_STREQ(LoadText(kTextBytes), "Bytes\" \"more");
}

TEST_F(CatalogTest, ScaleAndDirection) {
  int sx, sy;
  DialogScale("STARTDLG", &sx, &sy);
  EXPECT_EQ(sx, 100);
  EXPECT_EQ(sy, 100);
  // A dialog's scale is keyed by its name with an empty text. "x*" has no digits on either side
  // and gives 0 and 0.
  Load("***messages***\n" + KeyOf('$', "STARTDLG", "") + "=\"120*100\"\n" + KeyOf('$', "LTR", "LTR") +
       "=\"RTL\"\n" + KeyOf('$', "LICENSEDLG", "") + "=\"x*\"\n");
  DialogScale("STARTDLG", &sx, &sy);
  EXPECT_EQ(sx, 120);
  EXPECT_EQ(sy, 100);
  DialogScale("LICENSEDLG", &sx, &sy);
  EXPECT_EQ(sx, 0);
  EXPECT_EQ(sy, 0);
  DecideReadingDirection(false);
  EXPECT_TRUE(gCatalog.rightToLeft);
}

TEST_F(CatalogTest, LongTranslationsAreCutToTheBuffer) {
  std::string longText(600, 'x');
  Load("***messages***\n" + KeyOf('s', "", "Error") + "=\"" + longText + "\"\n");
  // 255 characters and the terminator make 256 bytes.
  EXPECT_EQ(strlen(LoadText(kTextError)), 255u);
}

}  // namespace
