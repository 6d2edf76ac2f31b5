/*
 * Drives a BrowserSite the way a hosted control would, through its separate COM interface
 * pointers, with no real browser involved. A site is created with new, starts with one reference
 * and is given up through Release, so each test must balance the references it gains. Tests that
 * need a window build a hidden host and are skipped if none can be created; the others pass a null
 * window. Together they fix the interface answers, the reference count, the window geometry and
 * the result code of the remaining methods.
 */
#include "ui/win32/browser_site.h"

#include <gtest/gtest.h>

#include <exdisp.h>
#include <ocidl.h>

#include <functional>

namespace {

// Stands for the hosted control: counts how often the site lets go of it.
struct CountedObject : IUnknown {
  // The other members return constants and nothing is ever deleted, so the object can live on the
  // stack and this count is the only trace of a Release.
  int releases = 0;
  STDMETHODIMP QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override {
    releases++;
    return 1;
  }
};

// A popup host window with a client area of 120 x 80 pixels, or null where
// the system has no display for windows.
HWND MakeHost() {
  // The wanted client area is enlarged by the frame. With a border of one pixel it becomes -1, -1,
  // 121, 81, so the window must be 122 x 82; the differences below allow for the negative corner.
  // Both calls need the same style, or the client area would not come out at 120 x 80.
  RECT r = {0, 0, 120, 80};
  AdjustWindowRectEx(&r, WS_POPUP | WS_BORDER, FALSE, 0);
  return CreateWindowExA(0, "STATIC", "", WS_POPUP | WS_BORDER, 10, 10, r.right - r.left, r.bottom - r.top,
                         nullptr, nullptr, nullptr, nullptr);
}

// GTEST_SKIP returns from the function it stands in, so this belongs in the test body, before a
// site is created that would then not be released.
#define REQUIRE_HOST(host) \
  if ((host) == nullptr) GTEST_SKIP() << "no display for windows"

// Every interface pointer a caller can hold; calls go through the vtables, as
// the control makes them.
struct Pointers {
  // Each conversion moves the pointer to its own base inside the site, so the four values can
  // differ. None of them adds a reference.
  explicit Pointers(BrowserSite* s)
      : client(s), inPlace(s), frame(s), dispatch(s) {}
  IOleClientSite* client;
  IOleInPlaceSite* inPlace;
  IOleInPlaceFrame* frame;
  IDispatch* dispatch;
};

TEST(BrowserSite, AnswersExactlyItsFiveInterfaces) {
  BrowserSite* site = new BrowserSite(nullptr);
  ASSERT_NE(site, nullptr);
  Pointers p(site);
  static const struct {
    const IID* iid;
    int which;  // 0 client site (also IUnknown), 1 in-place site, 2 frame, 3 dispatch
  } kAnswered[] = {
      {&IID_IUnknown, 0}, {&IID_IOleClientSite, 0}, {&IID_IOleInPlaceSite, 1},
      {&IID_IOleInPlaceFrame, 2}, {&IID_IDispatch, 3},
  };
  // Indexed by the field which. IUnknown shares entry 0 because COM requires one identity pointer,
  // whichever interface is asked.
  void* const expected[] = {p.client, p.inPlace, p.frame, p.dispatch};
  // Asked through each of its interfaces, the site answers the same pointers.
  IUnknown* askers[] = {p.client, p.inPlace, p.frame, p.dispatch};
  // Mirrors the expected reference count: four askers with five successful queries each take it
  // from 1 to 21.
  ULONG count = 1;
  for (IUnknown* asker : askers) {
    for (const auto& c : kAnswered) {
      void* out = nullptr;
      EXPECT_EQ(asker->QueryInterface(*c.iid, &out), S_OK);
      EXPECT_EQ(out, expected[c.which]) << c.which;
      EXPECT_EQ(site->refCount, ++count);
    }
  }
  // IOleWindow and IOleInPlaceUIWindow are bases of interfaces the site does implement, yet it
  // refuses them when asked by name.
  static const IID* const kRefused[] = {
      &IID_IOleWindow, &IID_IOleInPlaceUIWindow, &IID_IOleContainer, &IID_IOleObject,
      &IID_IOleInPlaceObject, &IID_IPersistStreamInit, &IID_IWebBrowser2, &IID_IClassFactory,
  };
  for (const IID* iid : kRefused) {
    // Any non-null start value will do; it shows that a refusal clears the pointer.
    void* out = &count;
    EXPECT_EQ(p.inPlace->QueryInterface(*iid, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
  }
  // Refused queries must not add a reference. The releases that follow hand back the 20 gained
  // above, and the last one ends the site.
  EXPECT_EQ(site->refCount, count);
  while (count > 1) EXPECT_EQ(p.dispatch->Release(), --count);
  EXPECT_EQ(p.client->Release(), 0u);
}

TEST(BrowserSite, LastReleaseLetsGoOfTheControl) {
  CountedObject object;
  BrowserSite* site = new BrowserSite(nullptr);
  ASSERT_NE(site, nullptr);
  EXPECT_EQ(site->refCount, 1u);
  EXPECT_EQ(site->browserObject, nullptr);
  // Stored without AddRef: the site takes over this one reference and gives it back when it goes.
  site->browserObject = &object;
  IOleInPlaceFrame* frame = site;
  EXPECT_EQ(frame->AddRef(), 2u);
  EXPECT_EQ(frame->Release(), 1u);
  // References taken and dropped through any interface share one count, and the control is kept
  // while that count is above zero.
  EXPECT_EQ(object.releases, 0);
  EXPECT_EQ(static_cast<IOleClientSite*>(site)->Release(), 0u);
  EXPECT_EQ(object.releases, 1);
}

TEST(BrowserSite, GetWindowAnswersTheHostWhileItLives) {
  HWND host = MakeHost();
  REQUIRE_HOST(host);
  BrowserSite* site = new BrowserSite(host);
  Pointers p(site);
  HWND window = nullptr;
  EXPECT_EQ(p.inPlace->GetWindow(&window), S_OK);
  EXPECT_EQ(window, host);
  window = nullptr;
  EXPECT_EQ(p.frame->GetWindow(&window), S_OK);
  EXPECT_EQ(window, host);
  DestroyWindow(host);
  EXPECT_EQ(p.inPlace->GetWindow(&window), S_FALSE);
  EXPECT_EQ(p.frame->GetWindow(&window), S_FALSE);
  // The variable still held the host from the earlier calls, so null here proves that a failed
  // answer clears it.
  EXPECT_EQ(window, nullptr);
  p.client->Release();
}

TEST(BrowserSite, WindowContextIsTheHostsClientArea) {
  HWND host = MakeHost();
  REQUIRE_HOST(host);
  BrowserSite* site = new BrowserSite(host);
  Pointers p(site);
  IOleInPlaceFrame* frame = nullptr;
  // A non-null value to be overwritten; it is only compared, never used as an object.
  IOleInPlaceUIWindow* document = reinterpret_cast<IOleInPlaceUIWindow*>(site);
  RECT position = {1, 2, 3, 4}, clip = {5, 6, 7, 8};
  OLEINPLACEFRAMEINFO info;
  // The filler makes a field that the call leaves unset fail its check below, as zeros would not.
  memset(&info, 0x55, sizeof info);
  EXPECT_EQ(p.inPlace->GetWindowContext(&frame, &document, &position, &clip, &info), S_OK);
  EXPECT_EQ(frame, p.frame);
  EXPECT_EQ(site->refCount, 2u);  // the frame comes with a reference
  EXPECT_EQ(document, nullptr);
  for (const RECT& r : {position, clip}) {
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 120);
    EXPECT_EQ(r.bottom, 80);
  }
  // Five fields of four bytes each, the size of the structure with 32-bit handles.
  EXPECT_EQ(info.cb, 20u);
  EXPECT_FALSE(info.fMDIApp);
  EXPECT_EQ(info.hwndFrame, host);
  EXPECT_EQ(info.haccel, nullptr);
  EXPECT_EQ(info.cAccelEntries, 0u);
  // Gives back the reference that came with the frame, so that the next Release is the last.
  frame->Release();
  p.client->Release();
  DestroyWindow(host);
}

TEST(BrowserSite, MethodAnswers) {
  BrowserSite* site = new BrowserSite(nullptr);
  Pointers p(site);
  RECT r = {};
  MSG msg = {};
  SIZE extent = {};
  IMoniker* moniker = nullptr;
  HWND window = nullptr;
  // Wrapping each call in a function lets methods with different parameters share one table. The
  // calls run only in the loop below and capture the locals by reference, so those must be
  // declared first and stay alive.
  const struct {
    const char* name;
    std::function<HRESULT()> call;
    HRESULT answer;
  } kCases[] = {
      {"SaveObject", [&] { return p.client->SaveObject(); }, E_NOTIMPL},
      {"GetMoniker", [&] { return p.client->GetMoniker(OLEGETMONIKER_ONLYIFTHERE, OLEWHICHMK_OBJFULL, &moniker); },
       E_NOTIMPL},
      {"ShowObject", [&] { return p.client->ShowObject(); }, S_OK},
      {"OnShowWindow", [&] { return p.client->OnShowWindow(TRUE); }, S_OK},
      {"RequestNewObjectLayout", [&] { return p.client->RequestNewObjectLayout(); }, E_NOTIMPL},
      {"ContextSensitiveHelp", [&] { return p.inPlace->ContextSensitiveHelp(TRUE); }, E_NOTIMPL},
      {"frame ContextSensitiveHelp", [&] { return p.frame->ContextSensitiveHelp(TRUE); }, E_NOTIMPL},
      {"CanInPlaceActivate", [&] { return p.inPlace->CanInPlaceActivate(); }, S_OK},
      {"OnInPlaceActivate", [&] { return p.inPlace->OnInPlaceActivate(); }, S_OK},
      {"OnUIActivate", [&] { return p.inPlace->OnUIActivate(); }, S_OK},
      {"Scroll", [&] { return p.inPlace->Scroll(extent); }, E_NOTIMPL},
      {"OnUIDeactivate", [&] { return p.inPlace->OnUIDeactivate(FALSE); }, E_NOTIMPL},
      {"OnInPlaceDeactivate", [&] { return p.inPlace->OnInPlaceDeactivate(); }, S_OK},
      {"DiscardUndoState", [&] { return p.inPlace->DiscardUndoState(); }, E_NOTIMPL},
      {"DeactivateAndUndo", [&] { return p.inPlace->DeactivateAndUndo(); }, E_NOTIMPL},
      {"OnPosRectChange", [&] { return p.inPlace->OnPosRectChange(&r); }, S_OK},
      {"GetBorder", [&] { return p.frame->GetBorder(&r); }, E_NOTIMPL},
      {"RequestBorderSpace", [&] { return p.frame->RequestBorderSpace(&r); }, E_NOTIMPL},
      {"SetBorderSpace", [&] { return p.frame->SetBorderSpace(&r); }, E_NOTIMPL},
      {"SetActiveObject", [&] { return p.frame->SetActiveObject(nullptr, nullptr); }, E_NOTIMPL},
      {"InsertMenus", [&] { return p.frame->InsertMenus(nullptr, nullptr); }, E_NOTIMPL},
      {"SetMenu", [&] { return p.frame->SetMenu(nullptr, nullptr, nullptr); }, E_NOTIMPL},
      {"RemoveMenus", [&] { return p.frame->RemoveMenus(nullptr); }, E_NOTIMPL},
      {"SetStatusText", [&] { return p.frame->SetStatusText(L"x"); }, S_OK},
      {"EnableModeless", [&] { return p.frame->EnableModeless(TRUE); }, E_NOTIMPL},
      {"TranslateAccelerator", [&] { return p.frame->TranslateAccelerator(&msg, 0); }, S_OK},
      {"GetWindow of a site without a window", [&] { return p.frame->GetWindow(&window); }, S_FALSE},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.call(), c.answer) << c.name;
  // GetContainer stands outside the table because its output is checked as well: a refusal must
  // clear this non-null start value.
  IOleContainer* container = reinterpret_cast<IOleContainer*>(site);
  EXPECT_EQ(p.client->GetContainer(&container), E_NOINTERFACE);
  EXPECT_EQ(container, nullptr);
  // No call in the table may leave a reference behind, or the Release below would not free the
  // site.
  EXPECT_EQ(site->refCount, 1u);
  p.client->Release();
}

TEST(BrowserSite, DispatchHasNoMembers) {
  BrowserSite* site = new BrowserSite(nullptr);
  Pointers p(site);
  WCHAR name[] = L"Anything";
  LPOLESTR names[] = {name};
  // A start value other than -1, so the check shows that the failed lookup writes the identifier
  // for an unknown name.
  DISPID id = 7;
  EXPECT_EQ(p.dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(id, -1);
  DISPPARAMS params = {};
  VARIANT result = {};
  // Zero, a negative and a positive identifier get the same refusal, so a control that asks for
  // properties here receives none.
  for (DISPID member : {DISPID(0), DISPID(-5512), DISPID(1234)})
    EXPECT_EQ(p.dispatch->Invoke(member, IID_NULL, 0, DISPATCH_PROPERTYGET, &params, &result, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
  UINT count = 9;
  ITypeInfo* info = nullptr;
  EXPECT_EQ(p.dispatch->GetTypeInfoCount(&count), E_NOTIMPL);
  EXPECT_EQ(p.dispatch->GetTypeInfo(0, 0, &info), E_NOTIMPL);
  p.client->Release();
}

}  // namespace
