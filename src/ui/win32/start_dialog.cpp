#include "ui/win32/start_dialog.h"

#include <commctrl.h>
#include <richedit.h>
#include <shlobj.h>

#include "driver/dialog_ops.h"
#include "driver/run_flow.h"
#include "driver/sfx_state.h"
#include "platform/disk_file.h"
#include "platform/text.h"
#include "resource.h"
#include "ui/log_batch.h"
#include "ui/text_table.h"
#include "ui/user_interface.h"
#include "ui/win32/localize.h"

static_assert(kIdOk == IDOK && kIdCancel == IDCANCEL, "the start dialog's buttons are the system's");

HtmlView gTextView;
HtmlView gLicenseView;
void (*gReleaseProcessResources)() = nullptr;

namespace {

HWND Wnd(WindowHandle w) { return static_cast<HWND>(w); }
HINSTANCE Instance() { return GetModuleHandleA(nullptr); }
void FlushPendingLog();
void ForgetKeptLog(HWND w);

// ---- Window operations the run flow asks for -------------------------------

void OpSetItemText(WindowHandle w, int id, const char* text) {
  FlushPendingLog();
  SetDlgItemTextA(Wnd(w), id, text);
}
void OpGetItemText(WindowHandle w, int id, char* text, int size) {
  text[0] = 0;
  GetDlgItemTextA(Wnd(w), id, text, size);
}
void OpSetCaption(WindowHandle w, const char* text) { SetWindowTextA(Wnd(w), text); }
void OpEnableItem(WindowHandle w, int id, bool enable) {
  FlushPendingLog();
  EnableWindow(GetDlgItem(Wnd(w), id), enable);
}
void OpFocusItem(WindowHandle w, int id) { SetFocus(GetDlgItem(Wnd(w), id)); }
void OpShowItem(WindowHandle w, int id, bool show) {
  FlushPendingLog();
  ShowWindow(GetDlgItem(Wnd(w), id), show ? SW_SHOW : SW_HIDE);
}

void OpClearTextWindow(WindowHandle w) {
  ForgetKeptLog(Wnd(w));
  HWND text = GetDlgItem(Wnd(w), IDC_TEXTWINDOW);
  SendMessageA(text, EM_SETSEL, 0, -1);
  SendMessageA(text, EM_REPLACESEL, FALSE, LPARAM(""));
}

// ---- The log ---------------------------------------------------------------
//
// Lines are collected in a LogBatch and appended together, with drawing off:
// when a line arrives after the batch interval, by a timer while messages are
// pumped, and before any other operation on the dialog, so that what the user
// sees and what other windows read is always the whole log.
//
// While the dialog is hidden (a silent run) nobody sees its log: the runs are
// kept in memory and reach the window when it is shown. The rich edit control
// of Wine spends a text measurement and some 10 KB per line, which made the
// log of a silent installation of thousands of files most of its time and
// nearly all of its memory.

const UINT_PTR kLogTimer = 0x7A51;

LogBatch gLog;
HWND gLogWindow = nullptr;
bool gLogTimerSet = false;
// The runs not yet shown: each a flag byte ('E' error, 'N' ordinary), the
// text and a zero.
ByteBuffer gKeptRuns;

// Appends a run at the end in the ordinary or the error format (bold, dark
// red); an error text is followed by its line end in the ordinary format.
void AppendRun(void* context, bool isError, const char* run) {
  HWND text = static_cast<HWND>(context);
  SendMessageA(text, EM_SETSEL, 100000000, 100000000);
  CHARFORMATA cf;
  MemFill(&cf, 0, sizeof cf);
  cf.cbSize = 60;
  SendMessageA(text, EM_GETCHARFORMAT, SCF_DEFAULT, LPARAM(&cf));
  cf.dwMask = CFM_BOLD;
  if (isError) {
    cf.dwEffects &= ~CFE_AUTOCOLOR;
    cf.dwEffects |= CFE_BOLD;
    cf.crTextColor = RGB(160, 0, 0);
    cf.dwMask |= CFM_COLOR;
  }
  SendMessageA(text, EM_SETCHARFORMAT, SCF_SELECTION, LPARAM(&cf));
  SendMessageA(text, EM_REPLACESEL, FALSE, LPARAM(run));
  if (isError) {
    SendMessageA(text, EM_SETSEL, 100000000, 100000000);
    cf.dwEffects |= CFE_AUTOCOLOR;
    cf.dwEffects &= ~CFE_BOLD;
    SendMessageA(text, EM_SETCHARFORMAT, SCF_SELECTION, LPARAM(&cf));
    SendMessageA(text, EM_REPLACESEL, FALSE, LPARAM("\r\n"));
  }
}

// A cleared text window loses the runs it has not shown yet too.
void ForgetKeptLog(HWND w) {
  if (w == gLogWindow) gKeptRuns.Reset();
}

// Without the memory to keep it the run goes to the window at once.
void KeepRun(void* context, bool isError, const char* run) {
  u32 length = u32(StrLen(run));
  u32 at = gKeptRuns.size;
  if (!gKeptRuns.Grow(length + 2)) {
    AppendRun(context, isError, run);
    return;
  }
  gKeptRuns.data[at] = isError ? 'E' : 'N';
  MemCopy(gKeptRuns.data + at + 1, run, length + 1);
}

// shown: the dialog is about to be shown (it is not visible yet).
void FlushLog(bool shown = false) {
  if (gLogTimerSet) {
    KillTimer(gLogWindow, kLogTimer);
    gLogTimerSet = false;
  }
  HWND text = gLogWindow != nullptr ? GetDlgItem(gLogWindow, IDC_TEXTWINDOW) : nullptr;
  if (text == nullptr) {
    gLog.Drain([](void*, bool, const char*) {}, nullptr, GetTickCount());
    return;
  }
  if (!shown && !IsWindowVisible(gLogWindow)) {
    gLog.Drain(KeepRun, text, GetTickCount());
    return;
  }
  SendMessageA(text, WM_SETREDRAW, FALSE, 0);
  for (u32 at = 0; at < gKeptRuns.size;) {
    const char* run = reinterpret_cast<const char*>(gKeptRuns.data + at + 1);
    AppendRun(text, gKeptRuns.data[at] == 'E', run);
    at += u32(StrLen(run)) + 2;
  }
  gKeptRuns.Reset();
  gLog.Drain(AppendRun, text, GetTickCount());
  SendMessageA(text, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(text, nullptr, TRUE);
  SendMessageA(text, EM_SETSEL, 100000000, 100000000);
  SendMessageA(text, EM_SCROLLCARET, 0, 0);
}

// Operations that change what the dialog shows, or hand it to another
// window, first show the lines still pending.
void FlushPendingLog() {
  if (gLog.Pending() || (gKeptRuns.size > 0 && IsWindowVisible(gLogWindow))) FlushLog();
}

void OpAppendLogText(WindowHandle w, bool isError, const char* line) {
  if (gLog.Pending() && (gLogWindow != Wnd(w) || !gLog.Fits(line))) FlushLog();
  gLogWindow = Wnd(w);
  if (gLog.Add(isError, line, GetTickCount())) {
    FlushLog();
  } else if (!gLogTimerSet) {
    gLogTimerSet = SetTimer(gLogWindow, kLogTimer, LogBatch::kInterval, nullptr) != 0;
  }
}

void OpAddDestination(WindowHandle w, const char* path) {
  SendDlgItemMessageA(Wnd(w), IDC_DESTINATION, CB_ADDSTRING, 0, LPARAM(path));
}
void OpShowWindow(WindowHandle w, bool show) { ShowWindow(Wnd(w), show ? SW_SHOWNORMAL : SW_HIDE); }
bool OpIsWindowVisible(WindowHandle w) { return IsWindowVisible(Wnd(w)) != 0; }
HWND gEndedDialog = nullptr;
void OpEndDialog(WindowHandle w, int result) {
  FlushPendingLog();
  gEndedDialog = Wnd(w);
  EndDialog(Wnd(w), result);
}
void OpSendCommand(WindowHandle w, int id) { SendMessageA(Wnd(w), WM_COMMAND, WPARAM(id), 0); }
void OpPostCommand(WindowHandle w, int id) { PostMessageA(Wnd(w), WM_COMMAND, WPARAM(id), 0); }
int OpMessageBox(WindowHandle owner, const char* text, const char* caption, u32 style) {
  FlushPendingLog();
  return MessageBoxA(Wnd(owner), text, caption, style);
}

// ---- The side bitmap ---------------------------------------------------------

HBITMAP gScaledSide = nullptr;

// The side bitmap at the size the dialog has on this display: it is drawn for
// 96 DPI, and above that a smooth stretch by the system's DPI keeps it in step
// with the dialog, which grows with its font. Made once, shared by the start
// and the license dialog.
HBITMAP SideBitmapForDisplay() {
  HBITMAP original = static_cast<HBITMAP>(gSfx.sideBitmap);
  if (gScaledSide != nullptr) return gScaledSide;
  HDC screen = GetDC(nullptr);
  int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  BITMAP bm;
  if (dpi > 96 && GetObjectA(original, sizeof bm, &bm) != 0) {
    int width = MulDiv(bm.bmWidth, dpi, 96);
    int height = MulDiv(bm.bmHeight, dpi, 96);
    HDC from = CreateCompatibleDC(screen);
    HDC to = CreateCompatibleDC(screen);
    // Where the bitmap cannot be made, the original is shown as it is.
    gScaledSide = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ oldFrom = SelectObject(from, original);
    HGDIOBJ oldTo = SelectObject(to, gScaledSide);
    SetStretchBltMode(to, HALFTONE);
    SetBrushOrgEx(to, 0, 0, nullptr);
    StretchBlt(to, 0, 0, width, height, from, 0, 0, bm.bmWidth, bm.bmHeight, SRCCOPY);
    SelectObject(from, oldFrom);
    SelectObject(to, oldTo);
    DeleteDC(from);
    DeleteDC(to);
  }
  ReleaseDC(nullptr, screen);
  return gScaledSide != nullptr ? gScaledSide : original;
}

INT_PTR CALLBACK LicenseDialogProc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  LocalizeHook(dlg, msg, "LICENSEDLG");
  if (msg == WM_INITDIALOG) {
    if (gSfx.sideBitmap != nullptr)
      SendDlgItemMessageA(dlg, IDC_LICENSEPICTURE, STM_SETIMAGE, IMAGE_BITMAP, LPARAM(SideBitmapForDisplay()));
    HWND text = GetDlgItem(dlg, IDC_LICENSETEXT);
    SendMessageA(text, EM_EXLIMITTEXT, 0, 65536);
    SendMessageA(text, EM_SETBKGNDCOLOR, 0, GetSysColor(COLOR_BTNFACE));
    if (InitLicenseDialog(dlg)) {
      ShowHtml(gLicenseView, Instance(), text, gSfx.licenseText);
      FreeLicenseText();
      // The text opens at its top with nothing selected (the dialog manager
      // would select all of the first control's text and scroll to its end),
      // and the focus is on Accept.
      if (IsWindowVisible(text)) {
        SendMessageA(text, EM_SETSEL, 0, 0);
        SendMessageA(text, WM_VSCROLL, SB_TOP, 0);
      }
      SetFocus(GetDlgItem(dlg, IDOK));
      return FALSE;
    }
    EndDialog(dlg, 1);
    return TRUE;
  }
  if (msg == WM_COMMAND) {
    if (LOWORD(wp) == IDOK) {
      EndDialog(dlg, 1);
      return TRUE;
    }
    if (LOWORD(wp) == IDCANCEL) {
      EndDialog(dlg, 0);
      return TRUE;
    }
  }
  return FALSE;
}

int OpRunLicenseDialog(WindowHandle owner) {
  FlushPendingLog();
  return int(DialogBoxParamA(Instance(), "LICENSEDLG", Wnd(owner), LicenseDialogProc, 0));
}

void OpShowIntroText(WindowHandle w, const char* html) {
  ShowHtml(gTextView, Instance(), GetDlgItem(Wnd(w), IDC_TEXTWINDOW), html);
}
void OpCloseIntroText() { CloseView(gTextView); }
void OpReleaseResources() {
  FlushPendingLog();
  if (gScaledSide != nullptr) {
    DeleteObject(gScaledSide);
    gScaledSide = nullptr;
  }
  DestroyView(gTextView);
  DestroyView(gLicenseView);
  if (gReleaseProcessResources != nullptr) gReleaseProcessResources();
}

// ---- Extraction hooks --------------------------------------------------------

// The extraction pumps at every block it moves, thousands of times a second,
// and each look at the queue is a request to the window system (under Wine a
// round trip to its server: most of an installation's time). After a look
// that found nothing the queue is looked at again only when the tick count
// has moved on by kQuietInterval ms; a message found is dispatched and the
// next step looks again at once, so a burst is still taken one per step.
constexpr DWORD kQuietInterval = 8;

void PumpMessage() {
  static bool quiet = false;
  static DWORD quietSince = 0;
  DWORD now = GetTickCount();
  if (quiet && now - quietSince < kQuietInterval) return;
  MSG m;
  quiet = PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE) == 0;
  quietSince = now;
  if (!quiet) {
    GetMessageA(&m, nullptr, 0, 0);
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
}

// The bar is set only when its position changes: the progress arrives at every
// block read, and finding the control is a request to the window system.
// (The run has one start dialog; the bar starts at 0.)
void SetProgressBar(int percent) {
  static int shownPercent = 0;
  if (gSfx.mainWindow == nullptr || percent == shownPercent) return;
  shownPercent = percent;
  SendDlgItemMessageA(Wnd(gSfx.mainWindow), IDC_PROGRESS, PBM_SETPOS, WPARAM(percent), 0);
}

// ---- The start dialog ----------------------------------------------------------

void ReplaceTextBox(HWND dlg) {
  // Swaps the template's text control for a RichEdit window with the same place and id, so code
  // that looks up IDC_TEXTWINDOW need not know. If the window cannot be created, the old control
  // gets its id back and stays in use.
  HWND old = GetDlgItem(dlg, IDC_TEXTWINDOW);
  RECT r;
  GetWindowRect(old, &r);
  // GetWindowRect gives screen coordinates while a child is placed in client coordinates; the RECT
  // is converted as two points.
  MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&r), 2);
  SetWindowLongPtrA(old, GWLP_ID, 0);  // the id passes to the new window
  HWND rich = CreateWindowExA(0, "RichEdit", "", 0x50A10844, r.left, r.top, r.right - r.left + 1,
                              r.bottom - r.top + 1, dlg, HMENU(INT_PTR(IDC_TEXTWINDOW)), Instance(), nullptr);
  if (rich == nullptr) {
    SetWindowLongPtrA(old, GWLP_ID, IDC_TEXTWINDOW);
    return;
  }
  // Takes the old control's place in the Z order, which is also the tab order, so it has to happen
  // before the old one is destroyed.
  SetWindowPos(rich, old, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
  DestroyWindow(old);
  // The dialog gives its font to the controls of its template; a window created later has to be
  // given it by hand.
  HFONT font = reinterpret_cast<HFONT>(SendMessageA(dlg, WM_GETFONT, 0, 0));
  if (font != nullptr) SendMessageA(rich, WM_SETFONT, WPARAM(font), 0);
  SendMessageA(rich, EM_EXLIMITTEXT, 0, 0x400000);
}

