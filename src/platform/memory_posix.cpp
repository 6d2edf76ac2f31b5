// Heap functions of the host build.
#include <stdlib.h>

#include "platform/memory.h"

size_t gMemFailAbove = 0;

void* MemAlloc(size_t n) {
  if (gMemFailAbove != 0 && n > gMemFailAbove) return nullptr;
  // malloc(0) may return null, which callers would take for a failure.
  return malloc(n == 0 ? 1 : n);
}

void MemFree(void* p) { free(p); }

void* MemResize(void* p, size_t n) {
  if (gMemFailAbove != 0 && n > gMemFailAbove) return nullptr;
  // On failure the old block stays valid and still belongs to the caller.
  return realloc(p, n == 0 ? 1 : n);
}
