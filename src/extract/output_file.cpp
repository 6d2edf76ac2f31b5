/*
 * Opens an output file, settling first what happens to a file already under that name.
 * CreateOutputFile frees the name if it is merely a short alias, otherwise asks, and may change
 * the caller's name on a rename. Its declined flag separates a file the user kept from one that
 * could not be created.
 */
#include "extract/output_file.h"

#include "driver/error_state.h"
#include "platform/find_file.h"
#include "platform/folders.h"
#include "platform/move_file.h"
#include "platform/path.h"
#include "platform/text.h"
#include "ui/prompts.h"

namespace {

// name with its name part replaced by part (at most kNameSize characters).
bool ReplaceNamePart(char* dest, const char* name, const char* part) {
  size_t folder = size_t(NameStart(name) - name);
  if (folder + StrLen(part) >= size_t(kNameSize)) return false;
  MemCopy(dest, name, folder);
  StrCopy(dest + folder, part);
  return true;
}

}  // namespace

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

bool CreateOutputFile(ExtractOptions&, DiskFile* file, char* name, WChar* nameW, u32 dosTime, u64 unpackedSize64,
                      u32, bool* declined) {
  *declined = false;
  bool aliasTried = false;
  // Tested again after each rename, so a new name that is also taken leads to another question.
  while (FileExists(name, nameW)) {
    if (!aliasTried) {
      aliasTried = true;
      if (FreeShortNameAlias(name, nameW)) continue;
    }
    char asked[kNameSize];
    StrCopy(asked, name);
    char answer = 0;
    AskReplace(&answer, asked, unpackedSize64 & 0xFFFFFFFFu, dosTime);
    if (answer == 'Y') break;
    if (answer == 'N') {
      *declined = true;
      return false;
    }
    if (answer == 'R') {
      // An answer without a folder replaces only the name part, keeping the entry's folder.
      if (NameStart(asked) == asked) {
        char renamed[kNameSize];
        if (ReplaceNamePart(renamed, name, asked)) StrCopy(name, renamed);
      } else {
        StrCopy(name, asked);
      }
      // The wide name still holds the old name and would otherwise be used in place of the new
      // one.
      nameW[0] = 0;
      continue;
    }
    if (answer == 'C') Exit(kExitUserBreak);
    // No answer at all: the question could not be shown (the dialog failed
    // to open, or there is no prompt). Asking again would fail the same way
    // for ever, so the existing file is kept as on No.
    if (answer == 0) {
      *declined = true;
      return false;
    }
  }
  if (file != nullptr && file->Create(name, nameW)) return true;
  // The first attempt may fail on a read-only file or a missing folder; both are dealt with before
  // the second.
  ClearFileAttr(name, nameW);
  CreatePath(name, nameW, true);
  if (file != nullptr) return file->Create(name, nameW);
  // Without a DiskFile the caller only wants the name freed, so success means the file is deleted.
  return DeleteFileByName(name, nameW);
}
