/*
 * Puts the settings of a run into a known state, on construction as well as on reuse, and wipes
 * the password when they are cleared or destroyed.
 */
#include "extract/extract_options.h"

#include "crypto/wipe.h"
#include "platform/text.h"

void ExtractOptions::Clear() {
  MemFill(command, 0, sizeof command);
  fileMasks.Clear();
  archiveNames.Clear();
  WipeMemory(password, sizeof password);
  MemFill(destPath, 0, sizeof destPath);
  MemFill(destPathW, 0, sizeof destPathW);
  overwriteMode = 0;
  restoreSecurity = false;
  keepBroken = false;
  setModified = 4;
  setCreated = 0;
  setAccessed = 0;
  shareArchive = false;
  isExcluded = nullptr;
  dataSink = nullptr;
}

ExtractOptions::~ExtractOptions() {
  WipeMemory(password, sizeof password);
}
