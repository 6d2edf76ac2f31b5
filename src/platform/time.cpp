// Portable parts of the time conversions: DOS words, comparisons and the
// proleptic Gregorian calendar arithmetic of the host backend.
#include "platform/time.h"

void ClearTime(CalendarTime& t) {
  t.year = 0;
  t.month = t.day = t.hour = t.minute = t.second = t.remainder = 0;
}

// Unpacks the fields without checking them: a seconds field of 31 gives 62 and a month may be 0,
// which ToFileTime rejects later.
void FromDosTime(CalendarTime& t, u32 v) {
  t.second = i32((v & 0x1F) * 2);
  t.minute = i32((v >> 5) & 0x3F);
  t.hour = i32((v >> 11) & 0x1F);
  t.day = i32((v >> 16) & 0x1F);
  t.month = i32((v >> 21) & 0x0F);
  t.year = i32(v >> 25) + 1980;
  t.remainder = 0;
}

u32 ToDosTime(const CalendarTime& t) {
  if (t.year < 1980) return (1u << 21) | (1u << 16);
  // The year field has 7 bits, so 1980 + 127 = 2107 is the last year it holds; 29 stands for 58
  // seconds.
  if (t.year > 2107) return (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
  return (u32(t.year - 1980) << 25) | ((u32(t.month) & 0x0F) << 21) | ((u32(t.day) & 0x1F) << 16) |
         ((u32(t.hour) & 0x1F) << 11) | ((u32(t.minute) & 0x3F) << 5) | ((u32(t.second) / 2) & 0x1F);
}

u64 ToFileTime64(const CalendarTime& t) {
  FileTime ft;
  if (t.year == 0 || !ToFileTime(t, ft)) return 0;
  return ft;
}

bool TimesEqual(const CalendarTime& a, const CalendarTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute &&
         a.second == b.second && a.remainder == b.remainder;
}

// Unset and invalid times count as 0 here, so neither is newer than the other.
bool IsNewer(const CalendarTime& a, const CalendarTime& b) { return i64(ToFileTime64(a)) > i64(ToFileTime64(b)); }

// The field comparison makes two unset times count as the same, although neither is newer.
bool IsNewerOrSame(const CalendarTime& a, const CalendarTime& b) { return IsNewer(a, b) || TimesEqual(a, b); }

namespace {

bool IsLeapYear(i32 y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1 to 12, as it indexes the table; IsValidCalendarDate checks it before
// calling.
i32 DaysInMonth(i32 y, i32 m) {
  static const u8 kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeapYear(y) ? 29 : kDays[m - 1];
}

// Days from 0000-03-01 to 1601-01-01: four 400-year eras and the 306 days from
// 1600-03-01 to 1601-01-01.
constexpr i64 kDays1601 = 4 * 146097 + 306;

// Days from 1601-01-01 to the given date (the civil-from-days method over
// 400-year eras, with years counted from March).
i64 DaysSince1601(i32 y, i32 m, i32 d) {
  // January and February belong to the year that began the March before, which puts the leap day
  // at the end of a year.
  i64 yy = i64(y) - (m <= 2 ? 1 : 0);
  i64 era = (yy >= 0 ? yy : yy - 399) / 400;
  i64 yoe = yy - era * 400;
  i64 mp = (m + 9) % 12;
  // The division gives the days before month mp, counted from March = 0: April (1) gives 155 / 5 =
  // 31, May (2) gives 308 / 5 = 61.
  i64 doy = (153 * mp + 2) / 5 + d - 1;
  // For 1601-01-01, yy is 1600, era 4, yoe 0 and doy 306, so the result is 4 * 146097 + 306 -
  // kDays1601 = 0.
  i64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  i64 daysSince0000Mar1 = era * 146097 + doe;
  return daysSince0000Mar1 - kDays1601;
}

}  // namespace

bool IsValidCalendarDate(const CalendarTime& t) {
  if (t.year < 1601 || t.year > 30827) return false;
  if (t.month < 1 || t.month > 12) return false;
  if (t.day < 1 || t.day > DaysInMonth(t.year, t.month)) return false;
  if (t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59 || t.second < 0 || t.second > 59) return false;
  return true;
}

FileTime CalendarToFileTime(const CalendarTime& t) {
  // Needs a time that passed IsValidCalendarDate: from 1601 on the day count is not negative, so
  // the cast below keeps its value.
  i64 days = DaysSince1601(t.year, t.month, t.day);
  u64 seconds = u64(days) * 86400 + u64(t.hour) * 3600 + u64(t.minute) * 60 + u64(t.second);
  return seconds * kFileTimeUnitsPerSecond + u64(u32(t.remainder));
}

void FileTimeToCalendar(FileTime ft, CalendarTime& t) {
  u64 seconds = ft / kFileTimeUnitsPerSecond;
  t.remainder = i32(ft % kFileTimeUnitsPerSecond);
  i64 days = i64(seconds / 86400);
  u32 daySeconds = u32(seconds % 86400);
  t.hour = i32(daySeconds / 3600);
  t.minute = i32(daySeconds / 60 % 60);
  t.second = i32(daySeconds % 60);
  // Days since 0000-03-01, then the inverse of DaysSince1601.
  i64 z = days + kDays1601;
  i64 era = z / 146097;
  i64 doe = z - era * 146097;
  // Takes the leap days out before dividing by 365. The last day of an era, 146096, gives 145999 /
  // 365 = 399; without the last term it would give year 400.
  i64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  i64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  i64 mp = (5 * doy + 2) / 153;
  t.day = i32(doy - (153 * mp + 2) / 5 + 1);
  t.month = i32(mp < 10 ? mp + 3 : mp - 9);
  // Uses the month just stored, so it must come after it: January and February lie in the next
  // calendar year.
  t.year = i32(yoe + era * 400 + (t.month <= 2 ? 1 : 0));
}
