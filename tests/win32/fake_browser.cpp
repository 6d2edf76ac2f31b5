// The control is written against the C form of the COM interfaces: a fake
// needs only the few methods its host calls, and the C vtables let every
// other slot stay empty (a call to one of them would fault the test).
#define CINTERFACE
#include "fake_browser.h"

#include <exdisp.h>
#include <ocidl.h>
#include <ole2.h>
#include <stddef.h>

namespace {

// Stands in for the system's browser control with one static object, gBrowser, whose interfaces
// are C structs pointing at the vtables filled in FillVtables. RegisterFakeBrowser must come
// first: it points gState at the test's FakeBrowser, and the calls below record there without a
// null check. The factory then hands out gBrowser, the host activates it through DoVerb, and
// Navigate starts the timer that makes the document available. The host fetches that document and
// loads its stream, which DocLoad copies into gState for the test to compare.
FakeBrowser* gState = nullptr;
// Zero means no registration is held, which lets RevokeFakeBrowser run in a test that never
// registered the fake.
DWORD gCookie = 0;

// Each interface is a struct of its own with its own vtable pointer, but both share the one count
// in documentRefs.
struct Document {
  IDispatch dispatch;
  IPersistStreamInit persist;
};

struct Browser {
  IWebBrowser2 web;
  IOleObject ole;
  IOleInPlaceObject inPlace;
  IPersistStreamInit persist;
  // Holds a counted reference while set; null before a site is given and after it is taken away.
  IOleClientSite* site;
  Document document;
};

Browser gBrowser;
IClassFactory gFactory;

void Log(const char* token) {
  gState->log += token;
  gState->log += ' ';
}

// The answer does not depend on the interface asked through, so IUnknown has the same address from
// each of them, as COM identity requires.
HRESULT BrowserQi(REFIID iid, void** out) {
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, IID_IWebBrowser2))
    *out = &gBrowser.web;
  else if (IsEqualIID(iid, IID_IOleObject))
    *out = &gBrowser.ole;
  else if (IsEqualIID(iid, IID_IOleInPlaceObject))
    *out = &gBrowser.inPlace;
  else if (IsEqualIID(iid, IID_IPersistStreamInit))
    *out = &gBrowser.persist;
  else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Reached only on a match: a refused interface must leave the count alone, as the caller gets
  // nothing to release.
  gState->objectRefs++;
  return S_OK;
}
ULONG BrowserRelease() {
  // The object is static, so nothing is deleted; the token marks the moment a real control would
  // go, and a later create counts up from 0 again.
  if (--gState->objectRefs == 0) Log("free");
  return ULONG(gState->objectRefs);
}

// The vtable slots differ in the type of their first parameter, so each interface needs its own
// instance. The pointer itself is ignored, there being just one object.
template <typename I>
HRESULT STDMETHODCALLTYPE Qi(I*, REFIID iid, void** out) { return BrowserQi(iid, out); }
template <typename I>
ULONG STDMETHODCALLTYPE AddRef(I*) { return ULONG(++gState->objectRefs); }
template <typename I>
ULONG STDMETHODCALLTYPE Release(I*) { return BrowserRelease(); }

// ---- The document ------------------------------------------------------------

HRESULT DocumentQi(REFIID iid, void** out) {
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch))
    *out = &gBrowser.document.dispatch;
  else if (IsEqualIID(iid, IID_IPersistStreamInit))
    *out = &gBrowser.document.persist;
  else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  gState->documentRefs++;
  return S_OK;
}
template <typename I>
HRESULT STDMETHODCALLTYPE DocQi(I*, REFIID iid, void** out) { return DocumentQi(iid, out); }
template <typename I>
ULONG STDMETHODCALLTYPE DocAddRef(I*) { return ULONG(++gState->documentRefs); }
template <typename I>
ULONG STDMETHODCALLTYPE DocRelease(I*) { return ULONG(--gState->documentRefs); }

