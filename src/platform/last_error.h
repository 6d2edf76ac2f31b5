// The system's last-error value (GetLastError on Windows; a process-wide value
// set by the host backend's failing calls), and the Win32 error codes that the
// platform layer tests or that the host backend sets.
#pragma once

#include "platform/base.h"

u32 GetLastErrorValue();
void SetLastErrorValue(u32 value);

constexpr u32 kErrorSuccess = 0;
constexpr u32 kErrorInvalidFunction = 1;
constexpr u32 kErrorFileNotFound = 2;
constexpr u32 kErrorPathNotFound = 3;
constexpr u32 kErrorAccessDenied = 5;
constexpr u32 kErrorInvalidHandle = 6;
constexpr u32 kErrorNotEnoughMemory = 8;
constexpr u32 kErrorNoMoreFiles = 18;
constexpr u32 kErrorWriteFault = 29;
constexpr u32 kErrorReadFault = 30;
constexpr u32 kErrorGenFailure = 31;
constexpr u32 kErrorSharingViolation = 32;
constexpr u32 kErrorHandleEof = 38;
constexpr u32 kErrorFileExists = 80;
constexpr u32 kErrorInvalidParameter = 87;
constexpr u32 kErrorDiskFull = 112;
constexpr u32 kErrorInsufficientBuffer = 122;
constexpr u32 kErrorInvalidName = 123;
constexpr u32 kErrorNegativeSeek = 131;
constexpr u32 kErrorDirNotEmpty = 145;
constexpr u32 kErrorAlreadyExists = 183;
constexpr u32 kErrorFilenameExcedRange = 206;
