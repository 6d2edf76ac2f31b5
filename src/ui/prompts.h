// The questions the extraction asks while it runs: password, next volume,
// replace an existing file. The dialogs (or console prompts) are the hooks of
// ui/user_interface.h; the rules around them live here.
#pragma once

#include "platform/base.h"

// Fills out (128 bytes) with the run's password, asking once per run; true
// when it is not empty. Cancel sets breakState to 1.
bool AskPassword(char* out, const char* fileName);
// Shows the expected volume name (1024 bytes, changed in place); false on Cancel.
bool AskNextVolume(char* volumeName);
// Writes the answer 'Y', 'N', 'R' (fileName holds the new name) or 'C' and
// returns the dialog's result number. The remembered "all" answers answer
// without asking.
int AskReplace(char* answer, char* fileName, u64 newSize, u32 newTime);
