// The module's dialogs and message pump, as the module's extraction host
// (driver/module_host.h) uses them.
//
// The module installs its dialogs here; tests install scripted answers. Every
// hook may be null: a null pump does nothing, a null prompt answers "cancelled" (no password, no volume,
// Cancel), a null progress display shows nothing.
#pragma once

#include "extract/extraction_host.h"
#include "platform/base.h"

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
