// The start dialog and the license dialog of the module, and the window side
// of the run flow (the dialog operations, the message pump, the progress bar).
#pragma once

#include <windows.h>

#include "ui/win32/html_view.h"

extern HtmlView gTextView;
extern HtmlView gLicenseView;
// Frees what process start loaded (rich edit libraries, shell allocator);
// run with the dialog's own resources at the end of the process.
extern void (*gReleaseProcessResources)();

// Fills the run flow's dialog operations and the extraction's window hooks.
void InstallStartDialogOps();
INT_PTR CALLBACK StartDialogProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
