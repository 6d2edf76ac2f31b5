// Heap functions on the process heap.
#include <windows.h>

#include "platform/memory.h"

size_t gMemFailAbove = 0;
u32 gMemFailAt = 0;
u32 gMemAllocations = 0;

// The module itself has no tests: its allocations never consult the seams.
static bool Refused([[maybe_unused]] size_t n) {
#if VAZ_SMALL_CODE
  return false;
#else
  if (gMemFailAt != 0 && ++gMemAllocations >= gMemFailAt) return true;
  return gMemFailAbove != 0 && n > gMemFailAbove;
#endif
}

void* MemAlloc(size_t n) {
  if (Refused(n)) return nullptr;
  return HeapAlloc(GetProcessHeap(), 0, n == 0 ? 1 : n);
}

void* MemAllocZeroed(size_t n) {
  if (Refused(n)) return nullptr;
  return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, n == 0 ? 1 : n);
}

void MemFree(void* p) {
  if (p != nullptr) HeapFree(GetProcessHeap(), 0, p);
}

void* MemResize(void* p, size_t n) {
  if (p == nullptr) return MemAlloc(n);
  if (Refused(n)) return nullptr;
  return HeapReAlloc(GetProcessHeap(), 0, p, n == 0 ? 1 : n);
}

// Large pages need a privilege that installers do not have: the process heap.
void* MemAllocLarge(size_t n) { return MemAlloc(n); }

void MemFreeLarge(void* p) { MemFree(p); }

void* MemAllocTable(size_t n) { return MemAllocZeroed(n); }

void MemFreeTable(void* p, size_t) { MemFree(p); }
