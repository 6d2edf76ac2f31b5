// The sub-allocator of the PPM model: one block of model memory with a text
// area at the bottom and 12-byte units above it.
//
// Layout of the heap (positions are byte offsets from `heap`):
//
//   0 .. textEnd          bytes the model has appended (its copy of the input)
//   textEnd .. unitsStart free text room; slow allocations may borrow from its top
//   unitsStart .. lowCursor   blocks cut upward (state arrays, any size class)
//   lowCursor .. highCursor   the never-used gap
//   highCursor .. memorySize  single units cut downward (contexts)
//   memorySize .. memorySize + 12  a spare unit of zeros, so that the merge
//                                  never takes what follows the top for a
//                                  free block
//
// Every reference is a 32-bit offset, so the memory accounting, and with it the
// moment the model runs out of memory and restarts, is the same in the 32-bit
// module and in the 64-bit host build. Offset 0 is "none": no block ever starts
// there because the text area always lies below the units.
//
// Which allocation fails, and when, is part of the stream format (the encoder's
// model restarts at the same point), so the size classes, the split and merge
// rules and the borrowing from the text area are fixed and must not be tuned.
#pragma once

#include "platform/base.h"

// The 38 block sizes (in units) and, for 1..128 units, the smallest class
// that holds them.
struct PpmSizeClasses {
  static constexpr int kCount = 38;
  static constexpr u32 kMaxUnits = 128;
  u8 units[kCount];            // 1-4, 6-12 step 2, 15-24 step 3, 28-128 step 4
  u8 classOf[kMaxUnits];       // entry k: the class for k + 1 units
  constexpr PpmSizeClasses() : units(), classOf() {
    u32 u = 0;
    for (int i = 0; i < kCount; i++) {
      u += i < 4 ? 1 : i < 8 ? 2 : i < 12 ? 3 : 4;
      units[i] = u8(u);
    }
    int c = 0;
    for (u32 k = 0; k < kMaxUnits; k++) {
      if (units[c] < k + 1) c++;
      classOf[k] = u8(c);
    }
  }
};
inline constexpr PpmSizeClasses kPpmSizeClasses;

class PpmAllocator {
 public:
  static constexpr u32 kUnitSize = 12;
  static constexpr int kClassCount = PpmSizeClasses::kCount;
  static constexpr u32 kMaxBlockUnits = PpmSizeClasses::kMaxUnits;
  static constexpr u32 ClassUnits(int c) { return kPpmSizeClasses.units[c]; }
  // 1 <= n <= 128.
  static constexpr int UnitsToClass(u32 n) { return kPpmSizeClasses.classOf[n - 1]; }

  PpmAllocator();
  ~PpmAllocator();
  PpmAllocator(const PpmAllocator&) = delete;
  PpmAllocator& operator=(const PpmAllocator&) = delete;

  // Holds mib MiB (1..256) of model memory; keeps the heap when its size is
  // unchanged. False when the memory cannot be had (the allocator then holds
  // none).
  bool OpenMemory(u32 mib) { return OpenBytes(mib << 20); }
  // The same for any size in bytes (at least 64 KiB); used by tests and by
  // models whose size is not a whole number of MiB.
  bool OpenBytes(u32 size);
  void ReleaseMemory();
  // Holds no memory from now on, as after ReleaseMemory, but keeps the heap
  // for the next OpenBytes of the same size (callers that reuse one model for
  // unrelated streams).
  void SetAside();
  // Empties the free lists and lays the heap out afresh: seven eighths of the
  // memory (in whole groups of 7 units) for units, the rest for text.
  void ResetLayout();

  // Each returns the position of a block, or 0 when memory is exhausted.
  u32 TakeContext() {
    if (highCursor != lowCursor) return highCursor -= kUnitSize;
    if (freeLists[0] != 0) return Pop(0);
    return TakeUnitsSlow(0);
  }
  // 1 <= n <= 128.
  u32 TakeUnits(u32 n) {
    int c = UnitsToClass(n);
    if (freeLists[c] != 0) return Pop(c);
    u32 b = lowCursor;
    u32 size = ClassUnits(c) * kUnitSize;
    if (highCursor - b >= size) {
      lowCursor = b + size;
      return b;
    }
    return TakeUnitsSlow(c);
  }
  // A block of n + 1 units holding the n units of b (b itself when both sizes
  // share a class); 0 on failure, b is then unchanged and still owned.
  u32 GrowBlock(u32 b, u32 n);
  // A block of m < n units holding the first m units of b; never fails.
  u32 ShrinkBlock(u32 b, u32 n, u32 m);
  void ReleaseUnits(u32 b, u32 n) { Push(b, UnitsToClass(n)); }

  // The steps below are public so that tests can drive them directly.
  u32 TakeUnitsSlow(int c);
  // Keeps the first ClassUnits(small) units of the free block b and files
  // the rest on the free lists.
  void SplitFree(u32 b, int big, int small);
  // Joins free blocks that are neighbours in memory and files them again.
  void MergeFreeBlocks();
  void Push(u32 b, int c) {
    PutLe32Fast(heap + b, freeLists[c]);
    freeLists[c] = b;
    nonEmpty |= u64(1) << c;
  }
  u32 Pop(int c) {
    u32 b = freeLists[c];
    u32 next = GetLe32Fast(heap + b);
    freeLists[c] = next;
    nonEmpty &= ~(u64(next == 0) << c);
    return b;
  }
  // Number of blocks on one free list (tests).
  u32 FreeCount(int c) const;

  static u32 GetLe32Fast(const u8* p) {
    u32 v;
    __builtin_memcpy(&v, p, 4);
    return v;
  }
  static void PutLe32Fast(u8* p, u32 v) { __builtin_memcpy(p, &v, 4); }

  u8* heap;          // heapSize + 12 bytes
  u32 heapSize;      // the size heap was allocated for
  u32 memorySize;    // requested size in bytes; 0 when no memory is held
  // floor(memorySize / 12) * 12: no context or state array starts above it.
  u32 heapEnd;
  u32 textEnd;
  u32 unitsStart;
  u32 lowCursor;
  u32 highCursor;
  u32 freeLists[kClassCount];
  // Bit c is set while freeLists[c] is not empty, so that the search for a
  // larger free block does not walk the empty lists.
  u64 nonEmpty;
  u8 mergeCountdown;
};
