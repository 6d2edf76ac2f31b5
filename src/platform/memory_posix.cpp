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

// Below this size a table comes from the heap.
constexpr size_t kMappedTable = size_t(256) << 10;

void* MemAllocTable(size_t n) {
  if (Refused(n)) return nullptr;
  if (n < kMappedTable) return calloc(n == 0 ? 1 : n, 1);
  void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  // Fresh pages are zero; one write to each takes them in address order.
  // (Populating the range in one call costs less in all, but holds up the
  // mappings of the process's other threads meanwhile.)
  volatile u8* bytes = static_cast<u8*>(p);
  for (size_t i = 0; i < n; i += 4096) bytes[i] = 0;
  return p;
}

void MemFreeTable(void* p, size_t n) {
  if (p == nullptr) return;
  if (n < kMappedTable) {
    free(p);
  } else {
    munmap(p, n);
  }
}
