// Heap functions of the host build.
#include <stdlib.h>
#include <sys/mman.h>

#include "platform/memory.h"

size_t gMemFailAbove = 0;
u32 gMemFailAt = 0;
u32 gMemAllocations = 0;

static bool Refused(size_t n) {
  if (gMemFailAt != 0 && ++gMemAllocations >= gMemFailAt) return true;
  return gMemFailAbove != 0 && n > gMemFailAbove;
}

void* MemAlloc(size_t n) {
  if (Refused(n)) return nullptr;
  return malloc(n == 0 ? 1 : n);
}

void MemFree(void* p) { free(p); }

void* MemAllocZeroed(size_t n) {
  if (Refused(n)) return nullptr;
  return calloc(n == 0 ? 1 : n, 1);
}

void* MemResize(void* p, size_t n) {
  if (Refused(n)) return nullptr;
  return realloc(p, n == 0 ? 1 : n);
}

void* MemAllocLarge(size_t n) {
  if (Refused(n)) return nullptr;
  // Whole huge pages, aligned, marked for the kernel's transparent huge pages
  // (a hint: without them the block is ordinary memory).
  const size_t kHugePage = size_t(2) << 20;
  if (n < kHugePage) return malloc(n == 0 ? 1 : n);
  const size_t rounded = (n + kHugePage - 1) & ~(kHugePage - 1);
  void* p = aligned_alloc(kHugePage, rounded);
#ifdef MADV_HUGEPAGE
  if (p != nullptr) madvise(p, rounded, MADV_HUGEPAGE);
#endif
  return p;
}

void MemFreeLarge(void* p) { free(p); }
