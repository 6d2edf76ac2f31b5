// Time-zone conversions of the Windows build, with the system's calls in the
// order the conversions need.
#include <windows.h>

#include "platform/time.h"

void FromFileTime(CalendarTime& t, FileTime ft) {
  FILETIME utc, local;
  utc.dwLowDateTime = DWORD(ft);
  utc.dwHighDateTime = DWORD(ft >> 32);
  SYSTEMTIME st;
  // The system applies the zone bias in force now, not the one of the date itself; ToFileTime does
  // the same, so the two undo each other while the bias stays unchanged.
  if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &st)) {
    ClearTime(t);
    return;
  }
  t.year = st.wYear;
  t.month = st.wMonth;
  t.day = st.wDay;
  t.hour = st.wHour;
  t.minute = st.wMinute;
  t.second = st.wSecond;
  st.wMilliseconds = 0;
  FILETIME whole;
  if (!SystemTimeToFileTime(&st, &whole)) {
    t.remainder = 0;
    return;
  }
  // Both times lie in the same second, so they differ by less than 10,000,000 units of 100 ns and
  // the low words suffice even across a carry: 0x00000005 minus 0xFFFFFFFB gives 10.
  t.remainder = i32(local.dwLowDateTime - whole.dwLowDateTime);
}

bool ToFileTime(const CalendarTime& t, FileTime& ft) {
  // Checked here first: the fields are narrowed to 16 bits below.
  if (!IsValidCalendarDate(t)) return false;
  SYSTEMTIME st;
  st.wYear = WORD(t.year);
  st.wMonth = WORD(t.month);
  st.wDayOfWeek = 0;
  st.wDay = WORD(t.day);
  st.wHour = WORD(t.hour);
  st.wMinute = WORD(t.minute);
  st.wSecond = WORD(t.second);
  st.wMilliseconds = 0;
  FILETIME local, utc;
  if (!SystemTimeToFileTime(&st, &local)) return false;
  // Added in 64 bits so that a carry reaches the high word.
  u64 value = (u64(local.dwHighDateTime) << 32 | local.dwLowDateTime) + u32(t.remainder);
  local.dwLowDateTime = DWORD(value);
  local.dwHighDateTime = DWORD(value >> 32);
  if (!LocalFileTimeToFileTime(&local, &utc)) return false;
  ft = u64(utc.dwHighDateTime) << 32 | utc.dwLowDateTime;
  return true;
}

u32 TickCount() { return GetTickCount(); }
