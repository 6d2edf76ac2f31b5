// Finding the files that `vaz a` archives, with the metadata the archive keeps.
#pragma once

#include <string>
#include <vector>

#include "platform/base.h"
#include "platform/time.h"

struct ScannedFile {
  std::string diskPath;      // UTF-8 path to open
  std::string archivedName;  // UTF-8, '/' between folders
  bool folder = false;
  u32 attributes = 0;        // Windows attribute word
  u64 size = 0;
  FileTime modified = 0;     // UTC, 100 ns units since 1601
  FileTime accessed = 0;
};

struct ScanOptions {
  bool recurse = false;        // wildcard masks also match in subfolders
  bool excludeBaseFolder = false;
};

// Adds what one command-line argument names: a file, a folder with all of its
// contents, or a wildcard mask ('*', '?') in the last part of the path.
// Returns false when nothing of that name exists.
bool ScanArgument(const std::string& argument, const ScanOptions& options, std::vector<ScannedFile>* out);
bool ReadWholeFile(const std::string& path, std::vector<u8>* data);
// Whether the name matches the mask ('*' any run, '?' one character; case
// is ignored on Windows only).
bool MatchesMask(const std::string& name, const std::string& mask);
