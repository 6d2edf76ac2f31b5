// Tests of DOS words, calendar times, file times and their comparisons.
#include "platform/time.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <random>

#ifndef _WIN32
#include <time.h>
#include <unistd.h>
#endif

namespace {

// Takes the fields as given, so that impossible dates can be built too. rem counts file time units
// past the whole second.
CalendarTime Make(int y, int mo, int d, int h, int mi, int s, int rem = 0) {
  CalendarTime t;
  t.year = y;
  t.month = mo;
  t.day = d;
  t.hour = h;
  t.minute = mi;
  t.second = s;
  t.remainder = rem;
  return t;
}

// Packs the date into the upper 16 bits and the time into the lower 16. Seconds are stored halved,
// so an odd second is rounded down: 59 becomes 29 and reads back as 58.
u32 Dos(int y, int mo, int d, int h, int mi, int s) {
  return (u32(y - 1980) << 25) | (u32(mo) << 21) | (u32(d) << 16) | (u32(h) << 11) | (u32(mi) << 5) | u32(s / 2);
}

void ExpectTime(const CalendarTime& t, int y, int mo, int d, int h, int mi, int s, int rem) {
  EXPECT_EQ(t.year, y);
  EXPECT_EQ(t.month, mo);
  EXPECT_EQ(t.day, d);
  EXPECT_EQ(t.hour, h);
  EXPECT_EQ(t.minute, mi);
  EXPECT_EQ(t.second, s);
  EXPECT_EQ(t.remainder, rem);
}

TEST(Time, ClearMeansNotSet) {
  CalendarTime t = Make(2004, 2, 29, 1, 2, 3, 4);
  ClearTime(t);
  EXPECT_EQ(t.year, 0);
  EXPECT_EQ(ToFileTime64(t), 0u);
}

TEST(Time, FromDosTimeTakesFieldsUnchecked) {
  CalendarTime t;
  FromDosTime(t, 0);
  ExpectTime(t, 1980, 0, 0, 0, 0, 0, 0);
  // The starting value shows that a failed conversion leaves ft alone, while ToFileTime64 reports
  // the same failure as 0.
  FileTime ft = 1;
  EXPECT_FALSE(ToFileTime(t, ft));
  EXPECT_EQ(ft, 1u);
  EXPECT_EQ(ToFileTime64(t), 0u);

  FromDosTime(t, Dos(2004, 2, 29, 13, 45, 58));
  ExpectTime(t, 2004, 2, 29, 13, 45, 58, 0);
  // With all bits set each field is at its largest: year 1980 + 127, month 15, day 31, hour 31,
  // minute 63 and second 31 * 2 = 62.
  FromDosTime(t, 0xFFFFFFFFu);
  ExpectTime(t, 2107, 15, 31, 31, 63, 62, 0);
}

TEST(Time, DosWordRoundTrip) {
  static const u32 kWords[] = {Dos(1980, 1, 1, 0, 0, 0), Dos(2004, 2, 29, 13, 45, 58), Dos(2107, 12, 31, 23, 59, 58),
                               Dos(1999, 12, 31, 23, 59, 58), Dos(2038, 1, 19, 3, 14, 6)};
  for (u32 w : kWords) {
    CalendarTime t;
    FromDosTime(t, w);
    EXPECT_EQ(ToDosTime(t), w);
  }
  EXPECT_EQ(ToDosTime(Make(2004, 2, 29, 13, 45, 59)), Dos(2004, 2, 29, 13, 45, 58));
  // Years outside the seven-bit range are moved to the first or last time a DOS word can hold, not
  // wrapped.
  EXPECT_EQ(ToDosTime(Make(1970, 5, 5, 5, 5, 5)), Dos(1980, 1, 1, 0, 0, 0));
  EXPECT_EQ(ToDosTime(Make(2200, 5, 5, 5, 5, 5)), Dos(2107, 12, 31, 23, 59, 58));
}

TEST(Time, CalendarArithmetic) {
  EXPECT_EQ(CalendarToFileTime(Make(1601, 1, 1, 0, 0, 0)), 0u);
  EXPECT_EQ(CalendarToFileTime(Make(1970, 1, 1, 0, 0, 0)), kUnixEpochFileTime);
  // One day and one second past the start is 86400 + 1 seconds, plus 5 units.
  EXPECT_EQ(CalendarToFileTime(Make(1601, 1, 2, 0, 0, 1, 5)), 86401u * kFileTimeUnitsPerSecond + 5);
  // 2004-02-29 13:45:58 UTC is Unix time 1078062358.
  EXPECT_EQ(CalendarToFileTime(Make(2004, 2, 29, 13, 45, 58)),
            kUnixEpochFileTime + 1078062358ull * kFileTimeUnitsPerSecond);
  std::mt19937_64 rng(11);
  for (int i = 0; i < 20000; i++) {
    // 29000 years of 365 days come to about 9.15e18 units, just below 2^63, where file times stop
    // being convertible. The fixed seed repeats the same values on each run.
    FileTime ft = rng() % (u64(29000) * 365 * 86400 * kFileTimeUnitsPerSecond);
    CalendarTime t;
    FileTimeToCalendar(ft, t);
    ASSERT_TRUE(IsValidCalendarDate(t)) << ft;
    ASSERT_EQ(CalendarToFileTime(t), ft);
  }
}

TEST(Time, InvalidDatesConvertToNoTime) {
  // The last entry would pass as 2004 if its year were cut to 16 bits before the check. 1900 is no
  // leap year, while 2000, tested below, is one.
  static const CalendarTime kInvalid[] = {
      Make(2004, 0, 10, 0, 0, 0),  Make(2004, 13, 10, 0, 0, 0), Make(2004, 15, 10, 0, 0, 0),
      Make(2004, 1, 0, 0, 0, 0),   Make(2004, 2, 30, 0, 0, 0),  Make(2003, 2, 29, 0, 0, 0),
      Make(1900, 2, 29, 0, 0, 0),  Make(2004, 4, 31, 0, 0, 0),  Make(2004, 1, 32, 0, 0, 0),
      Make(2004, 1, 1, 24, 0, 0),  Make(2004, 1, 1, 0, 60, 0),  Make(2004, 1, 1, 0, 0, 60),
      Make(1600, 12, 31, 0, 0, 0), Make(0, 1, 1, 0, 0, 0),      Make(2004, -1, 1, 0, 0, 0),
      Make(2004, 1, 1, -1, 0, 0),  Make(65536 + 2004, 1, 1, 0, 0, 0),
  };
  for (const CalendarTime& t : kInvalid) {
    FileTime ft = 77;
    EXPECT_FALSE(ToFileTime(t, ft)) << t.year << "-" << t.month << "-" << t.day << " " << t.hour << ":" << t.minute
                                    << ":" << t.second;
    EXPECT_EQ(ft, 77u);
    EXPECT_EQ(ToFileTime64(t), 0u);
  }
  EXPECT_TRUE(IsValidCalendarDate(Make(2000, 2, 29, 23, 59, 59)));
  EXPECT_TRUE(IsValidCalendarDate(Make(1601, 1, 1, 0, 0, 0)));
}

TEST(Time, RemainderKeptThroughFileTime) {
  // Whole seconds of a local time, then 1,234,567 units past them.
  CalendarTime t = Make(2004, 2, 29, 13, 45, 58, 1234567);
  FileTime ft;
  ASSERT_TRUE(ToFileTime(t, ft));
  EXPECT_EQ(ft % kFileTimeUnitsPerSecond, 1234567u);
  CalendarTime back;
  FromFileTime(back, ft);
  ExpectTime(back, 2004, 2, 29, 13, 45, 58, 1234567);
  EXPECT_EQ(ToFileTime64(back), ft);

  // A UTC file time with the remainder keeps it in the local time.
  FileTime utc = CalendarToFileTime(Make(2010, 7, 14, 9, 30, 0)) + 1234567;
  FromFileTime(back, utc);
  // The zone offset is made of whole seconds, so the part below a second is the same in UTC and
  // local time.
  EXPECT_EQ(back.remainder, 1234567);
  ASSERT_TRUE(ToFileTime(back, ft));
  EXPECT_EQ(ft, utc);
}

TEST(Time, LocalRoundTripAwayFromClockChanges) {
  std::mt19937 rng(5);
  for (int i = 0; i < 500; i++) {
    // A local time that a clock change skips or repeats has no single file time, so the hour stays
    // at 12. The days run from 5 to 24.
    CalendarTime t = Make(1980 + int(rng() % 120), 1 + int(rng() % 12), 5 + int(rng() % 20), 12, int(rng() % 60),
                          int(rng() % 60), int(rng() % 10000000));
    FileTime ft;
    ASSERT_TRUE(ToFileTime(t, ft));
    CalendarTime back;
    FromFileTime(back, ft);
    EXPECT_TRUE(TimesEqual(t, back)) << t.year << "-" << t.month << "-" << t.day;
  }
}

TEST(Time, UnconvertibleFileTimeIsNotSet) {
  // Starts from a set time, so that year 0 proves the call cleared it.
  CalendarTime t = Make(2004, 1, 1, 0, 0, 0);
  FromFileTime(t, u64(1) << 63);
  EXPECT_EQ(t.year, 0);
}

TEST(Time, Comparisons) {
  CalendarTime a = Make(2004, 2, 29, 13, 45, 58, 10);
  CalendarTime b = a;
  CalendarTime later = Make(2004, 2, 29, 13, 45, 58, 11);
  CalendarTime unset;
  ClearTime(unset);
  EXPECT_TRUE(TimesEqual(a, b));
  EXPECT_TRUE(IsNewerOrSame(a, b));
  EXPECT_FALSE(IsNewer(a, b));
  EXPECT_TRUE(IsNewer(later, a));
  EXPECT_FALSE(IsNewer(a, later));
  // An unset time converts to 0 and so is older than any real one.
  EXPECT_FALSE(IsNewer(unset, a));
  EXPECT_TRUE(IsNewer(a, unset));
  EXPECT_FALSE(TimesEqual(a, later));
  // An invalid date counts as unset in the comparisons.
  CalendarTime invalid = Make(2004, 13, 1, 0, 0, 0);
  // Both sides convert to 0, so neither is newer.
  EXPECT_FALSE(IsNewer(invalid, unset));
  EXPECT_TRUE(IsNewer(a, invalid));
}

#ifndef _WIN32
// The host backend applies the offset in force at the converted time.
TEST(Time, HostUsesTheLocalTimeZone) {
  if (access("/usr/share/zoneinfo/Europe/Berlin", 0) != 0) GTEST_SKIP() << "no zoneinfo";
  const char* old = getenv("TZ");
  // Copied because setenv may invalidate the string getenv returned.
  std::string saved = old != nullptr ? old : "";
  setenv("TZ", "Europe/Berlin", 1);
  // The C library has to reread TZ after each change, here and after restoring it.
  tzset();
  CalendarTime t;
  FromFileTime(t, CalendarToFileTime(Make(2004, 1, 15, 12, 0, 0)));
  // Berlin is one hour ahead of UTC in January and two in July, so noon UTC becomes 13:00 and
  // 14:00.
  ExpectTime(t, 2004, 1, 15, 13, 0, 0, 0);
  FromFileTime(t, CalendarToFileTime(Make(2004, 7, 15, 12, 0, 0, 99)));
  ExpectTime(t, 2004, 7, 15, 14, 0, 0, 99);
  FileTime ft;
  ASSERT_TRUE(ToFileTime(Make(2004, 7, 15, 14, 0, 0, 99), ft));
  EXPECT_EQ(ft, CalendarToFileTime(Make(2004, 7, 15, 12, 0, 0, 99)));
  ASSERT_TRUE(ToFileTime(Make(2004, 1, 15, 13, 0, 0), ft));
  EXPECT_EQ(ft, CalendarToFileTime(Make(2004, 1, 15, 12, 0, 0)));
  // Tests old rather than saved, because an unset TZ and an empty one mean different things.
  if (old != nullptr)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}
#endif

}  // namespace
