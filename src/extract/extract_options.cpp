/*
 * Resets the settings of an extraction run and overwrites the password on reset and on
 * destruction.
 */
#include "extract/extract_options.h"

#include "platform/text.h"

void ExtractOptions::Clear() {
  MemFill(command, 0, sizeof command);
  fileMasks.Clear();
  archiveNames.Clear();
  // Volatile stores so the wipe of the password is not optimised away.
  volatile char* p = password;
  for (size_t i = 0; i < sizeof password; i++) p[i] = 0;
  MemFill(destPath, 0, sizeof destPath);
  MemFill(destPathW, 0, sizeof destPathW);
  overwriteMode = 0;
  restoreSecurity = false;
  keepBroken = false;
  setModified = 4;
  setCreated = 0;
  setAccessed = 0;
  shareArchive = false;
}

ExtractOptions::~ExtractOptions() {
  // Volatile again: the object is about to end, so plain stores could be dropped as having no
  // effect.
  volatile char* p = password;
  for (size_t i = 0; i < sizeof password; i++) p[i] = 0;
}
