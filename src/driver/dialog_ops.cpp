#include "driver/dialog_ops.h"

#include "driver/run_flow.h"
#include "driver/sfx_state.h"
#include "platform/memory.h"

// Static storage, so pointers without an initialiser of their own start as null.
DialogOps gDialog;

void DlgSetItemText(WindowHandle window, int id, const char* text) {
  if (gDialog.setItemText != nullptr) gDialog.setItemText(window, id, text);
}

void DlgGetItemText(WindowHandle window, int id, char* text, int size) {
  // Emptied first, so without a callback the caller reads an empty string. A size of 0 or less
  // leaves the buffer untouched.
  if (size > 0) text[0] = 0;
  if (gDialog.getItemText != nullptr && size > 0) {
    gDialog.getItemText(window, id, text, size);
    // Ends the text inside the buffer even if the callback filled it completely.
    text[size - 1] = 0;
  }
}

void DlgSetCaption(WindowHandle window, const char* text) {
  if (gDialog.setCaption != nullptr) gDialog.setCaption(window, text);
}

void DlgEnableItem(WindowHandle window, int id, bool enable) {
  if (gDialog.enableItem != nullptr) gDialog.enableItem(window, id, enable);
}

void DlgFocusItem(WindowHandle window, int id) {
  if (gDialog.focusItem != nullptr) gDialog.focusItem(window, id);
}

void DlgShowItem(WindowHandle window, int id, bool show) {
  if (gDialog.showItem != nullptr) gDialog.showItem(window, id, show);
}

void DlgClearTextWindow(WindowHandle window) {
  if (gDialog.clearTextWindow != nullptr) gDialog.clearTextWindow(window);
}

void DlgAppendLogText(WindowHandle window, bool isError, const char* text) {
  if (gDialog.appendLogText != nullptr) gDialog.appendLogText(window, isError, text);
}

void DlgAddDestination(WindowHandle window, const char* path) {
  if (gDialog.addDestination != nullptr) gDialog.addDestination(window, path);
}

void DlgShowWindow(WindowHandle window, bool show) {
  if (gDialog.showWindow != nullptr) gDialog.showWindow(window, show);
}

bool DlgIsWindowVisible(WindowHandle window) {
  // Without a callback the window counts as hidden.
  return gDialog.isWindowVisible != nullptr && gDialog.isWindowVisible(window);
}

void DlgEndDialog(WindowHandle window, int result) {
  if (gDialog.endDialog != nullptr) gDialog.endDialog(window, result);
}

void DlgSendCommand(WindowHandle window, int id) {
  if (gDialog.sendCommand != nullptr) gDialog.sendCommand(window, id);
}

void DlgPostCommand(WindowHandle window, int id) {
  if (gDialog.postCommand != nullptr) gDialog.postCommand(window, id);
}

int DlgMessageBox(WindowHandle owner, const char* text, const char* caption, u32 style) {
  // 0 means that nobody was asked. AskTempModeQuestion compares with kAnswerYes, so any other
  // result is handled as a refusal.
  return gDialog.messageBox != nullptr ? gDialog.messageBox(owner, text, caption, style) : 0;
}

int DlgRunLicenseDialog(WindowHandle owner) {
  int result = gDialog.runLicenseDialog != nullptr ? gDialog.runLicenseDialog(owner) : -1;
  if (result == 0 || result == 1) return result;
  // No dialog to show a license in (none in this build, or the system could
  // not create it): a license nobody could read counts as declined, and the
  // run goes on only when there is none.
  bool hasLicense = InitLicenseDialog(nullptr);
  FreeLicenseText();
  return hasLicense ? 0 : 1;
}

void DlgShowIntroText(WindowHandle window, const char* html) {
  if (gDialog.showIntroText != nullptr) gDialog.showIntroText(window, html);
}

// No window is passed, so the callback has to know by itself which view to close.
void DlgCloseIntroText() {
  if (gDialog.closeIntroText != nullptr) gDialog.closeIntroText();
}

void DlgDetachViews() {
  if (gDialog.detachViews != nullptr) gDialog.detachViews();
}

// Like the other calls, this may be made when no callback was ever set.
void DlgReleaseResources() {
  if (gDialog.releaseResources != nullptr) gDialog.releaseResources();
}
