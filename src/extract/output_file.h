// Output files: creating the file of an entry, with the replace question when
// the name is taken and the move of an unrelated file's short alias.
#pragma once

#include "extract/extract_options.h"
#include "platform/base.h"
#include "platform/disk_file.h"

// Creates the output file under name/nameW (file given), or, for a folder
// entry whose name is held by a file (file null), asks and deletes that file.
// name/nameW may change (Rename). Returns whether the file was created (or
// deleted); declined tells that the user answered No.
bool CreateOutputFile(ExtractOptions& options, DiskFile* file, char* name, WChar* nameW, u32 dosTime,
                      u64 unpackedSize64, u32 overwriteMode, bool* declined);

// True when name was only the short (8.3) alias of an existing file with
// another long name, and that file has been given another alias so that the
// name is free now.
bool FreeShortNameAlias(const char* name, const WChar* nameW);
