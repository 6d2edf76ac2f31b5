// What the extraction and the archive reader ask of the user interface.
//
// The module installs dialogs and its message pump, `vaz` installs console
// prompts, tests install scripted answers. Every hook may be null: a null pump
// does nothing, a null prompt answers "cancelled" (no password, no volume,
// Cancel), a null progress display shows nothing.
#pragma once

#include "platform/base.h"

// Results of the replace dialog (its buttons).
enum ReplaceChoice {
  kReplaceFailed = 0,
  kReplaceYes = 1,
  kReplaceNo = 2,
  kReplaceYesAll = 3,
  kReplaceRename = 4,
  kReplaceCancel = 5,
  kReplaceNoAll = 6,
};

struct ReplaceQuestion {
  char* name;              // the existing file; Rename writes the new name here (1024 bytes)
  u32 newDosTime;          // the archived file's time (DOS date-time)
  u64 newSize;             // the archived file's size
};

struct UserInterface {
  // Dispatches at most one pending window message.
  void (*pumpOneMessage)();
  // Shows the progress of the extraction as a percentage 0..100.
  void (*setProgress)(int percent);
  // The password dialog for name: fills a 128-byte buffer; false on Cancel.
  bool (*askPassword)(const char* name, char* password);
  // The replace dialog for an existing file; null answers kReplaceFailed.
  ReplaceChoice (*askReplace)(ReplaceQuestion& question);
  // The rename dialog: name (1024 bytes) receives the new name; false on Cancel.
  bool (*askRename)(char* name);
  // Asks for the next volume; name (1024 bytes) holds the expected name and
  // receives the chosen one. False when the user cancels.
  bool (*askNextVolume)(char* name);
};

extern UserInterface gUi;