typedef HRESULT(WINAPI* AutoCompleteFn)(HWND, DWORD);

void EnableAutoComplete(HWND box) {
  // The function is looked up at run time, so the program also starts where shlwapi lacks it. A
  // successful lookup is kept in the static pointer; any failure just leaves the box without
  // completion.
  if (NtMajorVersion() < 5) return;
  static AutoCompleteFn autoComplete = nullptr;
  if (autoComplete == nullptr) {
    HMODULE shlwapi = GetModuleHandleA("shlwapi.dll");
    if (shlwapi == nullptr) return;
    autoComplete = reinterpret_cast<AutoCompleteFn>(reinterpret_cast<void*>(GetProcAddress(shlwapi, "SHAutoComplete")));
    if (autoComplete == nullptr) return;
  }
  char cls[80];
  GetClassNameA(box, cls, sizeof cls);
  HWND edit = box;
  // A combo box is not an edit control itself but has one as a child, and completion has to attach
  // to that.
  if (lstrcmpiA(cls, "EDIT") != 0) edit = FindWindowExA(box, nullptr, "EDIT", nullptr);
  if (edit != nullptr) autoComplete(edit, 0x10);
}

// path needs room for MAX_PATH characters. False means the user cancelled or chose something
// without a file system path, and path is then not to be used.
bool BrowseForFolder(HWND owner, const char* title, char* path) {
  IMalloc* alloc = nullptr;
  if (FAILED(SHGetMalloc(&alloc))) return false;
  char display[260];
  BROWSEINFOA bi = {};
  bi.hwndOwner = owner;
  bi.pszDisplayName = display;
  bi.lpszTitle = title;
  bi.ulFlags = 0x41;
  LPITEMIDLIST list = SHBrowseForFolderA(&bi);
  bool ok = false;
  if (list != nullptr) {
    ok = SHGetPathFromIDListA(list, path) != 0;
    // The shell hands ownership of the list to the caller, so it is freed through the shell's
    // allocator even if no path came out of it.
    alloc->Free(list);
  }
  alloc->Release();
  return ok;
}

}  // namespace

