#include "driver/delete_command.h"

#include "driver/sfx_paths.h"
#include "driver/shell_ops.h"
#include "platform/disk_file.h"
#include "platform/path.h"
#include "platform/text.h"

namespace {

// The current folder is a drive or share root.
bool IsRootFolder(const char* current) {
  char root[kNameSize];
  GetRootPart(current, root);
  size_t rootLength = StrLen(root);
  if (rootLength == 0 || !IsSlash(root[rootLength - 1])) rootLength++;
  size_t length = StrLen(current);
  return length < 4 || rootLength >= length;
}

int DecimalDigits(int n) {
  int digits = 1;
  for (; n >= 10; n /= 10) digits++;
  return digits;
}

// Moves an entry that cannot be deleted to the first free "name.N.tmp". An
// entry whose new name would not fit a name buffer stays where it is:
// FormatText cuts at 1023 characters, which would give another name (or, for
// a name of 1023 characters, the name itself for every N).
void MoveAside(const char* name) {
  size_t length = StrLen(name);
  char aside[kNameSize];
  for (int n = 0;; n++) {
    if (length + 5 + size_t(DecimalDigits(n)) >= size_t(kNameSize)) return;
    FormatText(aside, "%s.%d.tmp", name, n);
    if (!FileExistsByName(aside)) break;
  }
  if (gShell.moveFile(name, aside) && NtMajorVersion() != 0) gShell.deleteAtRestart(aside);
}

}  // namespace

void DeleteCommand(const char* value) {
  char current[kNameSize];
  if (!gShell.getCurrentFolder(current, kNameSize) || current[0] == 0) return;
  current[kNameSize - 1] = 0;
  char mask[kNameSize];
  StrCopy(mask, current);
  sfx::AddSlash(mask);
  sfx::AppendCut(mask, value, kNameSize);

  FolderScan scan;
  ScanStart(scan, mask);
  FindData entry;
  while (gShell.scanNext(scan, entry)) {
    gShell.setFileAttributes(entry.name, 0);
    if (entry.isDir && NtMajorVersion() != 4) {
      // No folder is removed by a wildcard in a drive or share root; the
      // command ends at the first one met there.
      if (IsRootFolder(current) && HasWildcards(value, nullptr)) break;
      gShell.deleteTree(entry.name);
    }
    if (!FileExistsByName(entry.name)) continue;
    if (gShell.deleteFile(entry.name)) continue;
    MoveAside(entry.name);
  }
  gShell.scanClose(scan);
}
