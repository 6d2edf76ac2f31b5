// Metadata that follows an extracted entry in sub blocks: its security
// descriptor ("ACL") and its alternate data streams ("STM").
//
// Both are applied only on the Windows NT platform; elsewhere (and on the host)
// the sub blocks are skipped silently.
#pragma once

#include "platform/base.h"

class ArchiveReader;
struct ExtractOptions;

// Applies the sub block the archive has just read to the entry extracted
// before it (name, and nameW or null).
void ApplySubBlock(ExtractOptions& options, ArchiveReader& archive, const char* name, const WChar* nameW);
void RestoreSecurity(ArchiveReader& archive, const char* name, const WChar* nameW);
void RestoreStream(ArchiveReader& archive, const char* name, const WChar* nameW);
void EnableRestorePrivileges();

// A stored stream name is a plain stream name: it begins with ':' and holds
// no further path syntax ('\', '/'), no control characters and none of the
// characters a file name may not hold, and at most one more ':' (before the
// stream type, as in ":name:$DATA"). Any other name would address a path of
// its own when appended to the file name, and is treated as damaged data.
// units is the number of UTF-16 code units (a 0 unit ends the name early).
bool IsPlainStreamName(const WChar* streamName, int units);
