// The module's prompt dialogs: password, next volume, replace, rename, and the
// file chooser and number formatting they use.
#pragma once

#include <windows.h>

#include "platform/base.h"

// Sets the hooks of ui/user_interface.h to these dialogs.
void InstallDialogPrompts();
// The file chooser of the next-volume dialog; path is a 1024-byte buffer.
bool OpenFileDialog(HWND owner, const char* title, char* path, const char* firstFilter);
// value with the user's digit grouping into out (at most 20 characters + NUL).
void NumberToText(u32 value, char* out);
