/*
 * Forwards to the calling thread's own Win32 last-error value, keeping no copy.
 */
#include <windows.h>

#include "platform/last_error.h"

u32 GetLastErrorValue() { return GetLastError(); }
void SetLastErrorValue(u32 value) { SetLastError(value); }
