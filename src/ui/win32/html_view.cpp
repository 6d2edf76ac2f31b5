#include "ui/win32/html_view.h"

#include <ole2.h>

#include "platform/memory.h"
#include "platform/text.h"
#include "ui/html_text.h"

namespace {

const char kClassName[] = "VazHtmlClassName";

LRESULT CALLBACK ViewProc(HWND window, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    CREATESTRUCTA* cs = reinterpret_cast<CREATESTRUCTA*>(lp);
    SetWindowLongPtrA(window, GWLP_USERDATA, LONG_PTR(cs->lpCreateParams));
  }
  return DefWindowProcA(window, msg, wp, lp);
}

void ShowPlain(HWND textWindow, const char* text) {
  size_t len = StrLen(text);
  char* buffer = static_cast<char*>(MemAlloc(len * 6 + 256));
  if (buffer == nullptr) MemoryErrorExit();
  StrCopy(buffer, text);
  if (!HasClosingTag(buffer)) PlainToHtml(buffer);
  char* plain = HtmlToPlain(buffer);
  SetWindowTextA(textWindow, plain);
  MemFree(plain);
  MemFree(buffer);
}

}  // namespace

void ShowHtml(HtmlView& view, HINSTANCE instance, HWND textWindow, const char* text) {
  if (!view.oleReady) {
    OleInitialize(nullptr);
    view.oleReady = true;
  }
  view.loaded = false;
  ShowWindow(textWindow, SW_HIDE);
  WNDCLASSA wc = {};
  wc.style = 0x828;
  wc.lpfnWndProc = ViewProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = kClassName;
  RegisterClassA(&wc);
  view.instance = instance;
  view.text = text;
  // The browser control comes with the HTML view's own hosting; until a view
  // window has loaded the text, the plain-text form goes into the text window.
  CloseView(view);
  ShowWindow(textWindow, SW_SHOW);
  ShowPlain(textWindow, text);
}

void CloseView(HtmlView& view) {
  if (view.window != nullptr) {
    DestroyWindow(view.window);
    view.window = nullptr;
  }
}

void DestroyView(HtmlView& view) {
  CloseView(view);
  if (view.oleReady) {
    OleUninitialize();
    view.oleReady = false;
  }
}
