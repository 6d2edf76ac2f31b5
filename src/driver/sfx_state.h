// The one record of the driver's state for the whole process.
#pragma once

#include "platform/base.h"

enum BreakState { kRunning = 0, kStopRequested = 1, kClosing = 2 };

// The /s switch and the Silent script command: 0 shows everything; 1 runs the
// whole installation before the start dialog is ever shown, without the
// license; 2 shows the dialog and starts at once with the destination box
// disabled; the other digits of the command start at once and leave the box
// as it is.
enum SilentMode : int { kSilentOff = 0, kSilentHidden = 1, kSilentLocked = 2 };

struct SfxState {
  char modulePath[kNameSize];
  char argumentTail[kNameSize];
  SilentMode silentMode;
  bool silentSwitch;
  bool tempMode;
  bool tempDeclined;
  bool savePath;
  char* commentText;
  int commentSize;
  char* introText;
  char* licenseText;
  char defaultPath[kNameSize];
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
  // Temporary mode: the folder name proposed in the destination box, and,
  // once the Install sequence has created a folder of its own for it, that
  // folder's name. Only a folder this run created is ever removed at the end.
  char tempFolder[kNameSize];
  bool tempFolderCreated;
  char createdTempFolder[kNameSize];
};

extern SfxState gSfx;