HRESULT STDMETHODCALLTYPE DocInitNew(IPersistStreamInit*) {
  Log("docinit");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE DocLoad(IPersistStreamInit*, IStream* stream) {
  Log("load");
  std::string bytes;
  char chunk[256];
  // A stream may deliver less than asked, so reading goes on until a call fails or yields nothing:
  // 300 bytes can arrive as 256, 44 and 0.
  ULONG got = 0;
  while (SUCCEEDED(stream->lpVtbl->Read(stream, chunk, sizeof chunk, &got)) && got > 0) bytes.append(chunk, got);
  // Without a zero byte, find returns npos and substr keeps the whole text.
  gState->document = bytes.substr(0, bytes.find('\0'));
  // The refusal comes after the copy, so the text is on record even when failLoad is set.
  return gState->failLoad ? E_FAIL : S_OK;
}

// ---- The control -------------------------------------------------------------

void CALLBACK DocumentTimer(HWND, UINT, UINT_PTR id, DWORD) {
  // Windows timers repeat until killed, so this one is stopped at its first tick.
  KillTimer(nullptr, id);
  if (!gState->neverReady) gState->documentReady = true;
}

// The url must be a real BSTR, as its length is read from the four bytes before the text: 22 bytes
// for "about:blank" give 11 characters.
HRESULT STDMETHODCALLTYPE Navigate(IWebBrowser2*, BSTR url, VARIANT*, VARIANT*, VARIANT*, VARIANT*) {
  Log("navigate");
  // The length prefix of the BSTR, in bytes.
  gState->url.assign(url, reinterpret_cast<const UINT*>(url)[-1] / sizeof(WCHAR));
  // With no window the system picks the timer id and passes it to the callback. The callback runs
  // only when the host dispatches messages, so the document is never ready on return from here.
  SetTimer(nullptr, 0, 1, DocumentTimer);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE GetDocument(IWebBrowser2*, IDispatch** document) {
  if (!gState->documentReady) {
    *document = nullptr;
    return E_PENDING;
  }
  Log("document");
  *document = &gBrowser.document.dispatch;
  // The caller owns this reference and must release it for documentRefs to get back to 0.
  gState->documentRefs++;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE PutOffline(IWebBrowser2*, VARIANT_BOOL offline) {
  Log("offline");
  gState->offline = offline;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE SetClientSite(IOleObject*, IOleClientSite* site) {
  if (site != nullptr) {
    Log("site");
    site->lpVtbl->AddRef(site);
    gBrowser.site = site;
  } else {
    Log("nosite");
    // Release returns the count that remains, so 1 here means only the host's own reference is
    // left.
    if (gBrowser.site != nullptr) gState->siteRefsLeft = long(gBrowser.site->lpVtbl->Release(gBrowser.site));
    gBrowser.site = nullptr;
  }
  return S_OK;
}

// In-place activation asks the site for its window and its frame, as the
// system's control does.
HRESULT STDMETHODCALLTYPE DoVerb(IOleObject*, LONG verb, LPMSG, IOleClientSite* site, LONG, HWND window,
                                 LPCRECT) {
  // Just large enough for the longest LONG: "verb", the 11 characters of -2147483648 and the final
  // zero make 16.
  char token[16];
  wsprintfA(token, "verb%ld", verb);
  Log(token);
  gState->verbWindow = window;
  // Other verbs are only logged; the exchange with the site belongs to in-place activation, verb
  // -5.
  if (verb != OLEIVERB_INPLACEACTIVATE || site == nullptr) return S_OK;
  IOleInPlaceSite* inPlace = nullptr;
  if (FAILED(site->lpVtbl->QueryInterface(site, IID_IOleInPlaceSite, reinterpret_cast<void**>(&inPlace))))
    return E_FAIL;
  // A refusal does not end the exchange; it is kept and returned after the site's window and
  // rectangles are recorded.
  HRESULT result = inPlace->lpVtbl->CanInPlaceActivate(inPlace);
  inPlace->lpVtbl->GetWindow(inPlace, &gState->siteWindow);
  IOleInPlaceFrame* frame = nullptr;
  IOleInPlaceUIWindow* document = nullptr;
  OLEINPLACEFRAMEINFO info = {};
  inPlace->lpVtbl->GetWindowContext(inPlace, &frame, &document, &gState->contextPosition, &gState->contextClip,
                                    &info);
  if (frame != nullptr) frame->lpVtbl->Release(frame);
  inPlace->lpVtbl->OnInPlaceActivate(inPlace);
  // Balances the QueryInterface above; a reference kept here would raise siteRefsLeft by one.
  inPlace->lpVtbl->Release(inPlace);
  return result;
}
HRESULT STDMETHODCALLTYPE Close(IOleObject*, DWORD option) {
  Log(option == OLECLOSE_NOSAVE ? "close" : "close-save");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE InitNew(IPersistStreamInit*) {
  Log("init");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE SetObjectRects(IOleInPlaceObject*, LPCRECT position, LPCRECT) {
  Log("rects");
  gState->objectRects = *position;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE UiDeactivate(IOleInPlaceObject*) {
  Log("uideactivate");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE InPlaceDeactivate(IOleInPlaceObject*) {
  Log("deactivate");
  return S_OK;
}

// ---- The class factory -------------------------------------------------------

HRESULT STDMETHODCALLTYPE FactoryQi(IClassFactory* self, REFIID iid, void** out) {
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
    *out = self;
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}
// The factory is static and not counted; the fixed results merely tell callers that it is still
// alive.
ULONG STDMETHODCALLTYPE FactoryAddRef(IClassFactory*) { return 2; }
ULONG STDMETHODCALLTYPE FactoryRelease(IClassFactory*) { return 1; }
HRESULT STDMETHODCALLTYPE CreateInstance(IClassFactory*, IUnknown* outer, REFIID iid, void** out) {
  *out = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  Log("create");
  // The query takes the creator's first reference. A second create would return the same object
  // and add to the same count.
  return BrowserQi(iid, out);
}
HRESULT STDMETHODCALLTYPE LockServer(IClassFactory*, BOOL) { return S_OK; }

IWebBrowser2Vtbl gWebVtbl;
IOleObjectVtbl gOleVtbl;
IOleInPlaceObjectVtbl gInPlaceVtbl;
IPersistStreamInitVtbl gPersistVtbl;
IDispatchVtbl gDocDispatchVtbl;
IPersistStreamInitVtbl gDocPersistVtbl;
IClassFactoryVtbl gFactoryVtbl;

// Runs at each registration. Clearing each table first leaves the unlisted slots null, so a method
// the host newly calls must be added here.
void FillVtables() {
  gWebVtbl = {};
  gWebVtbl.QueryInterface = Qi<IWebBrowser2>;
  gWebVtbl.AddRef = AddRef<IWebBrowser2>;
  gWebVtbl.Release = Release<IWebBrowser2>;
  gWebVtbl.Navigate = Navigate;
  gWebVtbl.get_Document = GetDocument;
  gWebVtbl.put_Offline = PutOffline;
  gOleVtbl = {};
  gOleVtbl.QueryInterface = Qi<IOleObject>;
  gOleVtbl.AddRef = AddRef<IOleObject>;
  gOleVtbl.Release = Release<IOleObject>;
  gOleVtbl.SetClientSite = SetClientSite;
  gOleVtbl.DoVerb = DoVerb;
  gOleVtbl.Close = Close;
  gInPlaceVtbl = {};
  gInPlaceVtbl.QueryInterface = Qi<IOleInPlaceObject>;
  gInPlaceVtbl.AddRef = AddRef<IOleInPlaceObject>;
  gInPlaceVtbl.Release = Release<IOleInPlaceObject>;
  gInPlaceVtbl.SetObjectRects = SetObjectRects;
  gInPlaceVtbl.UIDeactivate = UiDeactivate;
  gInPlaceVtbl.InPlaceDeactivate = InPlaceDeactivate;
  gPersistVtbl = {};
  gPersistVtbl.QueryInterface = Qi<IPersistStreamInit>;
  gPersistVtbl.AddRef = AddRef<IPersistStreamInit>;
  gPersistVtbl.Release = Release<IPersistStreamInit>;
  gPersistVtbl.InitNew = InitNew;
  gDocDispatchVtbl = {};
  gDocDispatchVtbl.QueryInterface = DocQi<IDispatch>;
  gDocDispatchVtbl.AddRef = DocAddRef<IDispatch>;
  gDocDispatchVtbl.Release = DocRelease<IDispatch>;
  gDocPersistVtbl = {};
  gDocPersistVtbl.QueryInterface = DocQi<IPersistStreamInit>;
  gDocPersistVtbl.AddRef = DocAddRef<IPersistStreamInit>;
  gDocPersistVtbl.Release = DocRelease<IPersistStreamInit>;
  gDocPersistVtbl.InitNew = DocInitNew;
  // Only the document's table has Load; the control's own IPersistStreamInit offers just InitNew.
  gDocPersistVtbl.Load = DocLoad;
  gFactoryVtbl = {};
  gFactoryVtbl.QueryInterface = FactoryQi;
  gFactoryVtbl.AddRef = FactoryAddRef;
  gFactoryVtbl.Release = FactoryRelease;
  gFactoryVtbl.CreateInstance = CreateInstance;
  gFactoryVtbl.LockServer = LockServer;
  gBrowser.web.lpVtbl = &gWebVtbl;
  gBrowser.ole.lpVtbl = &gOleVtbl;
  gBrowser.inPlace.lpVtbl = &gInPlaceVtbl;
  gBrowser.persist.lpVtbl = &gPersistVtbl;
  gBrowser.document.dispatch.lpVtbl = &gDocDispatchVtbl;
  gBrowser.document.persist.lpVtbl = &gDocPersistVtbl;
  // Keeps a site pointer from an earlier test from being released in this one.
  gBrowser.site = nullptr;
  gFactory.lpVtbl = &gFactoryVtbl;
}

}  // namespace

bool RegisterFakeBrowser(FakeBrowser* state) {
  // The pointer is borrowed: the FakeBrowser must outlive the registration and the host's
  // references to the control.
  gState = state;
  FillVtables();
  CLSID clsid;
  if (FAILED(CLSIDFromProgID(L"Shell.Explorer", &clsid))) return false;
  // COM looks among the class objects registered in the apartment before it loads a server from
  // the registry, so the host's ordinary creation call reaches gFactory. REGCLS_MULTIPLEUSE lets
  // one registration serve repeated creations.
  return SUCCEEDED(CoRegisterClassObject(clsid, reinterpret_cast<IUnknown*>(&gFactory), CLSCTX_INPROC_SERVER,
                                         REGCLS_MULTIPLEUSE, &gCookie));
}

// The host must have released the control by now, since a later Release or logged call would go
// through the null gState.
void RevokeFakeBrowser() {
  if (gCookie != 0) CoRevokeClassObject(gCookie);
  gCookie = 0;
  gState = nullptr;
}
