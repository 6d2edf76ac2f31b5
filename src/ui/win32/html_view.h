// Shows an HTML text in place of a dialog's text window: in the system's web
// browser control where it can be used, else as plain text in the text window.
#pragma once

#include <windows.h>

struct HtmlView {
  HINSTANCE instance;
  HWND window;
  void* site;     // BrowserSite
  void* browser;  // IWebBrowser2
  const char* text;
  bool oleReady;
  bool loaded;
};

void ShowHtml(HtmlView& view, HINSTANCE instance, HWND textWindow, const char* text);
void CloseView(HtmlView& view);
void DestroyView(HtmlView& view);
