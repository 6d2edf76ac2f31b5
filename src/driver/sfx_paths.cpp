/*
 * Both helpers edit a terminated text in place, bounded by the buffer size.
 */
#include "driver/sfx_paths.h"

#include "platform/path.h"
#include "platform/text.h"

namespace sfx {

void AddSlash(char* path) {
  size_t n = StrLen(path);
  if (n == 0 || IsSlash(*LastCharPos(path)) || n + 1 >= size_t(kNameSize)) return;
  path[n] = '\\';
  path[n + 1] = 0;
}

void AppendCut(char* dest, const char* src, size_t size) {
  // With size 8 and "abcde" in dest, two more characters fit.
  size_t n = StrLen(dest);
  while (*src != 0 && n + 1 < size) dest[n++] = *src++;
  dest[n] = 0;
}

}  // namespace sfx
