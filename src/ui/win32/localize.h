// Translation, scaling and reading direction of the module's dialogs.
#pragma once

#include <windows.h>

// The first call of every dialog procedure: applies the right-to-left style
// while the dialog is created and translates and scales it at WM_INITDIALOG.
void LocalizeHook(HWND window, UINT message, const char* dialogName);
void LocalizeDialog(HWND window, const char* dialogName);
