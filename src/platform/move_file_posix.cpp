/*
 * Maps both names to host names, refuses an existing target and calls rename(), storing each
 * failure after the mapping as the last error.
 */
#include <errno.h>
#include <stdio.h>
#include <sys/stat.h>

#include "platform/host_os.h"
#include "platform/move_file.h"

bool MoveFileByName(const char* from, const char* to) {
  char hostFrom[kHostNameSize], hostTo[kHostNameSize];
  if (!HostName(from, nullptr, hostFrom) || !HostName(to, nullptr, hostTo)) return false;
  // Like the system's move, an existing target is not replaced.
  struct stat st;
  // lstat does not follow links, so a dangling symbolic link also counts as an existing target.
  if (lstat(hostTo, &st) == 0) {
    SetLastErrorFromErrno(EEXIST, hostTo);
    return false;
  }
  if (rename(hostFrom, hostTo) != 0) {
    SetLastErrorFromErrno(errno, hostFrom);
    return false;
  }
  return true;
}
