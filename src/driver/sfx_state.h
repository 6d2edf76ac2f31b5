// The one record of the driver's state for the whole process.
#pragma once

#include "platform/base.h"

enum BreakState { kRunning = 0, kStopRequested = 1, kClosing = 2 };

struct SfxState {
  char modulePath[kNameSize];
  char argumentTail[kNameSize];
  int silentMode;
  bool silentSwitch;
  bool tempMode;
  bool tempDeclined;
  bool savePath;
  char* commentText;
  int commentSize;
  char* introText;
  char* licenseText;
  char defaultPath[kNameSize];
  char password[128];
  void* icon;        // HICON
  void* sideBitmap;  // HBITMAP
  void* mainWindow;  // HWND of the start dialog while it exists
  void* errorOwner;  // owner of the write-error box
  int breakState;
  int errorLines;
  bool installing;
  bool finished;
  bool fatalExit;
  bool logStarted;
  bool overwriteAll;
  bool skipAll;
  // Temporary mode: the folder name chosen when the destination was proposed,
  // and, once the Install sequence has created and entered exactly that
  // folder, its full path. Only that folder is ever removed at the end.
  char tempFolder[kNameSize];
  bool tempFolderEntered;
  char enteredTempFolder[kNameSize];
};

extern SfxState gSfx;
