#include "ui/win32/html_view.h"

#include <commctrl.h>
#include <exdisp.h>
#include <ocidl.h>
#include <ole2.h>

#include "platform/disk_file.h"
#include "platform/memory.h"
#include "platform/text.h"
#include "ui/html_text.h"
#include "ui/win32/browser_site.h"

namespace {

const char kClassName[] = "VazHtmlClassName";
const char kHeadStart[] = "<head><meta http-equiv=\"content-type\" content=\"text/html; charset=";
const char kCharset[] = "charset=";
const char kHeadEnd[] = "utf-8\"></head>";
const DWORD kDocumentWaitMs = 10000;

}  // namespace

// Set when a browser never produced a document within the limit: a system
// without a working browser engine (Wine without one, for example) would
// otherwise make every later view wait as long again.
bool gBrowserTimedOut = false;

namespace {

// A BSTR laid out in static memory (length prefix in bytes, then the text), so
// the module needs no string allocator for the one URL it navigates to.
const struct {
  u32 bytes;
  wchar_t text[12];
} kBlankPage = {22, L"about:blank"};

// Windows 95 (the 9x platform before build 1998) has no UTF-8 support in its
// code-page conversions, so the document stays in the ANSI code page there.
bool UnicodeCapable() {
  OSVERSIONINFOA info;
  info.dwOSVersionInfoSize = sizeof info;
  if (!GetVersionExA(&info)) return true;
  return !(info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS && LOWORD(info.dwBuildNumber) < 1998);
}

// Waits until the browser has a document (it appears once the blank page is
// navigated, which needs the message loop), then loads the stream into it.
bool LoadDocument(IWebBrowser2* browser, IStream* stream) {
  IDispatch* document = nullptr;
  DWORD start = GetTickCount();
  while (!(SUCCEEDED(browser->get_Document(&document)) && document != nullptr)) {
    document = nullptr;
    if (GetTickCount() - start > kDocumentWaitMs) {
      gBrowserTimedOut = true;
      return false;
    }
    MSG msg;
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
      BOOL got = GetMessageA(&msg, nullptr, 0, 0);
      if (got == 0) {
        // The quit request belongs to the outer message loop: put it back.
        PostQuitMessage(int(msg.wParam));
        return false;
      }
      if (got < 0) continue;
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    } else {
      // Nothing pending: sleep until a message arrives rather than spin.
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
  }
  bool loaded = false;
  IPersistStreamInit* persist = nullptr;
  if (SUCCEEDED(document->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist)))) {
    persist->InitNew();
    loaded = SUCCEEDED(persist->Load(stream));
    persist->Release();
  }
  document->Release();
  return loaded;
}

void LoadHtml(HtmlView& view, const char* text) {
  IWebBrowser2* browser = view.browser;
  if (browser == nullptr) return;
  browser->Navigate(const_cast<BSTR>(kBlankPage.text), nullptr, nullptr, nullptr, nullptr);
  bool tagged = HasClosingTag(text);
  size_t size = StrLen(text) * 6 + 256;
  HGLOBAL memory = GlobalAlloc(GPTR, size);
  if (memory == nullptr) return;
  char* buffer = static_cast<char*>(memory);
  bool unicode = UnicodeCapable();
  StrCopy(buffer, "<html>");
  if (unicode) {
    StrCat(buffer, kHeadStart);
    StrCat(buffer, kHeadEnd);
  }
  const char* body = text;
  while (*body == ' ') body++;
  if (CompareNoCaseN(body, "<html>", 6) == 0) {
    StrCat(buffer, body + 6);
  } else {
    StrCat(buffer, text);
    StrCat(buffer, "</html>");
  }
  // Without memory for the conversion the plain lines are shown as they are.
  if (!tagged) (void)PlainToHtml(buffer);
  if (unicode) {
    // ANSI -> UTF-16 -> UTF-8 behind a byte-order mark. The UTF-8 form is
    // measured first so that a form too long for the buffer leaves the ANSI
    // text intact; the character-set name is then spoiled so that the
    // browser takes the text in its default code page.
    bool converted = false;
    int wideLength = MultiByteToWideChar(CP_ACP, 0, buffer, -1, nullptr, 0);
    WCHAR* wide = wideLength > 0 ? static_cast<WCHAR*>(MemAlloc(size_t(wideLength) * sizeof(WCHAR))) : nullptr;
    if (wide != nullptr && MultiByteToWideChar(CP_ACP, 0, buffer, -1, wide, wideLength) > 0) {
      int utf8Length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
      if (utf8Length > 0 && size_t(utf8Length) <= size - 3 &&
          WideCharToMultiByte(CP_UTF8, 0, wide, -1, buffer + 3, int(size - 3), nullptr, nullptr) > 0) {
        buffer[0] = char(0xEF);
        buffer[1] = char(0xBB);
        buffer[2] = char(0xBF);
        converted = true;
      }
    }
    MemFree(wide);
    if (!converted) {
      // The head stands after the style that PlainToHtml may have put in
      // front, so its place is looked up now; it is the first declaration.
      char* charset = buffer;
      while (CompareNoCaseN(charset, kCharset, sizeof kCharset - 1) != 0) charset++;
      charset[sizeof kCharset - 1] = '_';
    }
  }
  IStream* stream = nullptr;
  if (FAILED(CreateStreamOnHGlobal(memory, TRUE, &stream))) {
    GlobalFree(memory);
    return;
  }
  // The wait dispatches messages, which may destroy the view window and with
  // it the view's reference to the browser.
  browser->AddRef();
  view.loaded = LoadDocument(browser, stream);
  browser->Release();
  stream->Release();
}

