#include "extract/output_file.h"

#include "platform/find_file.h"
#include "platform/folders.h"
#include "platform/last_error.h"
#include "platform/links.h"
#include "platform/move_file.h"
#include "platform/path.h"
#include "platform/text.h"

namespace {

// name with its name part replaced by part (at most kNameSize characters).
bool ReplaceNamePart(char* dest, const char* name, const char* part) {
  size_t folder = size_t(NameStart(name) - name);
  if (folder + StrLen(part) >= size_t(kNameSize)) return false;
  MemCopy(dest, name, folder);
  StrCopy(dest + folder, part);
  return true;
}

// Numbers tried for the temporary name of a replacement.
constexpr int kTemporaryNames = 1000;

// The name pair of the i-th temporary name beside name/nameW.
bool TemporaryName(const char* name, const WChar* nameW, int i, char* tmp, WChar* tmpW) {
  char part[32];
  FormatText(part, "~vaz%d.tmp", i);
  if (!ReplaceNamePart(tmp, name, part)) return false;
  tmpW[0] = 0;
  if (nameW != nullptr && nameW[0] != 0) {
    size_t folder = size_t(NameStartW(nameW) - nameW);
    size_t partLen = StrLen(part);
    if (folder + partLen >= size_t(kNameSize)) return false;
    MemCopy(tmpW, nameW, folder * sizeof(WChar));
    for (size_t k = 0; k <= partLen; k++) tmpW[folder + k] = WChar(u8(part[k]));
  }
  return true;
}

// Creates the file that will replace name: a new file under a temporary name
// in the same folder, so that the existing file stays as it is until the new
// contents have passed the check.
bool CreateReplacement(DiskFile& file, const char* name, const WChar* nameW) {
  for (int i = 0; i < kTemporaryNames; i++) {
    char tmp[kNameSize];
    WChar tmpW[kNameSize];
    if (!TemporaryName(name, nameW, i, tmp, tmpW)) return false;
    if (file.CreateNew(tmp, tmpW)) return true;
    if (!NameInUse(tmp, tmpW)) return false;
  }
  return false;
}

}  // namespace

bool IsReplacement(const DiskFile& file, const char* name) { return !StrEqual(file.name, name); }

bool FinishOutputFile(DiskFile& file, const char* name, const WChar* nameW) {
  if (!IsReplacement(file, name)) return true;
  // A read-only file is replaced like any other (the replace question has
  // cleared it already unless the answer was given for all files).
  ClearFileAttr(name, nameW);
  if (ReplaceByName(file.name, file.nameW, name, nameW)) return true;
  u32 error = GetLastErrorValue();
  DeleteFileByName(file.name, file.nameW);
  SetLastErrorValue(error);
  return false;
}

// Entry LONGNA~1.TXT may seem to exist because it is the short name of "LongName.txt". That file
// is moved to a temporary name, a placeholder takes the short name, and moving the file back makes
// Windows choose another alias. True means that the caller should test the name again.
bool FreeShortNameAlias(const char* name, const WChar* nameW) {
  FindData found;
  if (!FindFile(name, nameW, found)) return false;
  if (found.name[0] == 0 || found.shortName[0] == 0) return false;
  if (CompareNoCase(NameStart(found.name), found.shortName) == 0) return false;
  if (CompareNoCase(NameStart(name), found.shortName) != 0) return false;
  char tmp[kNameSize];
  bool haveTmp = false;
  // Tries rtmp0, rtmp123, rtmp246 and so on up to rtmp9963.
  for (int i = 0; i < 10000; i += 123) {
    char part[32];
    FormatText(part, "rtmp%d", i);
    if (!ReplaceNamePart(tmp, name, part)) return false;
    if (!FileExists(tmp, nullptr)) {
      haveTmp = true;
      break;
    }
  }
  if (!haveTmp) return false;
  char longPath[kNameSize];
  if (!ReplaceNamePart(longPath, name, NameStart(found.name))) return false;
  if (!MoveFileByName(longPath, tmp)) return false;
  bool created = false;
  DiskFile placeholder;
  if (!FileExists(name, nullptr)) created = placeholder.Create(name, nullptr);
  MoveFileByName(tmp, longPath);
  if (created) {
    // The placeholder may go only now: it had to hold the short name while the long one was
    // restored.
    placeholder.Close();
    placeholder.Delete();
  }
  return true;
}

bool CreateOutputFile(ExtractionSession& session, DiskFile* file, char* name, WChar* nameW, u32 dosTime, u64 unpackedSize64,
                      u32, bool* declined) {
  *declined = false;
  bool aliasTried = false;
  bool replacing = false;
  while (NameInUse(name, nameW)) {
    if (!aliasTried) {
      aliasTried = true;
      if (FreeShortNameAlias(name, nameW)) continue;
    }
    char asked[kNameSize];
    StrCopy(asked, name);
    char answer = 0;
    session.AskReplace(&answer, asked, unpackedSize64 & 0xFFFFFFFFu, dosTime);
    if (answer == 'Y') {
      replacing = true;
      break;
    }
    if (answer == 'N') {
      *declined = true;
      return false;
    }
    if (answer == 'R') {
      if (NameStart(asked) == asked) {
        char renamed[kNameSize];
        if (ReplaceNamePart(renamed, name, asked)) StrCopy(name, renamed);
      } else {
        StrCopy(name, asked);
      }
      nameW[0] = 0;
      replacing = false;
      continue;
    }
    if (answer == 'C') {
      session.Stop(kExitUserBreak);
      return false;
    }
    // No answer at all: the question could not be shown (the dialog failed
    // to open, or there is no prompt). Asking again would fail the same way
    // for ever, so the existing file is kept as on No.
    if (answer == 0) {
      *declined = true;
      return false;
    }
  }
  if (file == nullptr) {
    // A folder entry: the file (or link) that holds its name goes.
    ClearFileAttr(name, nameW);
    CreatePath(name, nameW, true);
    return DeleteFileByName(name, nameW);
  }
  // The existing file stays until its replacement has passed the check; a
  // new file is created only where nothing is, so neither ever goes through
  // a link that is there.
  // A device or pipe is opened as it is, for the write-error report that
  // output to one gets.
  if (replacing && IsDeviceName(name, nameW)) return file->Create(name, nameW);
  if (replacing) return CreateReplacement(*file, name, nameW);
  if (file->CreateNew(name, nameW)) return true;
  CreatePath(name, nameW, true);
  return file->CreateNew(name, nameW);
}
