// Renaming files by name (ANSI names only, as the extraction's alias handling
// and the script's Delete command use them).
#pragma once

#include "platform/base.h"

// Moves (renames) a file or folder; false when the system refuses.
bool MoveFileByName(const char* from, const char* to);
