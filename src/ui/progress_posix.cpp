/*
 * Takes milliseconds from the monotonic clock, unaffected by clock changes.
 */
#include <time.h>

#include "ui/progress.h"

u32 TickCount() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return u32(u64(ts.tv_sec) * 1000 + u64(ts.tv_nsec) / 1000000);
}
