#include "ui/win32/html_view.h"

#include <gtest/gtest.h>
#include <ole2.h>

#include <string>

#include "fake_browser.h"
#include "platform/disk_file.h"
#include "platform/memory.h"
#include "ui/text_table.h"

namespace {

const char kViewClass[] = "VazHtmlClassName";
const char kBom[] = "\xEF\xBB\xBF";
const char kHead[] = "<html><head><meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\"></head>";
const char kStyle[] = "<style>body{font-family:\"Arial\";font-size:12;}</style>";

// The start dialog's default intro: the texts 150 to 155, each after a blank.
std::string DefaultIntro() {
  std::string text;
  for (int id = kTextIntroFirst; id <= kTextIntroLast; id++) text += std::string(" ") + LoadText(id);
  return text;
}

// What the text window shows for it without a browser: the list items, each
// after a dash, with a blank line between them.
const char kIntroPlain[] =
    "- Press Install button to start extraction.\r\n"
    "\r\n"
    "- Use Browse button to select the destination folder from the folders tree. It can be also entered "
    "manually.\r\n"
    "\r\n"
    "- If the destination folder does not exist, it will be created automatically before extraction.";

// A dialog stand-in with a text window at (20, 30), 200 x 100, in its client
// area. Skips the test where the system has no display for windows.
class HtmlViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gBrowserTimedOut = false;
    OleInitialize(nullptr);
    dialog = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
    if (dialog == nullptr) GTEST_SKIP() << "no display for windows";
    textWindow = CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY, 20, 30, 200,
                                 100, dialog, HMENU(103), nullptr, nullptr);
    ASSERT_NE(textWindow, nullptr);
  }
  void TearDown() override {
    DestroyView(view);
    EXPECT_FALSE(view.oleReady);
    RevokeFakeBrowser();
    if (dialog != nullptr) DestroyWindow(dialog);
    gNtVersionOverride = -1;
    gMemFailAbove = 0;
    OleUninitialize();
  }

  void Show(const std::string& text) {
    shown = text;
    ShowHtml(view, GetModuleHandleA(nullptr), textWindow, shown.c_str());
  }
  void UseFake() {
    if (!RegisterFakeBrowser(&fake)) GTEST_SKIP() << "the browser class cannot be registered";
  }
  std::string Text() const {
    char buffer[2048];
    GetWindowTextA(textWindow, buffer, sizeof buffer);
    return buffer;
  }
  bool TextShown() const { return (GetWindowLongA(textWindow, GWL_STYLE) & WS_VISIBLE) != 0; }
  HWND ViewWindow() const { return FindWindowExA(dialog, nullptr, kViewClass, nullptr); }
  // The fallback state: no view window left, the text window visible again.
  void ExpectFallback(const char* plain) {
    EXPECT_FALSE(view.loaded);
    EXPECT_EQ(view.window, nullptr);
    EXPECT_EQ(view.site, nullptr);
    EXPECT_EQ(view.browser, nullptr);
    EXPECT_EQ(ViewWindow(), nullptr);
    EXPECT_TRUE(TextShown());
    EXPECT_EQ(Text(), plain);
  }

  HtmlView view = {};
  HWND dialog = nullptr;
  HWND textWindow = nullptr;
  std::string shown;
  FakeBrowser fake;
};

void ExpectRect(const RECT& r, LONG left, LONG top, LONG right, LONG bottom) {
  EXPECT_EQ(r.left, left);
  EXPECT_EQ(r.top, top);
  EXPECT_EQ(r.right, right);
  EXPECT_EQ(r.bottom, bottom);
}

// The system's control under Wine has no engine for documents: the wait for
// one ends after 10 seconds and the plain form is shown.
TEST_F(HtmlViewTest, WithoutBrowserEngineShowsThePlainIntro) {
  Show(DefaultIntro());
  if (view.loaded) GTEST_SKIP() << "a browser engine is installed";
  ExpectFallback(kIntroPlain);
  EXPECT_TRUE(view.oleReady);
  EXPECT_EQ(view.text, shown.c_str());
}

TEST_F(HtmlViewTest, PlainFormsOfTexts) {
  gNtVersionOverride = 4;  // no browser: the fallback at once
  static const struct {
    const char* text;
    const char* plain;
  } kCases[] = {
      // Plain lines read as HTML, as the browser would show them: a blank
      // line is a line break, a single line end a blank.
      {"one\r\n\r\ntwo\r\nthree", "one\r\ntwo three"},
      {"<p>One</p>Two  and\r\nthree</b>", "One\r\n\r\nTwo and three"},
      {"", ""},
  };
  Show(DefaultIntro());
  ExpectFallback(kIntroPlain);
  // Each call replaces the previous text; the window class is already there.
  for (const auto& c : kCases) {
    Show(c.text);
    ExpectFallback(c.plain);
  }
}

TEST_F(HtmlViewTest, BrowserIsUsedExceptOnOldNt) {
  UseFake();
  static const struct {
    int major;
    bool browser;
  } kCases[] = {{0, true}, {3, false}, {4, false}, {5, true}, {10, true}};
  for (const auto& c : kCases) {
    gNtVersionOverride = c.major;
    fake.log.clear();
    Show("<b>x</b>");
    EXPECT_EQ(view.loaded, c.browser) << c.major;
    EXPECT_EQ(fake.log.find("create") != std::string::npos, c.browser) << c.major;
    EXPECT_EQ(TextShown(), !c.browser) << c.major;
    CloseView(view);
    EXPECT_EQ(fake.objectRefs, 0) << c.major;
  }
}

