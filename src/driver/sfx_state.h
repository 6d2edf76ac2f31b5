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
};

extern SfxState gSfx;
