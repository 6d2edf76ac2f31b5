// The file object: opens, creates, reads, writes, positions, truncates, closes
// and deletes one file, carrying its name in ANSI and wide form.
//
// Wide-name rule: the wide system call is used when NtMajorVersion() is not 0
// and a non-empty wide name is given; otherwise the ANSI call with the ANSI
// name. The file object only reports: an operation that fails answers so and
// leaves the system's error value in lastError; what the user sees, and
// whether the work goes on, is for the caller to decide.
#pragma once

#include "platform/base.h"
#include "platform/time.h"

enum SeekOrigin { kSeekBegin = 0, kSeekCurrent = 1, kSeekEnd = 2 };

// The handle type of the backend: a HANDLE on Windows, a descriptor on the host.
typedef intptr_t FileHandle;
constexpr FileHandle kInvalidHandle = -1;

// The Windows major version on the NT platform, 0 elsewhere (GetVersionExA with
// a 148-byte record, asked once). The host backend reports an NT system (6).
u32 NtMajorVersion();
// Test seam: when not negative, NtMajorVersion answers this value.
extern int gNtVersionOverride;

// The wide-name rule: the wide call with the wide name when the system is NT
// and the wide name is given and not empty; otherwise the ANSI call.
inline bool UseWideName(const WChar* nameW) { return NtMajorVersion() != 0 && nameW != nullptr && nameW[0] != 0; }

class DiskFile {
 public:
  DiskFile();
  virtual ~DiskFile();
  DiskFile(const DiskFile&) = delete;
  DiskFile& operator=(const DiskFile&) = delete;

  // Either name may be null, not both. On failure nothing changes but
  // createdHere (false).
  bool Open(const char* name, const WChar* nameW, bool forUpdate = false, bool shareWriteNow = false);
  bool Create(const char* name, const WChar* nameW);
  bool Close();
  bool Delete();
  // Bytes read (0 at the end), or -1 on failure.
  i32 Read(void* buffer, i32 size);
  // Writes all bytes; on failure the position is back where the write began,
  // so that writing the same bytes again writes each of them once.
  bool Write(const void* buffer, i32 size);
  bool Seek(i64 offset, int origin) { return SeekQuiet(offset, origin); }
  bool SeekQuiet(i64 offset, int origin);
  // The position, or -1 on failure.
  i64 Tell();
  i64 GetLength();
  u8 ReadByte();
  bool CutAtPosition();
  void SetLength(i64 size);
  // Each time is used when non-null and set (year not 0).
  // A time that is not a valid calendar date is not used either (the file
  // keeps its time).
  void SetFileTimes(const CalendarTime* modified, const CalendarTime* created, const CalendarTime* accessed);
  bool SetAttributes(u32 attributes);
  bool IsCharOrPipe();
  bool IsOpen() const { return handle != kInvalidHandle; }

  // Closes every file in the open-file table; deletes those created here.
  static bool CloseAll();

  // Creates a new file, failing when anything exists under the name (a
  // file, a folder, a link, one whose target is missing too): a link at the
  // name is never followed. Otherwise as Create.
  bool CreateNew(const char* name, const WChar* nameW);

  FileHandle handle;
  bool createdHere;
  bool mayDelete;
  bool shareWrite;
  char name[kNameSize];
  WChar nameW[kNameSize];
  u32 closeSerial;
  // The system's error value of the last operation that failed.
  u32 lastError;

 private:
  void Failed();
  i32 ReadOnce(void* buffer, i32 size);
  void CopyNames(const char* newName, const WChar* newNameW);
  void EnterTable();
  void LeaveTable();
};

// The process-wide open-file table (OpenFileTable).
constexpr int kOpenFileSlots = 256;
extern DiskFile* gOpenFileTable[kOpenFileSlots];

// Test seam: when not negative, the next write that would go past this many
// more bytes writes only up to that point and fails (as a full disk does);
// the seam then switches itself off (-1).
extern i64 gWriteFailAfter;

// Restores a file's position when it goes out of scope, unless the file was
// closed in between.
class FilePosSaver {
 public:
  explicit FilePosSaver(DiskFile& f) : file(f), pos(f.Tell()), serial(f.closeSerial) {}
  ~FilePosSaver() {
    if (file.closeSerial == serial) file.Seek(pos, kSeekBegin);
  }

 private:
  DiskFile& file;
  i64 pos;
  u32 serial;
};
