/*
 * Gives an embedded browser control the OLE site, in-place site and frame it asks its container
 * for, all in one object. Calls that place the control get real answers built from hostWindow;
 * menu, border and automation requests are declined or accepted without effect. The object lives
 * by its reference count: QueryInterface, AddRef and GetWindowContext raise it, and the Release
 * that brings it to zero destroys it. The count is a plain integer without interlocking, so calls
 * belong on one thread.
 */
#include "ui/win32/browser_site.h"

#include "platform/memory.h"

BrowserSite::BrowserSite(HWND host) : refCount(1), hostWindow(host), browserObject(nullptr), rect() {}

void* BrowserSite::operator new(size_t size) noexcept { return MemAlloc(size); }
void BrowserSite::operator delete(void* p) noexcept { MemFree(p); }

// Each interface has its own base subobject, so the cast chooses the pointer the caller must get.
// IUnknown has to give the same pointer on every query, since COM compares objects by it; here
// that is the IOleClientSite one.
STDMETHODIMP BrowserSite::QueryInterface(REFIID iid, void** out) {
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleClientSite))
    *out = static_cast<IOleClientSite*>(this);
  else if (IsEqualIID(iid, IID_IOleInPlaceSite))
    *out = static_cast<IOleInPlaceSite*>(this);
  else if (IsEqualIID(iid, IID_IOleInPlaceFrame))
    *out = static_cast<IOleInPlaceFrame*>(this);
  else if (IsEqualIID(iid, IID_IDispatch))
    *out = static_cast<IDispatch*>(this);
  else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The caller owns the reference behind the returned pointer; the failing branch above returns
  // without counting.
  refCount++;
  return S_OK;
}

STDMETHODIMP_(ULONG) BrowserSite::AddRef() { return ++refCount; }

STDMETHODIMP_(ULONG) BrowserSite::Release() {
  // The count is kept in a local because the object no longer exists after delete this.
  ULONG count = --refCount;
  if (count == 0) {
    // A site whose control was already taken out has a null browserObject, which avoids releasing
    // the control twice.
    if (browserObject != nullptr) browserObject->Release();
    delete this;
  }
  return count;
}

STDMETHODIMP BrowserSite::SaveObject() { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::GetMoniker(DWORD, DWORD, IMoniker**) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::GetContainer(IOleContainer** container) {
  *container = nullptr;
  return E_NOINTERFACE;
}
STDMETHODIMP BrowserSite::ShowObject() { return S_OK; }
STDMETHODIMP BrowserSite::OnShowWindow(BOOL) { return S_OK; }
STDMETHODIMP BrowserSite::RequestNewObjectLayout() { return E_NOTIMPL; }

STDMETHODIMP BrowserSite::GetWindow(HWND* window) {
  if (!IsWindow(hostWindow)) {
    *window = nullptr;
    return S_FALSE;
  }
  *window = hostWindow;
  return S_OK;
}
STDMETHODIMP BrowserSite::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }

STDMETHODIMP BrowserSite::CanInPlaceActivate() { return S_OK; }
STDMETHODIMP BrowserSite::OnInPlaceActivate() { return S_OK; }
STDMETHODIMP BrowserSite::OnUIActivate() { return S_OK; }

// Tells the control where to draw: the whole client area of the host, with position and clip the
// same. The null document window means that the frame is also the document window, and no
// accelerators are offered.
STDMETHODIMP BrowserSite::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                           RECT* position, RECT* clip, OLEINPLACEFRAMEINFO* frameInfo) {
  *frame = this;
  // The frame pointer goes out as a new reference, which the control releases.
  AddRef();
  *document = nullptr;
  GetClientRect(hostWindow, position);
  *clip = *position;
  frameInfo->cb = sizeof(OLEINPLACEFRAMEINFO);
  frameInfo->fMDIApp = FALSE;
  frameInfo->hwndFrame = hostWindow;
  frameInfo->haccel = nullptr;
  frameInfo->cAccelEntries = 0;
  return S_OK;
}

STDMETHODIMP BrowserSite::Scroll(SIZE) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::OnUIDeactivate(BOOL) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::OnInPlaceDeactivate() { return S_OK; }
STDMETHODIMP BrowserSite::DiscardUndoState() { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::DeactivateAndUndo() { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::OnPosRectChange(const RECT*) { return S_OK; }

STDMETHODIMP BrowserSite::GetBorder(RECT*) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::RequestBorderSpace(LPCBORDERWIDTHS) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::SetBorderSpace(LPCBORDERWIDTHS) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::InsertMenus(HMENU, OLEMENUGROUPWIDTHS*) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::SetMenu(HMENU, HOLEMENU, HWND) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::RemoveMenus(HMENU) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::SetStatusText(LPCOLESTR) { return S_OK; }
STDMETHODIMP BrowserSite::EnableModeless(BOOL) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::TranslateAccelerator(MSG*, WORD) { return S_OK; }

STDMETHODIMP BrowserSite::GetTypeInfoCount(UINT*) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID* ids) {
  *ids = DISPID_UNKNOWN;
  return DISP_E_UNKNOWNNAME;
}
STDMETHODIMP BrowserSite::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
  return DISP_E_MEMBERNOTFOUND;
}
