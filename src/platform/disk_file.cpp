// The steps of DiskFile that are the same on every backend; the
// system calls themselves are the primitives of platform/disk_file_os.h.
#include "platform/disk_file.h"

#include "platform/disk_file_os.h"
#include "platform/folders.h"
#include "platform/last_error.h"
#include "platform/text.h"

// Carries a file from open to delete over the Os primitives and decides what a failure leads to. A
// successful open or create stores the handle and both names and enters the object in the table;
// closing takes it out again, so CloseAll finds what is still open. The names outlive the handle,
// which lets Delete close first and then remove the file by name. With reportErrors set, a failed
// read, write, seek or close goes to an exit function.
DiskFile* gOpenFileTable[kOpenFileSlots];
int gNtVersionOverride = -1;
i64 gWriteFailAfter = -1;

namespace {

// Non-zero while CloseAll runs.
u32 gClosingAll = 0;

// The device read limit: a failed large read from a character
// device or pipe is made once more with this many bytes.
constexpr i32 kDeviceReadLimit = 20000;

// The write primitive with the test seam in front of it (the module, which
// holds no tests, writes without it).
bool WriteWithSeam(FileHandle h, const void* buffer, u32 size, u32* done) {
#if !VAZ_SMALL_CODE
  if (gWriteFailAfter >= 0 && i64(size) > gWriteFailAfter) {
    u32 part = u32(gWriteFailAfter);
    gWriteFailAfter = -1;
    *done = 0;
    if (part > 0) OsWriteFile(h, buffer, part, done);
    SetLastErrorValue(kErrorDiskFull);
    return false;
  }
  if (gWriteFailAfter >= 0) gWriteFailAfter -= size;
#endif
  return OsWriteFile(h, buffer, size, done);
}

}  // namespace

DiskFile::DiskFile()
    : handle(kInvalidHandle), createdHere(false), mayDelete(true), shareWrite(false), closeSerial(0),
      lastError(0) {
  name[0] = 0;
  nameW[0] = 0;
}

DiskFile::~DiskFile() {
  if (handle != kInvalidHandle) {
    if (createdHere && mayDelete)
      Delete();
    else
      Close();
  }
  // A close that failed during CloseAll leaves its table entry behind with the handle already
  // invalid. Without this call the table would then point to a destroyed object.
  LeaveTable();
}

void DiskFile::Failed() { lastError = GetLastErrorValue(); }

void DiskFile::CopyNames(const char* newName, const WChar* newNameW) {
  // The wide name is settled first because the ANSI name is converted from it when only a wide
  // name is given. The pointer tests let a caller pass the object's own buffers.
  if (newNameW != nullptr) {
    if (newNameW != nameW) {
      StrCopyNW(nameW, newNameW, kNameSize - 1);
      nameW[kNameSize - 1] = 0;
    }
  } else {
    nameW[0] = 0;
  }
  if (newName != nullptr) {
    if (newName != name) {
      StrCopyN(name, newName, kNameSize - 1);
      name[kNameSize - 1] = 0;
    }
  } else {
    WideToAnsi(nameW, name, kNameSize);
  }
}

void DiskFile::EnterTable() {
  int freeSlot = -1;
  for (int i = 0; i < kOpenFileSlots; i++) {
    // The scan goes on past a free slot, since this object may stand further down and must not be
    // entered twice. With no slot free the file stays usable, but CloseAll does not reach it.
    if (gOpenFileTable[i] == this) return;
    if (freeSlot < 0 && gOpenFileTable[i] == nullptr) freeSlot = i;
  }
  if (freeSlot >= 0) gOpenFileTable[freeSlot] = this;
}

void DiskFile::LeaveTable() {
  for (int i = 0; i < kOpenFileSlots; i++)
    if (gOpenFileTable[i] == this) gOpenFileTable[i] = nullptr;
}

bool DiskFile::Open(const char* newName, const WChar* newNameW, bool forUpdate, bool shareWriteNow) {
  createdHere = false;
  FileHandle h = OsOpenFile(newName, newNameW, forUpdate, shareWrite || shareWriteNow);
  if (h == kInvalidHandle) {
    Failed();
    return false;
  }
  handle = h;
  CopyNames(newName, newNameW);
  EnterTable();
  return true;
}

bool DiskFile::Create(const char* newName, const WChar* newNameW) {
  FileHandle h = OsCreateFile(newName, newNameW);
  handle = h;
  createdHere = true;
  CopyNames(newName, newNameW);
  if (h != kInvalidHandle) {
    EnterTable();
  } else {
    Failed();
    LeaveTable();
  }
  return h != kInvalidHandle;
}