TEST_F(HtmlViewTest, HostsTheBrowserOverTheTextWindow) {
  UseFake();
  gNtVersionOverride = 6;
  std::string intro = DefaultIntro();
  Show(intro);
  ASSERT_TRUE(view.loaded);
  HWND window = ViewWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(view.window, window);
  EXPECT_NE(view.site, nullptr);
  EXPECT_NE(view.browser, nullptr);
  EXPECT_FALSE(TextShown());
  EXPECT_NE(GetWindowLongA(window, GWL_STYLE) & WS_VISIBLE, 0);
  EXPECT_EQ(GetClassLongA(window, GCL_STYLE), 0x828u);
  RECT r;
  GetWindowRect(window, &r);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  ExpectRect(r, 21, 30, 219, 130);

  // Site, activation in place, offline, the blank page, and the document
  // once the message loop has run.
  EXPECT_EQ(fake.log.substr(0, fake.log.find(" load ") + 6),
            "create site init verb-5 verb-1 verb-4 offline navigate document docinit load ");
  EXPECT_EQ(fake.verbWindow, window);
  EXPECT_EQ(fake.siteWindow, window);
  ExpectRect(fake.contextPosition, 0, 0, 198, 100);
  ExpectRect(fake.contextClip, 0, 0, 198, 100);
  EXPECT_EQ(fake.offline, VARIANT_TRUE);
  EXPECT_EQ(fake.url, L"about:blank");
  EXPECT_EQ(fake.document, kBom + std::string(kHead) + intro + "</html>");
  EXPECT_EQ(fake.documentRefs, 0);
  EXPECT_NE(fake.log.find("rects"), std::string::npos);
  ExpectRect(fake.objectRects, 0, 0, 198, 100);

  MoveWindow(window, 0, 0, 150, 60, FALSE);
  ExpectRect(fake.objectRects, 0, 0, 150, 60);

  fake.log.clear();
  CloseView(view);
  EXPECT_EQ(fake.log, "close nosite uideactivate deactivate free ");
  EXPECT_EQ(fake.objectRefs, 0);
  EXPECT_EQ(fake.siteRefsLeft, 1);  // the view's own reference, dropped next
  EXPECT_EQ(view.window, nullptr);
  EXPECT_EQ(view.site, nullptr);
  EXPECT_EQ(view.browser, nullptr);
  EXPECT_EQ(ViewWindow(), nullptr);
}

TEST_F(HtmlViewTest, DocumentTexts) {
  UseFake();
  gNtVersionOverride = 6;
  // The ANSI 0xE9 in UTF-8, by the system's own conversion.
  WCHAR wide[2] = {};
  char e9[8] = {};
  MultiByteToWideChar(CP_ACP, 0, "\xE9", 1, wide, 1);
  WideCharToMultiByte(CP_UTF8, 0, wide, 1, e9, sizeof e9, nullptr, nullptr);
  const std::string head = kBom + std::string(kHead);
  const struct {
    std::string text;
    std::string document;
  } kCases[] = {
      // Plain lines: Arial, a line break for each blank line, kept blanks.
      {"one\r\n\r\ntwo  x", kBom + std::string(kStyle) + kHead + "one<br>two &nbsp;x</html>"},
      // A whole document is not wrapped a second time.
      {"  <HTML><body>b</body></html>", head + "<body>b</body></html>"},
      {"  <html>plain\r\n\r\ntext", kBom + std::string(kStyle) + kHead + "plain<br>text"},
      {"caf\xE9 <b>x</b>", head + "caf" + e9 + " <b>x</b></html>"},
  };
  for (const auto& c : kCases) {
    Show(c.text);
    EXPECT_TRUE(view.loaded) << c.text;
    EXPECT_EQ(fake.document, c.document) << c.text;
  }
}

// Without the UTF-16 step (here: no memory for it) the text goes in the ANSI
// code page without a byte-order mark, and the character-set name is spoiled
// where the head stands after the style of a plain text.
TEST_F(HtmlViewTest, UnconvertedTextKeepsNoCharset) {
  UseFake();
  gNtVersionOverride = 6;
  const char text[] = "one\r\n\r\ntwo";
  // More than the copy PlainToHtml makes, less than the UTF-16 form.
  gMemFailAbove = strlen(kHead) + strlen(text) + 7 + 64;
  Show(text);
  gMemFailAbove = 0;
  EXPECT_TRUE(view.loaded);
  std::string head = kHead;
  head.replace(head.find("utf-8"), 1, "_");
  EXPECT_EQ(fake.document, kStyle + head + "one<br>two</html>");
}

TEST_F(HtmlViewTest, RefusedDocumentFallsBackAndLetsGoOfTheBrowser) {
  UseFake();
  gNtVersionOverride = 6;
  fake.failLoad = true;
  Show(DefaultIntro());
  ExpectFallback(kIntroPlain);
  const std::string release = "close nosite uideactivate deactivate free ";
  ASSERT_GT(fake.log.size(), release.size());
  EXPECT_EQ(fake.log.substr(fake.log.size() - release.size()), release) << fake.log;
  EXPECT_EQ(fake.objectRefs, 0);
  EXPECT_EQ(fake.documentRefs, 0);
}

// The license view's window goes with its dialog; the view must not keep the
// dead handle (a later CloseView could destroy another window under it).
TEST_F(HtmlViewTest, WindowDestroyedWithItsDialog) {
  UseFake();
  gNtVersionOverride = 6;
  Show("<b>license</b>");
  ASSERT_TRUE(view.loaded);
  DestroyWindow(dialog);
  dialog = nullptr;
  EXPECT_EQ(view.window, nullptr);
  EXPECT_EQ(view.site, nullptr);
  EXPECT_EQ(view.browser, nullptr);
  EXPECT_EQ(fake.objectRefs, 0);
  CloseView(view);
}

}  // namespace
