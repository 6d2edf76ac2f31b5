// Finding the files that `vaz a` archives, with the metadata the archive keeps.
#pragma once

#include <stdio.h>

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
  long keptIndex = -1;       // vaz u: an entry of the old archive, kept as it is
};

struct ScanOptions {
  bool recurse = false;        // wildcard masks also match in subfolders
  bool excludeBaseFolder = false;
  // Links to folders are followed (a link back into a folder being scanned
  // is still skipped); by default they are skipped, since the archive format
  // has no links and a followed link may lead anywhere.
  bool followFolderLinks = false;
  // Exclusion masks (arg_lists.h), tried on the archived names.
  std::vector<std::string> exclusions;
};

// What the scan could not take: links the format cannot hold and files or
// folders that cannot be read, each with the path and the reason.
struct ScanProblem {
  std::string path;
  std::string reason;
  bool link = false;           // a skipped link (folder link or dangling link)
};

// Adds what one command-line argument names: a file, a folder with all of its
// contents, or a wildcard mask ('*', '?'), which may stand in folder parts
// too ("docs/*/README*"). Links to files are stored as copies of their
// targets. A relative argument keeps its path in the names; an absolute one,
// or one that goes up with "..", keeps only its last part (as -ep1 does for
// every argument). Returns false when nothing of that name exists.
bool ScanArgument(const std::string& argument, const ScanOptions& options, std::vector<ScannedFile>* out,
                  std::vector<ScanProblem>* problems = nullptr);
bool ReadWholeFile(const std::string& path, std::vector<u8>* data);
// Up to `size` bytes from `offset` on (fewer at the end of the file).
bool ReadFilePart(const std::string& path, u64 offset, size_t size, std::vector<u8>* data);
// Writes the bytes of the file from `offset` to its end to `to`, a piece at a
// time. False when the file cannot be opened or read (*readFailed set) or
// when writing fails; errno says why.
bool CopyFileTail(const std::string& path, u64 offset, FILE* to, bool* readFailed);
// Whether the name matches the mask ('*' any run, '?' one character; case
// is ignored on Windows only).
bool MatchesMask(const std::string& name, const std::string& mask);