bool DiskFile::Close() {
  bool closed = true;
  if (handle != kInvalidHandle) {
    closed = OsCloseFile(handle);
    if (closed || gClosingAll == 0) LeaveTable();
    handle = kInvalidHandle;
    if (!closed) Failed();
  }
  closeSerial++;
  return closed;
}

bool DiskFile::Delete() {
  if (!mayDelete) return false;
  if (handle != kInvalidHandle) Close();
  return DeleteFileByName(name, nameW);
}

i32 DiskFile::ReadOnce(void* buffer, i32 size) {
  u32 done = 0;
  if (size < 0) size = 0;
  if (OsReadFile(handle, buffer, u32(size), &done)) return i32(done);
  // Requests of 20000 bytes or fewer are not repeated, as the second try would be no smaller.
  if (size > kDeviceReadLimit && IsCharOrPipe() && OsReadFile(handle, buffer, kDeviceReadLimit, &done))
    return i32(done);
  return -1;
}

i32 DiskFile::Read(void* buffer, i32 size) {
  i32 n = ReadOnce(buffer, size);
  if (n == -1) Failed();
  return n;
}

bool DiskFile::Write(const void* buffer, i32 size) {
  if (size <= 0) return true;
  u32 done = 0;
  if (WriteWithSeam(handle, buffer, u32(size), &done)) return true;
  Failed();
  u32 error = lastError;
  // Back to where this write began, so that the bytes already written are
  // written once only when the caller tries again.
  if (done > 0 && done < u32(size)) {
    i64 pos = Tell();
    if (pos >= 0) SeekQuiet(pos - i64(done), kSeekBegin);
  }
  SetLastErrorValue(error);
  lastError = error;
  return false;
}

bool DiskFile::SeekQuiet(i64 offset, int origin) {
  if (handle == kInvalidHandle) return true;
  if (offset < 0 && origin != kSeekBegin) {
    offset += origin == kSeekCurrent ? Tell() : GetLength();
    origin = kSeekBegin;
  }
  if (OsSeekFile(handle, offset, origin, nullptr)) return true;
  Failed();
  return false;
}

i64 DiskFile::Tell() {
  i64 pos;
  if (OsSeekFile(handle, 0, kSeekCurrent, &pos)) return pos;
  Failed();
  return -1;
}

i64 DiskFile::GetLength() {
  // The result of Tell is taken at the end of the file, before the destructor of saver restores
  // the old position.
  FilePosSaver saver(*this);
  Seek(0, kSeekEnd);
  return Tell();
}

u8 DiskFile::ReadByte() {
  u8 b = 0;
  return Read(&b, 1) == 1 ? b : 0;
}

bool DiskFile::CutAtPosition() { return OsSetEndOfFile(handle); }

void DiskFile::SetLength(i64 size) {
  // The cut happens at the current position, so nothing is cut when this seek fails. Afterwards
  // the position is the beginning, not the earlier one.
  if (SeekQuiet(size, kSeekBegin)) {
    CutAtPosition();
    Seek(0, kSeekBegin);
  }
}

void DiskFile::SetFileTimes(const CalendarTime* modified, const CalendarTime* created,
                            const CalendarTime* accessed) {
  FileTime m, c, a;
  // Each pointer is set only once its conversion has succeeded, so an unfilled structure is not
  // passed on.
  const FileTime* pm = modified != nullptr && modified->year != 0 && ToFileTime(*modified, m) ? &m : nullptr;
  const FileTime* pc = created != nullptr && created->year != 0 && ToFileTime(*created, c) ? &c : nullptr;
  const FileTime* pa = accessed != nullptr && accessed->year != 0 && ToFileTime(*accessed, a) ? &a : nullptr;
  OsSetFileTime(handle, pc, pa, pm);
}

bool DiskFile::SetAttributes(u32 attributes) { return SetFileAttr(name, nameW, attributes); }

bool DiskFile::IsCharOrPipe() { return handle != kInvalidHandle && OsIsCharOrPipe(handle); }

bool DiskFile::CloseAll() {
  gClosingAll++;
  bool result = true;
  for (int i = 0; i < kOpenFileSlots; i++) {
    DiskFile* f = gOpenFileTable[i];
    if (f == nullptr) continue;
    bool ok = f->createdHere ? f->Delete() : f->Close();
    if (ok)
      gOpenFileTable[i] = nullptr;
    else
      result = false;
  }
  gClosingAll--;
  return result;
}

bool DiskFile::CreateNew(const char* newName, const WChar* newNameW) {
  FileHandle h = OsCreateNewFile(newName, newNameW);
  handle = h;
  createdHere = true;
  CopyNames(newName, newNameW);
  if (h != kInvalidHandle) {
    EnterTable();
  } else {
    Failed();
    LeaveTable();
  }
  return h != kInvalidHandle;
}
