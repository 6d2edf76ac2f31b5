// The archive comment: the data of the "CMT" sub block that follows the main
// header, as ANSI text (UTF-16 comments are converted to the ANSI code page).
#pragma once

#include "platform/memory.h"

class ArchiveReader;

// True when a comment of at least one byte was loaded into buffer (ANSI text,
// no terminating NUL). The archive's file position is the same afterwards.
bool LoadComment(ArchiveReader& archive, ByteBuffer& buffer);
// Unpacks the "CMT" sub block read last into buffer and converts it to ANSI
// text; returns its length in bytes (0 on failure).
u32 DecodeCommentText(ArchiveReader& archive, ByteBuffer& buffer);
