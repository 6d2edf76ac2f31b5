// The host has no security descriptors and no alternate data streams: their
// sub blocks are skipped as on a system without them.
#include "extract/metadata.h"

void RestoreSecurity(ArchiveReader&, const char*, const WChar*) {}
void RestoreStream(ArchiveReader&, const char*, const WChar*) {}
void EnableRestorePrivileges() {}
