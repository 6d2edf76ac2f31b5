// What the extraction and the archive reader ask of the user interface.
//
// The module installs dialogs and its message pump, `vaz` installs console
// prompts, tests install scripted answers. Every hook may be null: a null pump
// does nothing, a null prompt answers "cancelled" (no password, no volume,
// Cancel), a null progress display shows nothing.
#pragma once

#include "platform/base.h"

// Buttons of the replace prompt.
enum ReplaceChoice {
  kReplaceYes = 0,
  kReplaceYesAll = 1,
  kReplaceNo = 2,
  kReplaceNoAll = 3,
  kReplaceRename = 4,
  kReplaceCancel = 5,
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
  // Asks for a password for name into a 128-byte buffer; true when a
  // non-empty password was given.
  bool (*askPassword)(const char* name, char* password);
  // Asks whether to replace an existing file.
  ReplaceChoice (*askReplace)(ReplaceQuestion& question);
  // Asks for the next volume; name (1024 bytes) holds the expected name and
  // receives the chosen one. False when the user cancels.
  bool (*askNextVolume)(char* name);
};

extern UserInterface gUi;
