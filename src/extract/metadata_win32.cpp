/*
 * Writes the security descriptors and alternate data streams held in an archive's sub blocks onto
 * files that are already on disk. Both restore routines do nothing where NtMajorVersion gives 0,
 * and they report trouble through the archive's session because they return no result. The
 * privileges are requested once per process, and the outcome kept in the globals decides how much
 * of a descriptor is applied.
 */
#include <windows.h>

#include "archive/archive_reader.h"
#include "extract/metadata.h"
#include "platform/disk_file.h"
#include "platform/find_file.h"
#include "platform/folders.h"
#include "platform/memory.h"
#include "platform/text.h"

namespace {

bool gPrivilegesTried = false;
bool gSecurityPrivilegeEnabled = false;

bool EnablePrivilege(HANDLE token, const char* privilege) {
  TOKEN_PRIVILEGES tp;
  tp.PrivilegeCount = 1;
  tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (!LookupPrivilegeValueA(nullptr, privilege, &tp.Privileges[0].Luid)) return false;
  if (!AdjustTokenPrivileges(token, FALSE, &tp, 0, nullptr, nullptr)) return false;
  // AdjustTokenPrivileges also succeeds when the token does not hold the privilege; only the last
  // error then tells that nothing was enabled.
  return GetLastError() == 0;
}

}  // namespace

void EnableRestorePrivileges() {
  if (gPrivilegesTried) return;
  // Set before the attempt, so that a failure is not tried again for each later entry.
  gPrivilegesTried = true;
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token)) return;
  gSecurityPrivilegeEnabled = EnablePrivilege(token, "SeSecurityPrivilege");
  EnablePrivilege(token, "SeRestorePrivilege");
  CloseHandle(token);
}

void RestoreSecurity(ArchiveReader& archive, const char* name, const WChar* nameW) {
  if (NtMajorVersion() == 0) return;
  ByteBuffer descriptor;
  if (!archive.UnpackSubBlock(&descriptor, nullptr)) return;
  EnableRestorePrivileges();
  SECURITY_INFORMATION parts = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  // Windows refuses the whole call when the SACL is asked for without this privilege, so owner,
  // group and DACL are then set alone.
  if (gSecurityPrivilegeEnabled) parts |= SACL_SECURITY_INFORMATION;
  BOOL ok;
  if (nameW != nullptr && nameW[0] != 0)
    ok = SetFileSecurityW(reinterpret_cast<const wchar_t*>(nameW), parts, descriptor.data);
  else
    ok = SetFileSecurityA(name, parts, descriptor.data);
  if (!ok) archive.session.SetCode(kExitWarning);
}

void RestoreStream(ArchiveReader& archive, const char* name, const WChar* nameW) {
  if (NtMajorVersion() == 0) return;
  WChar base[kNameSize + 2];
  if (nameW != nullptr && nameW[0] != 0)
    StrCopyNW(base, nameW, kNameSize - 1);
  else
    AnsiToWide(name, base, kNameSize);
  base[kNameSize - 1] = 0;
  // A one-letter name followed by ":s" would be read as a drive: "a" becomes ".\a", and the stream
  // path ".\a:s".
  if (StrLenW(base) == 1) {
    WChar one = base[0];
    base[0] = '.';
    base[1] = '\\';
    base[2] = one;
    base[3] = 0;
  }
  const ByteBuffer& stored = archive.sub.subData;
  int units = int(stored.size / 2);
  size_t baseLength = StrLenW(base);
  // units comes from the archive, so the length is checked before the units are copied into
  // streamName.
  if (baseLength + size_t(units) >= 1026) {
    archive.session.SetCode(kExitCrc);
    return;
  }
  WChar streamName[kNameSize + 2];
  BytesToWide(stored.data, streamName, units);
  streamName[units] = 0;
  // A stored name that is not a plain stream name could address another path
  // once appended to the file name: it is treated as damaged data.
  if (!IsPlainStreamName(streamName, units)) {
    archive.session.SetCode(kExitCrc);
    return;
  }
  WChar streamPath[2 * kNameSize + 4];
  StrCopyW(streamPath, base);
  StrCatW(streamPath, streamName);

  FindData found;
  // Looked up before the stream is written, because writing it changes the file's times; found
  // keeps the old times and attributes for the steps below.
  bool baseFound = FindFile(name, nameW, found);
  bool readOnly = baseFound && (found.attributes & kAttrReadOnly) != 0;
  if (readOnly) SetFileAttr(name, nameW, found.attributes & ~kAttrReadOnly);

  char streamPathA[2 * kNameSize + 4];
  WideToAnsi(streamPath, streamPathA, sizeof streamPathA);
  {
    DiskFile stream;
    if (stream.Create(streamPathA, streamPath)) {
      if (archive.UnpackSubBlock(nullptr, &stream)) stream.Close();
    } else {
      archive.session.SetCode(kExitCreate);
      archive.session.ReportFailure(kTextCannotCreate, stream.name, stream.lastError);
    }
  }
  if (baseFound) {
    DiskFile file;
    if (file.Open(name, nameW, true, true)) {
      FILETIME times[3];
      for (int i = 0; i < 3; i++) {
        // Each raw time is one 64-bit value; FILETIME wants its low and high 32 bits apart.
        times[i].dwLowDateTime = DWORD(found.rawTimes[i]);
        times[i].dwHighDateTime = DWORD(found.rawTimes[i] >> 32);
      }
      SetFileTime(reinterpret_cast<HANDLE>(file.handle), &times[0], &times[1], &times[2]);
    }
  }
  // Comes last, since a read-only file could not be opened for writing to set its times.
  if (readOnly) SetFileAttr(name, nameW, found.attributes);
}