void CreateBrowser(HtmlView& view, HWND window) {
  u32 major = NtMajorVersion();
  if (major != 0 && major < 5) return;
  if (gBrowserTimedOut) return;
  view.window = window;
  BrowserSite* site = new BrowserSite(window);
  if (site == nullptr) return;
  view.site = site;
  CLSID clsid;
  if (FAILED(CLSIDFromString(const_cast<LPOLESTR>(L"Shell.Explorer"), &clsid))) return;
  IUnknown* object = nullptr;
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IUnknown,
                              reinterpret_cast<void**>(&object))) ||
      object == nullptr)
    return;
  site->browserObject = object;
  IOleObject* ole = nullptr;
  if (SUCCEEDED(object->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&ole)))) {
    ole->SetClientSite(site);
    IPersistStreamInit* persist = nullptr;
    if (SUCCEEDED(object->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist)))) {
      persist->InitNew();
      persist->Release();
    }
    static const LONG kVerbs[] = {OLEIVERB_INPLACEACTIVATE, OLEIVERB_SHOW, OLEIVERB_UIACTIVATE};
    for (LONG verb : kVerbs) ole->DoVerb(verb, nullptr, site, 0, window, &site->rect);
    ole->Release();
  }
  IWebBrowser2* browser = nullptr;
  if (SUCCEEDED(object->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&browser)))) {
    view.browser = browser;
    browser->put_Offline(VARIANT_TRUE);
  }
  LoadHtml(view, view.text);
}

// Takes the control out of the view window and drops the view's references.
void ReleaseBrowser(HtmlView& view) {
  if (view.browser != nullptr) {
    view.browser->Release();
    view.browser = nullptr;
  }
  BrowserSite* site = view.site;
  if (site == nullptr) return;
  view.site = nullptr;
  IUnknown* object = site->browserObject;
  if (object != nullptr) {
    IOleObject* ole = nullptr;
    if (SUCCEEDED(object->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&ole)))) {
      ole->Close(OLECLOSE_NOSAVE);
      ole->SetClientSite(nullptr);
      ole->Release();
    }
    IOleInPlaceObject* inPlace = nullptr;
    if (SUCCEEDED(object->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace)))) {
      inPlace->UIDeactivate();
      inPlace->InPlaceDeactivate();
      inPlace->Release();
    }
    site->browserObject = nullptr;
    object->Release();
  }
  site->Release();
}

LRESULT CALLBACK ViewProc(HWND window, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    SetWindowLongPtrA(window, GWLP_USERDATA, LONG_PTR(reinterpret_cast<CREATESTRUCTA*>(lp)->lpCreateParams));
  }
  HtmlView* view = reinterpret_cast<HtmlView*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (view != nullptr) {
    if (msg == WM_CREATE) {
      CreateBrowser(*view, window);
    } else if (msg == WM_SIZE) {
      BrowserSite* site = view->site;
      if (site != nullptr) {
        SetRect(&site->rect, 0, 0, LOWORD(lp), HIWORD(lp));
        IOleInPlaceObject* inPlace = nullptr;
        if (site->browserObject != nullptr &&
            SUCCEEDED(site->browserObject->QueryInterface(IID_IOleInPlaceObject,
                                                          reinterpret_cast<void**>(&inPlace)))) {
          inPlace->SetObjectRects(&site->rect, &site->rect);
          inPlace->Release();
        }
      }
    } else if (msg == WM_DESTROY) {
      ReleaseBrowser(*view);
      // A window destroyed with its dialog must not be destroyed again later
      // under a handle that may by then belong to another window.
      if (view->window == window) view->window = nullptr;
    }
  }
  return DefWindowProcA(window, msg, wp, lp);
}

}  // namespace

void ShowHtml(HtmlView& view, HINSTANCE instance, HWND textWindow, const char* text) {
  if (!view.oleReady) {
    OleInitialize(nullptr);
    InitCommonControls();
    view.oleReady = true;
  }
  view.loaded = false;
  ShowWindow(textWindow, SW_HIDE);
  WNDCLASSA wc = {};
  wc.style = CS_DBLCLKS | CS_OWNDC | CS_SAVEBITS;
  wc.lpfnWndProc = ViewProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // IDC_ARROW
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = kClassName;
  RegisterClassA(&wc);  // fails harmlessly when the class is already there
  view.instance = instance;
  view.text = text;
  HWND parent = GetParent(textWindow);
  RECT r;
  GetWindowRect(textWindow, &r);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  CloseView(view);
  HWND window = CreateWindowExA(0, kClassName, nullptr, WS_CHILD, r.left + 1, r.top, r.right - r.left - 2,
                                r.bottom - r.top, parent, nullptr, instance, &view);
  if (window != nullptr) {
    view.window = window;
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
  }
  if (view.loaded) return;
  CloseView(view);
  ShowWindow(textWindow, SW_SHOW);
  // Null when memory ran out: the window stays empty.
  char* plain = HtmlFallbackText(text);
  SetWindowTextA(textWindow, plain);
  MemFree(plain);
}

void CloseView(HtmlView& view) {
  if (view.window != nullptr) {
    HWND window = view.window;
    view.window = nullptr;
    DestroyWindow(window);
  }
}

void DestroyView(HtmlView& view) {
  CloseView(view);
  if (view.oleReady) {
    OleUninitialize();
    view.oleReady = false;
  }
}
