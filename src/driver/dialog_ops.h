// What the run flow asks of the start dialog, the license dialog and message
// boxes: control texts, enabling and showing controls and the window, ending
// the dialog, pressing Install by program, the destination list, the text
// window with the intro text and the log.
//
// One global record of function pointers (gDialog). The module's dialog code
// fills it with the window calls; tests install recording fakes. Every entry
// may be null: a null operation does nothing, a null getter gives an empty
// text or false, a null message box answers 0 (no button), and without a
// license dialog a License text counts as declined (it cannot be shown).
#pragma once

#include "platform/base.h"
#include "ui/resources/resource.h"

// A window handle (HWND) of the dialogs; null for none.
typedef void* WindowHandle;

// Controls of the start dialog: the numbers of the resource script.
enum StartDialogControl {
  kIdOk = 1,  // IDOK: Install, later Close
  kIdCancel = 2,  // IDCANCEL
  kIdDestination = IDC_DESTINATION,  // the destination combo box
  kIdBrowse = IDC_BROWSE,
  kIdTextWindow = IDC_TEXTWINDOW,  // intro text, then the log
  kIdProgress = IDC_PROGRESS,
};

// Message box styles and answers (the system's values).
constexpr u32 kBoxOk = 0x0;
constexpr u32 kBoxRetryCancel = 0x5;
constexpr u32 kBoxYesNo = 0x4;
constexpr u32 kBoxIconQuestion = 0x20;
constexpr u32 kBoxIconExclamation = 0x30;  // also the warning icon
constexpr int kAnswerRetry = 4;
constexpr int kAnswerYes = 6;

struct DialogOps {
  void (*setItemText)(WindowHandle window, int id, const char* text);
  // At most size bytes, terminator included.
  void (*getItemText)(WindowHandle window, int id, char* text, int size);
  // The window's caption.
  void (*setCaption)(WindowHandle window, const char* text);
  void (*enableItem)(WindowHandle window, int id, bool enable);
  void (*focusItem)(WindowHandle window, int id);
  void (*showItem)(WindowHandle window, int id, bool show);
  // Selects everything in the text window and replaces it by an empty text.
  void (*clearTextWindow)(WindowHandle window);
  // One log line at the end of the text window: error lines bold dark red,
  // every line followed by CR LF in the normal look.
  void (*appendLogText)(WindowHandle window, bool isError, const char* text);
  // Adds a folder to the destination box's list.
  void (*addDestination)(WindowHandle window, const char* path);
  // Shows (normally) or hides the window.
  void (*showWindow)(WindowHandle window, bool show);
  bool (*isWindowVisible)(WindowHandle window);
  void (*endDialog)(WindowHandle window, int result);
  // WM_COMMAND with the control id: sent (handled before the call returns) or
  // posted (handled by the message loop later).
  void (*sendCommand)(WindowHandle window, int id);
  void (*postCommand)(WindowHandle window, int id);
  // The answer is the system's button id.
  int (*messageBox)(WindowHandle owner, const char* text, const char* caption, u32 style);
  // The license dialog, modal to owner; 1 accepted, 0 declined. Its
  // initialisation calls InitLicenseDialog (run_flow.h).
  int (*runLicenseDialog)(WindowHandle owner);
  // Shows HTML in the start dialog's text view over the text window.
  void (*showIntroText)(WindowHandle window, const char* html);
  // Destroys the text view's window (the log takes the text window's place).
  void (*closeIntroText)();
  // The dialog has returned: the log and the license dialog lose their views.
  void (*detachViews)();
  // End of the process: views, rich edit libraries, shell allocator, icon and
  // bitmap are released.
  void (*releaseResources)();
};

extern DialogOps gDialog;

// Null-safe calls of gDialog.
void DlgSetItemText(WindowHandle window, int id, const char* text);
void DlgGetItemText(WindowHandle window, int id, char* text, int size);
void DlgSetCaption(WindowHandle window, const char* text);
void DlgEnableItem(WindowHandle window, int id, bool enable);
void DlgFocusItem(WindowHandle window, int id);
void DlgShowItem(WindowHandle window, int id, bool show);
void DlgClearTextWindow(WindowHandle window);
void DlgAppendLogText(WindowHandle window, bool isError, const char* text);
void DlgAddDestination(WindowHandle window, const char* path);
void DlgShowWindow(WindowHandle window, bool show);
bool DlgIsWindowVisible(WindowHandle window);
void DlgEndDialog(WindowHandle window, int result);
void DlgSendCommand(WindowHandle window, int id);
void DlgPostCommand(WindowHandle window, int id);
int DlgMessageBox(WindowHandle owner, const char* text, const char* caption, u32 style);
int DlgRunLicenseDialog(WindowHandle owner);
void DlgShowIntroText(WindowHandle window, const char* html);
void DlgCloseIntroText();
void DlgDetachViews();
void DlgReleaseResources();
