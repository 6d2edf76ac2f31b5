// Output files: creating the file of an entry, with the replace question when
// the name is taken and the move of an unrelated file's short alias.
#pragma once

#include "extract/extraction_host.h"
#include "platform/base.h"
#include "platform/disk_file.h"

// Creates the output file under name/nameW (file given), or, for a folder
// entry whose name is held by a file (file null), asks and deletes that file.
// name/nameW may change (Rename). Returns whether the file was created (or
// deleted); declined tells that the user answered No. The questions go
// through session; Cancel stops it with exit code 255. A new name is created
// only where nothing exists (a link there is not followed); a name that is
// taken and is to be replaced gets a new file under a temporary name beside
// it, which FinishOutputFile moves over it once its contents passed the check
// (until then, and if they fail, the old file stays as it was).
bool CreateOutputFile(ExtractionSession& session, DiskFile* file, char* name, WChar* nameW, u32 dosTime,
                      u64 unpackedSize64, u32 overwriteMode, bool* declined);

// An output file that replaces an existing one is created under a temporary
// name beside it (see CreateOutputFile). True when file is such a one.
bool IsReplacement(const DiskFile& file, const char* name);
// After the contents passed the check and file is closed: a replacement
// takes its final name name/nameW over the existing file (links there are
// replaced, never followed). False, with the temporary file removed, when the
// system refuses (the old file is in use); the old file is then unchanged.
bool FinishOutputFile(DiskFile& file, const char* name, const WChar* nameW);

// True when name was only the short (8.3) alias of an existing file with
// another long name, and that file has been given another alias so that the
// name is free now.
bool FreeShortNameAlias(const char* name, const WChar* nameW);
