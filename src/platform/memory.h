// Process-heap allocation and the growable containers built on it.
//
// Every dynamic object of the system comes from MemAlloc and goes back through
// MemFree. A container that cannot grow ends the process with the memory
// report of the error state ("Not enough memory", exit code 8).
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

// Test seam: when set, MemAlloc/MemResize fail for requests above this many
// bytes (0 = no limit).
extern size_t gMemFailAbove;

// The end of the process when memory runs out: the program's handler (the
// memory report and the exit routine), or exit code 8 without one. The
// containers and the decoders' set-up still end here.
[[noreturn]] void MemoryErrorExit();
extern void (*gMemoryErrorHandler)();

// Growable array of trivially copyable elements. Growth to
// capacity + capacity / 4 + 32, or to the size when that is larger.
template <typename T>
class Buffer {
 public:
  Buffer() : data(nullptr), size(0), capacity(0) {}
  explicit Buffer(u32 n) : data(nullptr), size(0), capacity(0) {
    if (n > 0) {
      data = static_cast<T*>(MemAlloc(size_t(n) * sizeof(T)));
      if (data == nullptr) MemoryErrorExit();
      size = capacity = n;
    }
  }
  ~Buffer() { MemFree(data); }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  // The Try forms answer false when memory runs out and leave the buffer as
  // it was; the others end the process then.
  bool TryGrow(u32 n) {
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
  bool TrySetSize(u32 n) {
    if (n > capacity) return TryGrow(n - size);
    size = n;
    return true;
  }
  bool TryPush(T v) {
    if (!TryGrow(1)) return false;
    data[size - 1] = v;
    return true;
  }
  void Grow(u32 n) {
    if (!TryGrow(n)) MemoryErrorExit();
  }
  void SetSize(u32 n) {
    if (!TrySetSize(n)) MemoryErrorExit();
  }
  void Push(T v) {
    Grow(1);
    data[size - 1] = v;
  }
  // Keeps the first n elements (n <= size) and the storage; never allocates.
  void Truncate(u32 n) {
    if (n < size) size = n;
  }
  void PushByte(T b) { Push(b); }
  void Append(const T* p, u32 n) {
    u32 old = size;
    Grow(n);
    for (u32 i = 0; i < n; i++) data[old + i] = p[i];
  }
  void Reset() {
    MemFree(data);
    data = nullptr;
    size = capacity = 0;
  }
  void Assign(const Buffer& other) {
    if (!TryAssign(other)) MemoryErrorExit();
  }
  bool TryAssign(const Buffer& other) {
    Reset();
    if (!TrySetSize(other.size)) return false;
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
  // Appends str (and wide, when given and not empty); returns the offset of the
  // new string in `text`.
  u32 AddString(const char* str, const WChar* wide = nullptr);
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
