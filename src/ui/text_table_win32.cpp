#include <windows.h>

#include "ui/text_catalog.h"

// The module has its string table as a resource; other Windows programs of the
// project (vaz.exe, the tests) have none and use the built-in table.
void LoadStringResource(int id, char* buf, int size) {
  buf[0] = 0;
  if (LoadStringA(GetModuleHandleA(nullptr), UINT(id), buf, size) <= 0) {
    lstrcpynA(buf, BuiltinText(id), size);
  }
}
