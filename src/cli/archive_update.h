// vaz u: the entries of an existing archive, kept as their blocks are, and
// the plan that merges them with the files being added.
#pragma once

#include <string>
#include <vector>

#include "cli/file_scan.h"
#include "platform/base.h"
#include "platform/time.h"

struct KeptEntry {
  std::string name;          // UTF-8, '/' between folders
  bool folder = false;
  FileTime modified = 0;     // UTC
  FileTime tolerance = 0;    // 2 s for a DOS time without the exact time
  std::vector<u8> blocks;    // the file block with its data and sub blocks
};

struct UpdateSource {
  std::vector<u8> prefix;        // an SFX module before the archive
  std::vector<u8> commentBlocks; // comment blocks before the first entry
  std::vector<KeptEntry> entries;
};

// Reads the archive's blocks. False with one line already printed and the
// exit code in *code: not an archive (2), a solid archive, a volume or
// encrypted headers (2: these cannot be updated entry by entry).
bool ReadUpdateSource(const std::string& path, UpdateSource* source, int* code);

// Merges: each entry of the archive stays in its place, replaced by the
// file of the same name when that file is newer; files without an entry
// come after them. Returns the files to write in order, kept entries as
// ScannedFile with keptIndex set; counts what is new and what is replaced.
std::vector<ScannedFile> PlanUpdate(const UpdateSource& source, const std::vector<ScannedFile>& files,
                                    size_t* added, size_t* replaced);
