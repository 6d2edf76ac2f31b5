/*
 * Checks how script text is read and carried out, from single lines up to whole scripts.
 * ReadScriptLine, SplitField, ReadBlock and UnescapeText are tested on bare text; RunScript is
 * then given a script and a phase, and its effects are read from gSfx, ModuleSession and the calls
 * that DriverFakes records. That state is global and carries over from one RunScript to the next,
 * so tests reset or preset it between cases. Blocks returned by ReadBlock or left in
 * gSfx.licenseText are freed here with MemFree.
 */
#include "driver/module_host.h"
#include "driver/sfx_script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/sfx_state.h"
#include "platform/memory.h"
#include "support/driver_fakes.h"

namespace {

struct Line {
  std::string name, value;
  bool hasValue;
};

std::vector<Line> ReadAll(const char* text) {
  std::vector<Line> lines;
  char name[kLineSize], value[kLineSize];
  bool hasValue;
  const char* p = text;
  while ((p = ReadScriptLine(p, name, value, &hasValue)) != nullptr) lines.push_back({name, value, hasValue});
  return lines;
}

// Asks for all kScriptFields fields even after the value has ended, so SplitField has to accept
// what it returned at the end and give empty fields from there. A seventh field is never read.
std::vector<std::string> Split(const char* value) {
  std::vector<std::string> fields;
  char field[kLineSize];
  const char* p = value;
  for (int i = 0; i < kScriptFields; i++) {
    p = SplitField(p, field);
    fields.push_back(field);
  }
  return fields;
}

TEST(ScriptLine, NamesValuesAndLineEnds) {
  DriverFakes fakes;
  fakes.environment["sfxname"] = "C:\\Dl\\setup.exe";
  auto lines = ReadAll("Path=C:\\x\r\n Title = a \nText\rSetup=%sfxname% /q\r\n\r\nk=a=b");
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0].name, "Path");
  EXPECT_EQ(lines[0].value, "C:\\x");
  EXPECT_TRUE(lines[0].hasValue);
  EXPECT_EQ(lines[1].name, " Title ");  // nothing is trimmed
  EXPECT_EQ(lines[1].value, " a ");
  EXPECT_EQ(lines[2].name, "Text");
  EXPECT_FALSE(lines[2].hasValue);
  // The bare CR took the 'S' of the next line with it.
  EXPECT_EQ(lines[3].name, "etup");
  EXPECT_EQ(lines[3].value, "C:\\Dl\\setup.exe /q");
  EXPECT_EQ(lines[4].name, "");  // the empty line
  EXPECT_EQ(lines[5].name, "k");
  EXPECT_EQ(lines[5].value, "a=b");  // only the first '=' splits
}

TEST(ScriptLine, EndOfTextAndOverlongLines) {
  DriverFakes fakes;
  char name[kLineSize], value[kLineSize];
  // Starts as true so that the check after the null read proves that ReadScriptLine cleared it.
  bool hasValue = true;
  EXPECT_EQ(ReadScriptLine(nullptr, name, value, &hasValue), nullptr);
  EXPECT_FALSE(hasValue);
  EXPECT_EQ(ReadScriptLine("", name, value, &hasValue), nullptr);
  // A final line without line end is read; a CR at the very end does not run
  // past the terminator.
  const char* text = "Silent\r";
  const char* next = ReadScriptLine(text, name, value, &hasValue);
  ASSERT_NE(next, nullptr);
  // After the last line the result points at the terminator and is not null, since a line was
  // read; the call after that returns null. A loop such as the one in ReadAll therefore does not
  // lose the final line.
  EXPECT_EQ(*next, 0);
  EXPECT_EQ(ReadScriptLine(next, name, value, &hasValue), nullptr);
  std::string longLine = "Text=" + std::string(6000, 'a');
  ASSERT_NE(ReadScriptLine(longLine.c_str(), name, value, &hasValue), nullptr);
  EXPECT_EQ(std::string(value), std::string(kLineSize - 1, 'a'));
  // Without a value buffer '=' is plain text.
  ReadScriptLine("a=b", name, nullptr, nullptr);
  EXPECT_STREQ(name, "a=b");
}

