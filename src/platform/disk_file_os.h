// Backend primitives of DiskFile (internal to the platform layer). Each is one
// system call with the effect the file object relies on; a failure sets the last-error
// value. Names follow the wide-name rule inside.
#pragma once

#include "platform/disk_file.h"

FileHandle OsOpenFile(const char* name, const WChar* nameW, bool forUpdate, bool shareWrite);
FileHandle OsCreateFile(const char* name, const WChar* nameW);
bool OsCloseFile(FileHandle h);
// One read of at most size bytes.
bool OsReadFile(FileHandle h, void* buffer, u32 size, u32* done);
// Writes all bytes or fails; *done is the count written either way.
bool OsWriteFile(FileHandle h, const void* buffer, u32 size, u32* done);
// SetFilePointer: false only when the system reports a failure; *newPos (when
// not null) receives the new position.
bool OsSeekFile(FileHandle h, i64 distance, int origin, i64* newPos);
bool OsSetEndOfFile(FileHandle h);
// SetFileTime with the times in the system's order; null leaves a time as it is.
void OsSetFileTime(FileHandle h, const FileTime* created, const FileTime* accessed, const FileTime* modified);
bool OsIsCharOrPipe(FileHandle h);
// A new file only: fails when the name exists in any form, links included
// (which are not followed).
FileHandle OsCreateNewFile(const char* name, const WChar* nameW);
