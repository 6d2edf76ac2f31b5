// DiskFile primitives of the host build: descriptors, with the effects of the
// Win32 calls that the file object relies on. Opening a folder fails, and so do
// opening for writing, creating over and deleting a read-only file (also for
// root, to whom the permission bits would not matter). Sharing modes and the
// creation time have no host equivalent and are not emulated.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/disk_file_os.h"
#include "platform/host_os.h"
#include "platform/last_error.h"

// Maps the file primitives to POSIX descriptors and turns errno into the last-error value that
// callers expect. Open and create first resolve the name to a host path and test it with stat,
// then call open; the other primitives work on the descriptor alone. The version answered here is
// 6 unless a test overrides it, and an override of 0 makes UseWideName choose the ANSI name.
u32 NtMajorVersion() { return gNtVersionOverride >= 0 ? u32(gNtVersionOverride) : 6; }

FileHandle OsOpenFile(const char* name, const WChar* nameW, bool forUpdate, bool) {
  char path[kHostNameSize];
  if (!HostName(name, nameW, path)) return kInvalidHandle;
  struct stat st;
  // The test comes first because a read-only open of a folder succeeds on POSIX. When stat itself
  // fails, open is left to find the error.
  if (stat(path, &st) == 0 && (S_ISDIR(st.st_mode) || (forUpdate && HostIsReadOnlyMode(st.st_mode)))) {
    SetLastErrorValue(kErrorAccessDenied);
    return kInvalidHandle;
  }
  int fd = open(path, (forUpdate ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) {
    SetLastErrorFromErrno(errno, path);
    return kInvalidHandle;
  }
  return fd;
}

FileHandle OsCreateFile(const char* name, const WChar* nameW) {
  char path[kHostNameSize];
  if (!HostName(name, nameW, path)) return kInvalidHandle;
  if (path[0] == 0) {
    SetLastErrorValue(kErrorPathNotFound);
    return kInvalidHandle;
  }
  struct stat st;
  if (stat(path, &st) == 0 && (S_ISDIR(st.st_mode) || HostIsReadOnlyMode(st.st_mode))) {
    SetLastErrorValue(kErrorAccessDenied);
    return kInvalidHandle;
  }
  // O_TRUNC empties an existing file, as CREATE_ALWAYS does on Windows. The mode 0666 is still
  // reduced by the umask.
  int fd = open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    SetLastErrorFromErrno(errno, path);
    return kInvalidHandle;
  }
  return fd;
}

bool OsCloseFile(FileHandle h) {
  // A close interrupted by a signal is not repeated: on Linux the descriptor is already released,
  // and its number may soon belong to another file.
  if (close(int(h)) == 0) return true;
  SetLastErrorFromErrno(errno, nullptr);
  return false;
}

bool OsReadFile(FileHandle h, void* buffer, u32 size, u32* done) {
  *done = 0;
  for (;;) {
    ssize_t n = read(int(h), buffer, size);
    if (n >= 0) {
      *done = u32(n);
      return true;
    }
    if (errno != EINTR) break;
  }
  SetLastErrorFromErrno(errno, nullptr);
  return false;
}

bool OsWriteFile(FileHandle h, const void* buffer, u32 size, u32* done) {
  const u8* p = static_cast<const u8*>(buffer);
  *done = 0;
  while (*done < size) {
    // One write may take only part of the data: if 6 of 10 bytes go out, the next round sends the
    // other 4 from p + 6.
    ssize_t n = write(int(h), p + *done, size - *done);
    if (n > 0) {
      *done += u32(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 sets no errno, so it is reported as a full disk instead of looping forever.
    SetLastErrorFromErrno(n == 0 ? ENOSPC : errno, nullptr);
    return false;
  }
  return true;
}

bool OsSeekFile(FileHandle h, i64 distance, int origin, i64* newPos) {
  int whence = origin == kSeekCurrent ? SEEK_CUR : origin == kSeekEnd ? SEEK_END : SEEK_SET;
  off_t pos = lseek(int(h), off_t(distance), whence);
  if (pos < 0) {
    if (errno == EINVAL)
      SetLastErrorValue(kErrorNegativeSeek);
    else
      SetLastErrorFromErrno(errno, nullptr);
    return false;
  }
  if (newPos != nullptr) *newPos = i64(pos);
  return true;
}

bool OsSetEndOfFile(FileHandle h) {
  // ftruncate wants a length, while the caller means the current position, so that is read first.
  off_t pos = lseek(int(h), 0, SEEK_CUR);
  if (pos >= 0 && ftruncate(int(h), pos) == 0) return true;
  SetLastErrorFromErrno(errno, nullptr);
  return false;
}

namespace {

struct timespec ToTimespec(const FileTime* t) {
  struct timespec ts;
  if (t == nullptr) {
    ts.tv_sec = 0;
    ts.tv_nsec = UTIME_OMIT;
    return ts;
  }
  i64 units = i64(*t) - i64(kUnixEpochFileTime);
  i64 sec = units / i64(kFileTimeUnitsPerSecond);
  i64 rem = units % i64(kFileTimeUnitsPerSecond);
  // Division rounds toward zero, but tv_nsec must not be negative. One unit before the epoch gives
  // sec 0 and rem -1, which becomes sec -1 and 999999900 nanoseconds.
  if (rem < 0) {
    rem += i64(kFileTimeUnitsPerSecond);
    sec--;
  }
  ts.tv_sec = time_t(sec);
  ts.tv_nsec = long(rem * 100);
  return ts;
}

}  // namespace

void OsSetFileTime(FileHandle h, const FileTime*, const FileTime* accessed, const FileTime* modified) {
  if (accessed == nullptr && modified == nullptr) return;
  // futimens expects the access time first, then the modification time.
  struct timespec times[2] = {ToTimespec(accessed), ToTimespec(modified)};
  // futimens is utimensat on the descriptor itself.
  futimens(int(h), times);
}

bool OsIsCharOrPipe(FileHandle h) {
  struct stat st;
  if (fstat(int(h), &st) != 0) return false;
  return S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
}

FileHandle OsCreateNewFile(const char* name, const WChar* nameW) {
  char path[kHostNameSize];
  if (!HostName(name, nameW, path)) return kInvalidHandle;
  if (path[0] == 0) {
    SetLastErrorValue(kErrorPathNotFound);
    return kInvalidHandle;
  }
  // O_EXCL with O_CREAT never follows a link at the name, even a dangling one.
  int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    SetLastErrorFromErrno(errno, path);
    return kInvalidHandle;
  }
  return fd;
}
