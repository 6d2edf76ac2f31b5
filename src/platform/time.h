// Broken-down local times with a 100 ns remainder, and their conversions to and
// from DOS date-time words and UTC file times (100 ns units since 1601).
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

void ClearTime(CalendarTime& t);
void FromDosTime(CalendarTime& t, u32 dosTime);
// DOS date-time word of a time (seconds rounded down to even).
u32 ToDosTime(const CalendarTime& t);
void FromFileTime(CalendarTime& t, FileTime ft);
// False when the time is not a valid calendar date (the file's time is then
// left unchanged by the callers).
bool ToFileTime(const CalendarTime& t, FileTime& ft);
// 0 when not set or not a valid date.
u64 ToFileTime64(const CalendarTime& t);
bool TimesEqual(const CalendarTime& a, const CalendarTime& b);
bool IsNewer(const CalendarTime& a, const CalendarTime& b);
bool IsNewerOrSame(const CalendarTime& a, const CalendarTime& b);
