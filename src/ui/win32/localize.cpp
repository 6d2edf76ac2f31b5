/*
 * Translates a dialog and its controls in place and resizes them by the catalog's percentages.
 * LocalizeHook picks the step by message; LocalizeDialog does the work once the controls exist.
 */
#include "ui/win32/localize.h"

#include "ui/text_catalog.h"

void LocalizeHook(HWND window, UINT message, const char* dialogName) {
  if (message == WM_SETFONT) {
    // The style has to be set before the controls are created, because child windows inherit the
    // mirrored layout at creation.
    if (gCatalog.rightToLeft)
      SetWindowLongA(window, GWL_EXSTYLE, GetWindowLongA(window, GWL_EXSTYLE) | 0x400000 /* WS_EX_LAYOUTRTL */);
  } else if (message == WM_INITDIALOG) {
    LocalizeDialog(window, dialogName);
  }
}

void LocalizeDialog(HWND window, const char* dialogName) {
  int sx, sy;
  DialogScale(dialogName, &sx, &sy);
  bool scaled = sx != 100 || sy != 100;
  RECT wr, cr;
  GetWindowRect(window, &wr);
  GetClientRect(window, &cr);
  int frameW = (wr.right - wr.left + 1) - cr.right;
  int frameH = (wr.bottom - wr.top + 1) - cr.bottom;
  if (scaled) {
    // Only the client area is scaled, the frame is added unscaled: a client width of 300 at 120
    // gives 360 + frameW. The corner stays put, so wr remains valid as the origin for the controls
    // below.
    SetWindowPos(window, nullptr, 0, 0, cr.right * sx / 100 + frameW, cr.bottom * sy / 100 + frameH,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOOWNERZORDER);
  }
  char text[1024];
  GetWindowTextA(window, text, sizeof text);
  Translate(text, sizeof text, text, dialogName, '$');
  SetWindowTextA(window, text);
  frameH -= GetSystemMetrics(SM_CYDLGFRAME);

  HWND first = GetWindow(window, GW_CHILD);
  HWND child = first;
  // The limit of 512 ends the walk even if the sibling chain does not.
  for (int count = 0; child != nullptr && count < 512; count++) {
    GetWindowTextA(child, text, sizeof text);
    if (text[0] != 0) {
      Translate(text, sizeof text, text, dialogName, '$');
      SetWindowTextA(child, text);
    }
    if (scaled) {
      RECT r;
      GetWindowRect(child, &r);
      int x = ((r.left - wr.left) - frameW / 2) * sx / 100;
      int y = ((r.top - wr.top) - frameH) * sy / 100;
      int w = (r.right - r.left + 1) * sx / 100;
      int h = (r.bottom - r.top + 1) * sy / 100;
      SetWindowPos(child, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOOWNERZORDER);
    }
    child = GetWindow(child, GW_HWNDNEXT);
    if (child == first) break;
  }
}
