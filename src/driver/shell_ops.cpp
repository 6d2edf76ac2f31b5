/*
 * Puts a scan at its start, before gShell.scanNext takes entries from it.
 */
#include "driver/shell_ops.h"

#include "platform/text.h"

void ScanStart(FolderScan& scan, const char* mask) {
  scan.state = nullptr;
  scan.first = true;
  scan.scanner.SetMask(mask);
}
