/*
 * Sets a folder's modification and access times through utimensat; the creation time is ignored,
 * as that call has no place for it.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include "extract/extractor.h"
#include "platform/host_os.h"
#include "platform/time.h"

namespace {

// 100 ns units between 1601-01-01 and 1970-01-01.
constexpr u64 kUnixEpoch = 116444736000000000ull;

void ToTimespec(const CalendarTime* t, struct timespec& ts) {
  FileTime ft;
  // Missing, unconvertible and pre-1970 times are left unchanged on disk.
  if (t == nullptr || t->year == 0 || !ToFileTime(*t, ft) || ft < kUnixEpoch) {
    ts.tv_sec = 0;
    ts.tv_nsec = UTIME_OMIT;
    return;
  }
  u64 units = ft - kUnixEpoch;
  ts.tv_sec = time_t(units / 10000000);
  // 15000000 units past the epoch give 1 second and 5000000 * 100 = 500000000 nanoseconds.
  ts.tv_nsec = long(units % 10000000) * 100;
}

}  // namespace

void SetFolderTimes(const char* name, const WChar* nameW, const CalendarTime* modified, const CalendarTime*,
                    const CalendarTime* accessed) {
  char host[kHostNameSize];
  if (!HostName(name, nameW, host)) return;
  struct timespec times[2];
  ToTimespec(accessed, times[0]);
  ToTimespec(modified, times[1]);
  if (times[0].tv_nsec == UTIME_OMIT && times[1].tv_nsec == UTIME_OMIT) return;
  utimensat(AT_FDCWD, host, times, 0);
}
