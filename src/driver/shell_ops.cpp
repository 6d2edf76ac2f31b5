#include "driver/shell_ops.h"

#include "platform/text.h"

void ScanStart(FolderScan& scan, const char* mask) {
  scan.handle = nullptr;
  scan.first = true;
  StrCopyN(scan.mask, mask, kNameSize - 1);
  scan.mask[kNameSize - 1] = 0;
}
