// The system's last-error value (GetLastError on Windows; a process-wide value
// set by the host backend's failing calls).
#pragma once

#include "platform/base.h"

u32 GetLastErrorValue();
void SetLastErrorValue(u32 value);
