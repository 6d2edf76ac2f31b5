// Time-zone conversions of the host build: the C library's local time zone,
// with the offset in force at the converted time.
#include <time.h>

#include "platform/time.h"

namespace {

constexpr i64 kUnixEpochSeconds = i64(kUnixEpochFileTime / kFileTimeUnitsPerSecond);

// Offset of local time from UTC in seconds at the given UTC second (Unix).
bool LocalOffset(i64 unixSeconds, i64& offset) {
  time_t t = time_t(unixSeconds);
  struct tm local;
  if (localtime_r(&t, &local) == nullptr) return false;
  offset = local.tm_gmtoff;
  return true;
}

}  // namespace

void FromFileTime(CalendarTime& t, FileTime ft) {
  i64 offset;
  if (ft >= (u64(1) << 63) ||
      !LocalOffset(i64(ft / kFileTimeUnitsPerSecond) - kUnixEpochSeconds, offset)) {
    ClearTime(t);
    return;
  }
  i64 local = i64(ft) + offset * i64(kFileTimeUnitsPerSecond);
  if (local < 0) {
    ClearTime(t);
    return;
  }
  FileTimeToCalendar(FileTime(local), t);
}

bool ToFileTime(const CalendarTime& t, FileTime& ft) {
  if (!IsValidCalendarDate(t)) return false;
  i64 local = i64(CalendarToFileTime(t));
  i64 localSeconds = local / i64(kFileTimeUnitsPerSecond) - kUnixEpochSeconds;
  // The offset at the local time read as UTC, then at the UTC time that gives.
  i64 offset;
  if (!LocalOffset(localSeconds, offset) || !LocalOffset(localSeconds - offset, offset)) return false;
  i64 utc = local - offset * i64(kFileTimeUnitsPerSecond);
  if (utc < 0) return false;
  ft = FileTime(utc);
  return true;
}

u32 TickCount() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return u32(u64(ts.tv_sec) * 1000 + u64(ts.tv_nsec) / 1000000);
}
