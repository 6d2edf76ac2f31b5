/*
 * Takes milliseconds from the system's wrapping 32-bit counter.
 */
#include <windows.h>

#include "ui/progress.h"

u32 TickCount() { return GetTickCount(); }
