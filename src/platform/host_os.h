// Helpers of the host (posix) backends, internal to the platform layer: names
// cross to the operating system as UTF-8 with '/' separators, and errno values
// come back as the Win32 error codes the portable code tests.
#pragma once

#include "platform/base.h"

// Room for a 1023-unit name as UTF-8 (at most 3 bytes a unit) and the NUL.
constexpr int kHostNameSize = 3 * kNameSize + 1;

// The host form of a name pair under the wide-name rule: the wide name when
// the rule picks it, otherwise the ANSI name read in code page 1252 (the wide
// name converted to ANSI when no ANSI name is given). Backslashes become '/'.
// False (last-error value set) when the name does not fit.
bool HostName(const char* name, const WChar* nameW, char* out);
// The host form of a wide name.
bool HostNameFromWide(const WChar* nameW, char* out);
// A host (UTF-8) name as UTF-16, as far as it is valid.
void HostNameToWide(const char* hostName, WChar* dest, int capacity);

// Sets the last-error value for an errno of a call on the host path given:
// ENOENT becomes "file not found" when the parent folder exists and "path not
// found" when it does not.
void SetLastErrorFromErrno(int err, const char* hostPath);
// True for a regular file whose write permission bits are all clear (the
// read-only attribute of the emulated system).
bool HostIsReadOnlyMode(u32 mode);