// Blanks and tabs after a comma are skipped, but those before a comma or at the start of the value
// stay. A doubled quote at the start is an empty field when a comma or the end follows, as in
// "",z, and otherwise one quote character: ""x,y gives "x and y.
TEST(ScriptFields, QuotesAndCommas) {
  static const struct {
    const char* value;
    std::vector<std::string> fields;
  } kCases[] = {
      {"a, \"b,c\", d", {"a", "b,c", "d", "", "", ""}},
      {"x\"\"y", {"x\"y", "", "", "", "", ""}},
      {"\"\",z", {"", "z", "", "", "", ""}},
      {"\"\"", {"", "", "", "", "", ""}},
      {"a\"b", {"a\"b", "", "", "", "", ""}},  // a lone quote is a character
      {"\"a\"\"b\",c", {"a\"b", "c", "", "", "", ""}},
      {" lead,trail ,\t tab", {" lead", "trail ", "tab", "", "", ""}},
      {"1,2,3,4,5,6,7", {"1", "2", "3", "4", "5", "6"}},
      {"\"\"x,y", {"\"x", "y", "", "", "", ""}},
      {"a,,b", {"a", "", "b", "", "", ""}},
      {"a,", {"a", "", "", "", "", ""}},
  };
  for (const auto& c : kCases) EXPECT_EQ(Split(c.value), c.fields) << c.value;
}

// Only a '{' on the first line opens the block; in the third case it comes later and is text. The
// stop offset is that of the closing line itself, not of the line after it: in the first case 3
// bytes for the brace line and 9 for "Hello  " with its line end make 12.
TEST(ScriptBlock, BracesTrailingBlanksAndEnd) {
  DriverFakes fakes;
  static const struct {
    const char* text;
    const char* block;
    int stop;  // offset of the line the reading stopped at, -1 for the end of the text
  } kCases[] = {
      {"{\r\nHello  \r\n}\r\nafter", "Hello\r\n", 12},
      {"{ lost\r\none\r\n\r\ntwo=2\r\n} rest\r\nx", "one\r\n\r\ntwo=2\r\n", 22},
      {"no brace\r\n{\r\n}", "no brace\r\n{\r\n", 13},
      {"{\r\nrunning to the end", "running to the end\r\n", -1},
      {"", "", -1},
  };
  for (const auto& c : kCases) {
    // Starts as non-null, so a null afterwards was written by ReadBlock.
    const char* stop = c.text;
    char* block = ReadBlock(c.text, &stop);
    EXPECT_STREQ(block, c.block) << c.text;
    EXPECT_EQ(stop == nullptr ? -1 : int(stop - c.text), c.stop) << c.text;
    MemFree(block);
  }
  std::string big;
  for (int i = 0; i < 40; i++) big += std::string(4000, 'b') + "\r\n";
  const char* stop = nullptr;
  char* block = ReadBlock(big.c_str(), &stop);
  EXPECT_LT(strlen(block), size_t(kBlockSize));
  // A line is 4000 letters plus CR LF, 4002 bytes. With no brace line and no trailing blanks to
  // drop, the length copied equals the offset in the source, which the next check relies on.
  EXPECT_EQ(strlen(block) % 4002, 0u);  // only whole lines
  // It stopped at the first line that did not fit.
  EXPECT_EQ(stop - big.c_str(), long(strlen(block)));
  MemFree(block);
}

// The text is changed in place, hence the copy into a writable buffer. Only \n and a doubled
// backslash are escapes: the \t in c:\temp stays as two characters.
TEST(ScriptText, Unescape) {
  static const struct {
    const char* in;
    const char* out;
  } kCases[] = {
      {"Line one\\nLine two", "Line one\nLine two"},
      {"a\\\\nb", "a\\nb"},
      {"c:\\temp", "c:\\temp"},
      {"end\\", "end\\"},
  };
  for (const auto& c : kCases) {
    char text[64];
    strcpy(text, c.in);
    UnescapeText(text);
    EXPECT_STREQ(text, c.out) << c.in;
  }
}

