// Shows an HTML text in place of a dialog's text window: in the system's web
// browser control where it can be used, else as plain text in the text window.
#pragma once

#include <windows.h>

class BrowserSite;
struct IWebBrowser2;

// All fields zero or null before the first ShowHtml (a global or `= {}`).
struct HtmlView {
  HINSTANCE instance;     // the view window class is registered under it
  HWND window;            // the view's child window, or null
  BrowserSite* site;      // container site of the current browser, or null
  IWebBrowser2* browser;  // the browser's automation interface, or null
  const char* text;       // HTML of the last ShowHtml (not owned)
  bool oleReady;          // OleInitialize has been called for this view
  bool loaded;            // the last ShowHtml loaded its text into a browser
};

// Shows text over textWindow (a child of a dialog), replacing the view's
// previous window and browser. The browser control gets a child window of the
// dialog covering textWindow, which is hidden; when the control cannot be
// created or loaded (within 10 seconds, dispatching window messages while it
// waits), textWindow is shown again and holds the plain form of the text
// (HtmlFallbackText). Nothing is reported.
// True after a browser gave no document within the time limit; later views
// then use the plain-text form at once.
extern bool gBrowserTimedOut;

void ShowHtml(HtmlView& view, HINSTANCE instance, HWND textWindow, const char* text);

// Destroys the view's window with its browser, if any.
void CloseView(HtmlView& view);

// The view's end: CloseView, then OleUninitialize when ShowHtml initialised OLE.
void DestroyView(HtmlView& view);