INT_PTR CALLBACK StartDialogProc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  LocalizeHook(dlg, msg, "STARTDLG");
  switch (msg) {
    case WM_INITDIALOG: {
      gSfx.mainWindow = gSfx.errorOwner = dlg;
      if (gSfx.icon != nullptr) SendMessageA(dlg, WM_SETICON, 1, LPARAM(gSfx.icon));
      if (gSfx.sideBitmap != nullptr)
        SendDlgItemMessageA(dlg, IDC_SIDEPICTURE, STM_SETIMAGE, IMAGE_BITMAP, LPARAM(SideBitmapForDisplay()));
      ReplaceTextBox(dlg);
      EnableAutoComplete(GetDlgItem(dlg, IDC_DESTINATION));
      InitStartDialog(dlg);
      // Ended before it was ever shown (a silent run that is done already):
      // Wine's dialog manager still shows such a dialog once on its way out,
      // a flash on the screen and, without a window manager, a 2 s wait for
      // the hide. Off the screen it is never mapped; Windows never shows it.
      if (gEndedDialog == dlg && !IsWindowVisible(dlg))
        SetWindowPos(dlg, nullptr, -32000, -32000, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      return TRUE;
    }
    case WM_TIMER:
      if (wp != kLogTimer) return FALSE;
      FlushPendingLog();
      return TRUE;
    case WM_SHOWWINDOW:
      // (An ended dialog is never seen: see WM_INITDIALOG.)
      if (wp != 0 && dlg == gLogWindow && dlg != gEndedDialog && (gLog.Pending() || gKeptRuns.size > 0))
        FlushLog(true);
      return FALSE;
    case WM_ENTERIDLE:
      // A prompt or message box over the dialog waits for the user: the log
      // behind it shows every line so far.
      FlushPendingLog();
      return FALSE;
    case WM_COMMAND:
      switch (LOWORD(wp)) {
        case IDOK:
          RunInstall(dlg);
          return TRUE;
        case IDCANCEL:
          RequestCancel(dlg);
          return TRUE;
        case IDC_BROWSE: {
          char path[kNameSize];
          if (BrowseForFolder(dlg, LoadText(kTextSelectFolder), path)) SetDlgItemTextA(dlg, IDC_DESTINATION, path);
          return TRUE;
        }
      }
      return FALSE;
  }
  return FALSE;
}

void InstallStartDialogOps() {
  gDialog.setItemText = OpSetItemText;
  gDialog.getItemText = OpGetItemText;
  gDialog.setCaption = OpSetCaption;
  gDialog.enableItem = OpEnableItem;
  gDialog.focusItem = OpFocusItem;
  gDialog.showItem = OpShowItem;
  gDialog.clearTextWindow = OpClearTextWindow;
  gDialog.appendLogText = OpAppendLogText;
  gDialog.addDestination = OpAddDestination;
  gDialog.showWindow = OpShowWindow;
  gDialog.isWindowVisible = OpIsWindowVisible;
  gDialog.endDialog = OpEndDialog;
  gDialog.sendCommand = OpSendCommand;
  gDialog.postCommand = OpPostCommand;
  gDialog.messageBox = OpMessageBox;
  gDialog.runLicenseDialog = OpRunLicenseDialog;
  gDialog.showIntroText = OpShowIntroText;
  gDialog.closeIntroText = OpCloseIntroText;
  gDialog.releaseResources = OpReleaseResources;
  gUi.pumpOneMessage = PumpMessage;
  gUi.setProgress = SetProgressBar;
}
