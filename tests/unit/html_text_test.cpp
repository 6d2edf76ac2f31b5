#include "ui/html_text.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "platform/memory.h"

namespace {

const char kStyle[] = "<style>body{font-family:\"Arial\";font-size:12;}</style>";

// Copies the text into a std::string before MemFree releases the converter's buffer; the other
// order would read freed memory.
std::string ToPlain(const char* html) {
  char* plain = HtmlToPlain(html);
  std::string s = plain;
  MemFree(plain);
  return s;
}

std::string ToHtml(const std::string& text) {
  std::vector<char> buffer(text.size() * 6 + 256);
  memcpy(buffer.data(), text.c_str(), text.size() + 1);
  EXPECT_TRUE(PlainToHtml(buffer.data()));
  return buffer.data();
}

TEST(HtmlText, ClosingTag) {
  static const struct {
    const char* text;
    bool tagged;
  } kCases[] = {
      {"</b>", true},
      {"</>", true},
      {"a </p> b", true},
      {"</abcdefghijklmnopq>", true},   // '>' 19 characters after the '<'
      {"</abcdefghijklmnopqr>", false},  // 20
      {"<b>bold", false},
      {"</b", false},
      {"< /b>", false},
      {"", false},
      {"plain\r\n\r\ntext", false},
  };
  for (const auto& c : kCases) EXPECT_EQ(HasClosingTag(c.text), c.tagged) << c.text;
}

TEST(HtmlText, PlainToHtml) {
  static const struct {
    const char* in;
    const char* out;
  } kCases[] = {
      {"line", "line"},
      {"one\r\ntwo", "one\r\ntwo"},
      {"one\r\n\r\ntwo", "one<br>two"},
      {"one\r\n\r\n\r\n\r\ntwo", "one<br><br><br>two"},
      {"a  b   c", "a &nbsp;b &nbsp;&nbsp;c"},
      {"x\r\n", "x\r\n"},
      {"x\rq\n", "x\rq\n"},
  };
  for (const auto& c : kCases) EXPECT_EQ(ToHtml(c.in), std::string(kStyle) + c.out) << c.in;
  // Worst case: every character becomes six.
  std::string blanks(500, ' ');
  // The first blank stays a single character and the other 499 become "&nbsp;", giving 1 + 2994
  // characters after the style.
  EXPECT_EQ(ToHtml(blanks).size(), strlen(kStyle) + 1 + 499 * 6);
}

TEST(HtmlText, HtmlToPlain) {
  static const struct {
    const char* in;
    const char* out;
  } kCases[] = {
      {"<p>One</p>Two", "One\r\n\r\nTwo"},
      {"a<BR>b</P>", "a\r\nb\r\n\r\n"},
      {"x</b>\r\ny", "x y"},          // tagged: line ends become a blank
      {"x\r\n\r\n y</b>", "x y"},     // no blank after a blank
      {"\r\nx</b>", " x"},            // one is written at the very start
      {"a &amp; b</i>", "a & b"},     // entities become their characters
      {"a & b</i>", "a & b"},         // no ';' within 20 characters
      {"a  b", "a b"},
      {"x\r\ny", "x\r\ny"},           // plain text keeps its lines
      {"&amp;", "&amp;"},             // and its entities
      {"<style>p{}</style>Text</b>", "Text"},
      {"<STYLE>never closed", ""},
      {"<b unclosed", ""},
      {"a</b>&nbsp;&nbsp;b", "a  b"},   // non-breaking blanks are kept
  };
  for (const auto& c : kCases) EXPECT_EQ(ToPlain(c.in), c.out) << c.in;
}

// Entities as the code page holds them (the host build's is 1252), others as
// '?'; unknown names and numbers out of range as '?' too.
TEST(HtmlText, EntitiesBecomeCharacters) {
  static const struct {
    const char* in;
    const char* out;
  } kCases[] = {
      {"Tom &amp; Jerry &lt;3&gt; &quot;q&quot; &apos;</b>", "Tom & Jerry <3> \"q\" '"},
      {"a&mdash;b &ndash; &hellip;</b>", "a\x97" "b \x96 \x85"},
      {"&copy; &reg; &trade; &euro; &eacute;&Uuml;&szlig;&yuml;</b>", "\xA9 \xAE \x99 \x80 \xE9\xDC\xDF\xFF"},
      {"&#65;&#x42;&#X43; &#8212; &#233;</b>", "ABC \x97 \xE9"},
      {"&#x3A9; &alpha; &nosuch; &#1114112; &#; &#xZZ;</b>", "? ? ? ? ? ?"},
      {"&#10;x&#9;y</b>", " x y"},
  };
  for (const auto& c : kCases) EXPECT_EQ(ToPlain(c.in), c.out) << c.in;
}

// Block elements stand on lines of their own, list items begin with "- ",
// and no line break is left at the very end.
TEST(HtmlText, BlockElementsBreakLines) {
  static const struct {
    const char* in;
    const char* out;
  } kCases[] = {
      {"<ul><li>Notepad-like editor</li><li>About box</li><li>Manual</li></ul>",
       "- Notepad-like editor\r\n- About box\r\n- Manual"},
      {"<ul>\r\n  <li>one</li>\r\n  <li>two</li>\r\n</ul>\r\nAfter</b>", "- one\r\n- two\r\nAfter"},
      {"<h1>Title</h1>Body text<h2 class=x>Part</h2>more</b>", "Title\r\nBody text\r\nPart\r\nmore"},
      {"<div>a</div><div>b</div></b>", "a\r\nb"},
      {"<table><tr><td>1</td><td>2</td></tr><tr><td>3</td></tr></table>", "12\r\n3"},
      {"<LI>Up</LI><Li>case</lI>", "- Up\r\n- case"},
      {"<p>Intro</p><ul><li>x</li></ul><p>End</p>", "Intro\r\n\r\n- x\r\nEnd\r\n\r\n"},
      {"<link rel=a><html><body>plain</body></html>", "plain"},  // not block elements
      {"text <li>item", "text item"},                            // untagged text is left alone
  };
  for (const auto& c : kCases) EXPECT_EQ(ToPlain(c.in), c.out) << c.in;
}

TEST(HtmlText, FallbackOfTheDefaultIntroAndPlainLines) {
  const char* intro =
      " <ul><li>Press <b>Install</b> button to start extraction.</li><br><br> <li>Use <b>Browse</b> button to "
      "select the destination folder from the folders tree. It can be also entered manually.</lI><br><br> <lI>If "
      "the destination folder does not exist, it will be created automatically before extraction.</lI></ul>";
  char* plain = HtmlFallbackText(intro);
  EXPECT_STREQ(plain,
               "- Press Install button to start extraction.\r\n\r\n- Use Browse button to select the destination "
               "folder from the folders tree. It can be also entered manually.\r\n\r\n- If the destination folder "
               "does not exist, it will be created automatically before extraction.");
  MemFree(plain);
  // Plain lines: the style is dropped again, a blank line becomes a line break.
  plain = HtmlFallbackText("First line\r\n\r\nSecond  line");
  EXPECT_STREQ(plain, "First line\r\nSecond  line");
  MemFree(plain);
}

}  // namespace
