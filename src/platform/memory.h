// Process-heap allocation and the growable containers built on it.
//
// Every dynamic object of the system comes from MemAlloc and goes back through
// MemFree. A container that cannot grow says so to its caller.
#pragma once

#include "platform/base.h"

// n bytes from the process heap, not initialised; null on failure.
void* MemAlloc(size_t n);
// Returns a block to the heap; null is ignored.
void MemFree(void* p);
// Resizes a block (contents move with it); MemAlloc for null; null on failure.
void* MemResize(void* p, size_t n);
// A large block read at random places (the PPM model memory): as MemAlloc,
// but where the system offers it the block is backed by huge pages, which
// spares most address-translation misses. Freed only through MemFreeLarge.
void* MemAllocLarge(size_t n);
void MemFreeLarge(void* p);
// A large table, all zero, that will be written all over (a match finder's
// hash heads): where the system offers it, its pages are all taken from the
// system here, in address order, rather than at random places as the table
// is first written, which costs more. Null on failure. Freed only through
// MemFreeTable, with the same size.
void* MemAllocTable(size_t n);
void MemFreeTable(void* p, size_t n);
// n bytes from the process heap, all zero; null on failure. Freed with
// MemFree. Fresh pages of a large block come zeroed from the system, so the
// clearing costs only the pages that are used.
void* MemAllocZeroed(size_t n);

// Test seams of every allocation (MemAlloc, MemAllocZeroed, MemResize,
// MemAllocLarge, MemAllocTable):
// - gMemFailAbove: when set, requests above this many bytes fail (0 = no
//   limit);
// - gMemFailAt: when set, the allocations are counted in gMemAllocations and
//   from the one that brings the count to gMemFailAt on every one fails (a
//   count no run reaches only counts). Single-threaded use only.
extern size_t gMemFailAbove;
extern u32 gMemFailAt;
extern u32 gMemAllocations;

// The end of the process when memory runs out, for the programs themselves
// (the module's driver, `vaz`, the writing side): the program's handler (the
// memory report and the exit routine), or exit code 8 without one. Nothing
// below the programs calls it: the containers, the decoders and reading and
// extracting archives answer a lack of memory as a result.
[[noreturn]] void MemoryErrorExit();
extern void (*gMemoryErrorHandler)();

// Growable array of trivially copyable elements. Growth to
// capacity + capacity / 4 + 32, or to the size when that is larger. Every
// operation that may allocate answers false when memory runs out and leaves
// the buffer as it was.
template <typename T>
class Buffer {
 public:
  Buffer() : data(nullptr), size(0), capacity(0) {}
  ~Buffer() { MemFree(data); }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  [[nodiscard]] bool Grow(u32 n) {
    u32 newSize = size + n;
    if (capacity < newSize) {
      u32 newCap = capacity + capacity / 4 + 32;
      if (newCap < newSize) newCap = newSize;
      T* p = static_cast<T*>(MemResize(data, size_t(newCap) * sizeof(T)));
      if (p == nullptr) return false;
      data = p;
      capacity = newCap;
    }
    size = newSize;
    return true;
  }
  [[nodiscard]] bool SetSize(u32 n) {
    if (n > capacity) return Grow(n - size);
    size = n;
    return true;
  }
  [[nodiscard]] bool Push(T v) {
    if (!Grow(1)) return false;
    data[size - 1] = v;
    return true;
  }
  [[nodiscard]] bool Append(const T* p, u32 n) {
    u32 old = size;
    if (!Grow(n)) return false;
    for (u32 i = 0; i < n; i++) data[old + i] = p[i];
    return true;
  }
  // Keeps the first n elements (n <= size) and the storage; never allocates.
  void Truncate(u32 n) {
    if (n < size) size = n;
  }
  void Reset() {
    MemFree(data);
    data = nullptr;
    size = capacity = 0;
  }
  // A copy of other; false (and the buffer empty) when memory runs out.
  [[nodiscard]] bool Assign(const Buffer& other) {
    Reset();
    if (!SetSize(other.size)) return false;
    for (u32 i = 0; i < other.size; i++) data[i] = other.data[i];
    return true;
  }
  T& operator[](u32 i) { return data[i]; }
  const T& operator[](u32 i) const { return data[i]; }

  T* data;
  u32 size;
  u32 capacity;
};

typedef Buffer<u8> ByteBuffer;
typedef Buffer<WChar> WideBuffer;
typedef Buffer<u32> OffsetArray;

// A list of ANSI strings, each optionally with a wide form.
class TextList {
 public:
  TextList();
  // Appends str (and wide, when given and not empty); false, and the list as
  // it was, when memory runs out.
  [[nodiscard]] bool AddString(const char* str, const WChar* wide = nullptr);
  // Next string and its wide form (null when it has none); false at the end.
  bool GetNext(const char** str, const WChar** wide);
  // Copies the next string and its wide form (empty when none) into
  // destinations of n characters each, terminator included; false with a null
  // ANSI destination or at the end.
  bool GetString(char* dest, WChar* destW, int n);
  // The next ANSI string or null.
  const char* NextString();
  void Rewind();
  void Clear();

  ByteBuffer text;
  u32 readPos;
  WideBuffer wideText;
  u32 wideReadPos;
  OffsetArray wideOwners;
  u32 wideIndex;
  u32 count;
};