TEST(ScriptCommands, TextTitleAndNameMatching) {
  DriverFakes fakes;
  RunScript(kStartWindow,
            "text=a\r\nTEXT=b\r\n Text=c\r\nText =d\r\nTitle=First\r\ntitle=\r\nTitle=Second\r\n", kPhaseDialog);
  EXPECT_STREQ(gSfx.introText, "a<br>b");
  EXPECT_EQ(fakes.Calls("caption"), (std::vector<std::string>{"caption 0x10 First", "caption 0x10 ",
                                                                "caption 0x10 Second"}));
  // Other phases leave both alone.
  fakes.calls.clear();
  RunScript(kStartWindow, "Text=z\r\nTitle=z\r\n", kPhaseTempFolder);
  EXPECT_STREQ(gSfx.introText, "a<br>b");
  EXPECT_TRUE(fakes.calls.empty());
  RunScript(kStartWindow, nullptr, kPhaseDialog);
  // An empty first text gets no separator.
  ResetDriverState();
  RunScript(kStartWindow, "Text=\r\nText=x\r\n", kPhaseDialog);
  EXPECT_STREQ(gSfx.introText, "x");
}

// Taking a block as text does not remove its lines from the script: Title=Inside becomes part of
// the intro text and also sets the caption.
TEST(ScriptCommands, TextBlockAndBlockLinesRunAsCommands) {
  DriverFakes fakes;
  RunScript(kStartWindow, "Text\r\n{\r\nHello  \r\nTitle=Inside\r\n}\r\n", kPhaseDialog);
  EXPECT_STREQ(gSfx.introText, "Hello\r\nTitle=Inside\r\n");
  EXPECT_TRUE(fakes.Called("caption 0x10 Inside"));
}

// Mode 1 is kept against later values other than 0 or 1 that are tried here: in the last case
// Silent gives 2, Silent=1 gives 1, and Silent=3 leaves it at 1. The result has to be the same in
// every phase from 0 to 7.
TEST(ScriptCommands, SilentAndOverwrite) {
  DriverFakes fakes;
  static const struct {
    const char* script;
    int before;
    int after;
  } kSilent[] = {
      {"Silent", 0, 2}, {"Silent=1", 0, 1}, {"Silent=x", 0, 2}, {"Silent=0", 2, 0},
      {"Silent=7", 0, 7}, {"Silent=2", 1, 1}, {"Silent\r\nSilent=1\r\nSilent=3", 0, 1},
  };
  for (const auto& c : kSilent) {
    for (int phase : {0, 1, 2, 3, 4, 5, 6, 7}) {
      gSfx.silentMode = SilentMode(c.before);
      RunScript(kStartWindow, c.script, phase);
      EXPECT_EQ(gSfx.silentMode, c.after) << c.script << " phase " << phase;
    }
  }
  static const struct {
    const char* script;
    bool overwrite, skip;
  } kOverwrite[] = {
      {"Overwrite", true, false},   {"Overwrite=1", true, false}, {"Overwrite=0", false, false},
      {"Overwrite=2", false, true}, {"Overwrite=3", true, true},  // 3 changes nothing
  };
  for (const auto& c : kOverwrite) {
    // Both flags start as true so that clearing one is visible and Overwrite=3 can be seen to
    // leave them alone.
    ModuleSession().overwriteAll = ModuleSession().skipAll = true;
    RunScript(kStartWindow, c.script, kPhaseDelete);
    EXPECT_EQ(ModuleSession().overwriteAll, c.overwrite) << c.script;
    EXPECT_EQ(ModuleSession().skipAll, c.skip) << c.script;
  }
}

TEST(ScriptCommands, LicenseCaptionAndText) {
  DriverFakes fakes;
  RunScript(kLicenseWindow, "License=Terms\r\n{\r\nFirst\r\n}\r\nLicense=\r\n{\r\nSecond\r\n}\r\n", kPhaseLicense);
  EXPECT_STREQ(gSfx.licenseText, "Second\r\n");
  EXPECT_EQ(fakes.Calls("caption"), std::vector<std::string>{"caption 0x20 Terms"});
  // Frees the block and clears the pointer, so that the null check below shows that the dialog
  // phase stores no license text.
  MemFree(gSfx.licenseText);
  gSfx.licenseText = nullptr;
  RunScript(kStartWindow, "License=Terms\r\n{\r\nFirst\r\n}\r\nExtSign=1\r\n", kPhaseDialog);
  EXPECT_EQ(gSfx.licenseText, nullptr);
}

}  // namespace
