// Broken-down local times with a 100 ns remainder, and their conversions to and
// from DOS date-time words and UTC file times (100 ns units since 1601).
//
// The Windows backend converts with FileTimeToLocalFileTime,
// FileTimeToSystemTime, SystemTimeToFileTime and LocalFileTimeToFileTime. The
// host backend uses the local time zone of the C library (localtime_r), so the
// offset applied is the one in force at the converted time, where Windows
// applies the offset in force now.
#pragma once

#include "platform/base.h"

struct CalendarTime {
  i32 year;  // 0: not set
  i32 month;
  i32 day;
  i32 hour;
  i32 minute;
  i32 second;
  i32 remainder;  // 100 ns units below one second
};

// A UTC file time as one 64-bit number of 100 ns units since 1601-01-01.
typedef u64 FileTime;

constexpr u64 kFileTimeUnitsPerSecond = 10000000;
// File time of 1970-01-01 00:00:00 UTC.
constexpr u64 kUnixEpochFileTime = 116444736000000000ull;

// Sets the time to "not set" (year 0, every other field 0 as well).
void ClearTime(CalendarTime& t);
void FromDosTime(CalendarTime& t, u32 dosTime);
// DOS date-time word of a time, seconds rounded down to even. Years before
// 1980 give 1980-01-01 00:00:00, years after 2107 give 2107-12-31 23:59:58.
u32 ToDosTime(const CalendarTime& t);
// A file time that the system cannot convert (at or above 2^63) gives an unset
// time.
void FromFileTime(CalendarTime& t, FileTime ft);
// False when the time is not a valid calendar date (for instance month 0 or
// 13, day 0, 30 February); the callers then leave the file's time unchanged.
bool ToFileTime(const CalendarTime& t, FileTime& ft);
// 0 when not set or not a valid date.
u64 ToFileTime64(const CalendarTime& t);
bool TimesEqual(const CalendarTime& a, const CalendarTime& b);
bool IsNewer(const CalendarTime& a, const CalendarTime& b);
bool IsNewerOrSame(const CalendarTime& a, const CalendarTime& b);

// ---- Calendar arithmetic (no time zone) ----------------------------------------

// The checks of SystemTimeToFileTime: year 1601 to 30827, month 1 to 12, a day
// that exists in that month, hour, minute and second in range. The remainder is
// not checked (it is added as it is).
bool IsValidCalendarDate(const CalendarTime& t);
// The file time of a valid calendar time, remainder included, without any time
// zone conversion.
FileTime CalendarToFileTime(const CalendarTime& t);
// The calendar fields of a file time, remainder included, without any time
// zone conversion.
void FileTimeToCalendar(FileTime ft, CalendarTime& t);

// Milliseconds since some fixed point (GetTickCount on Windows).
u32 TickCount();
