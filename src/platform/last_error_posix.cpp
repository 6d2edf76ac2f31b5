/*
 * Stores the last-error value in one variable shared by all threads, starting at 0.
 */
#include "platform/last_error.h"

static u32 gLastError = 0;

u32 GetLastErrorValue() { return gLastError; }
void SetLastErrorValue(u32 value) { gLastError = value; }
