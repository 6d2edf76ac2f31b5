/*
 * Passes both names to MoveFileA unchanged; GetLastError holds the reason for a failure.
 */
#include <windows.h>

#include "platform/move_file.h"

bool MoveFileByName(const char* from, const char* to) { return MoveFileA(from, to) != 0; }
