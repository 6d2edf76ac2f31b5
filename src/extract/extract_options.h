// The settings of one extraction run.
#pragma once

#include "platform/base.h"
#include "platform/memory.h"

class DiskFile;

struct ExtractOptions {
  ExtractOptions() { Clear(); }
  ~ExtractOptions();
  ExtractOptions(const ExtractOptions&) = delete;
  ExtractOptions& operator=(const ExtractOptions&) = delete;
  // Zeroes the record (wiping the password) and sets the time fields to 4, 0, 0.
  void Clear();

  char command[16];
  TextList fileMasks;
  TextList archiveNames;
  char password[128];
  char destPath[kNameSize];
  WChar destPathW[kNameSize];
  u32 overwriteMode;
  bool restoreSecurity;
  bool keepBroken;
  u32 setModified;
  u32 setCreated;
  u32 setAccessed;
  bool shareArchive;
  // Entries left out although a mask selects them (null: none). Asked with
  // the archived name ('\' between folders; ANSI) and its wide form when the
  // entry has one (else null).
  bool (*isExcluded)(const char* name, const WChar* nameW);
  // When set, the data of every file extracted goes to this open file (such
  // as standard output), one after the other, and nothing is created: no
  // files, folders, times or attributes.
  DiskFile* dataSink;
};
