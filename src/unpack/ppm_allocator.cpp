#include "unpack/ppm_allocator.h"

#include "platform/memory.h"
#include "platform/text.h"

namespace {

// Header of a free block while the free lists are being merged. Blocks in use
// never start with the stamp: a context starts with its state count (at most
// 256), a state array with a symbol and a frequency below 0xFF.
constexpr u16 kFreeStamp = 0xFFFF;

inline u16 Get16(const u8* p) {
  u16 v;
  __builtin_memcpy(&v, p, 2);
  return v;
}
inline void Put16(u8* p, u16 v) { __builtin_memcpy(p, &v, 2); }

}  // namespace

PpmAllocator::PpmAllocator()
    : heap(nullptr),
      heapSize(0),
      memorySize(0),
      heapEnd(0),
      textEnd(0),
      unitsStart(0),
      lowCursor(0),
      highCursor(0),
      freeLists(),
      nonEmpty(0),
      mergeCountdown(0) {}

PpmAllocator::~PpmAllocator() { ReleaseMemory(); }

bool PpmAllocator::OpenBytes(u32 size) {
  if (size == heapSize && heap != nullptr) {
    memorySize = size;
    heapEnd = size / kUnitSize * kUnitSize;
    return true;
  }
  ReleaseMemory();
  u32 allocSize = size + kUnitSize;
  heap = static_cast<u8*>(MemAllocLarge(allocSize));
  if (heap == nullptr) return false;
  heapSize = size;
  memorySize = size;
  heapEnd = size / kUnitSize * kUnitSize;
  // The bytes past the top unit are never written again; zero bytes there
  // end every merge that reaches the top.
  MemFill(heap + size, 0, kUnitSize);
  ResetLayout();
  return true;
}

void PpmAllocator::ReleaseMemory() {
  if (heap != nullptr) MemFreeLarge(heap);
  heap = nullptr;
  heapSize = 0;
  SetAside();
}

void PpmAllocator::SetAside() {
  memorySize = heapEnd = 0;
  textEnd = unitsStart = lowCursor = highCursor = 0;
  for (int c = 0; c < kClassCount; c++) freeLists[c] = 0;
  nonEmpty = 0;
}

void PpmAllocator::ResetLayout() {
  for (int c = 0; c < kClassCount; c++) freeLists[c] = 0;
  nonEmpty = 0;
  textEnd = 0;
  u32 units = 84 * (memorySize / 96);
  unitsStart = lowCursor = memorySize - units;
  highCursor = lowCursor + units;
  mergeCountdown = 0;
}

u32 PpmAllocator::GrowBlock(u32 b, u32 n) {
  int c = UnitsToClass(n);
  if (c == UnitsToClass(n + 1)) return b;
  u32 nb = TakeUnits(n + 1);
  if (nb != 0) {
    MemCopy(heap + nb, heap + b, size_t(n) * kUnitSize);
    Push(b, c);
  }
  return nb;
}

u32 PpmAllocator::ShrinkBlock(u32 b, u32 n, u32 m) {
  int c0 = UnitsToClass(n);
  int c1 = UnitsToClass(m);
  if (c0 == c1) return b;
  if (freeLists[c1] != 0) {
    u32 nb = Pop(c1);
    MemCopy(heap + nb, heap + b, size_t(m) * kUnitSize);
    Push(b, c0);
    return nb;
  }
  SplitFree(b, c0, c1);
  return b;
}

u32 PpmAllocator::TakeUnitsSlow(int c) {
  if (mergeCountdown == 0) {
    mergeCountdown = 255;
    MergeFreeBlocks();
    if (freeLists[c] != 0) return Pop(c);
  }
  u64 larger = nonEmpty >> (c + 1);
  if (larger != 0) {
    int k = c + 1 + __builtin_ctzll(larger);
    u32 b = Pop(k);
    SplitFree(b, k, c);
    return b;
  }
  mergeCountdown--;
  u32 size = ClassUnits(c) * kUnitSize;
  if (unitsStart - textEnd > size) {
    unitsStart -= size;
    return unitsStart;
  }
  return 0;
}

void PpmAllocator::SplitFree(u32 b, int big, int small) {
  u32 d = ClassUnits(big) - ClassUnits(small);
  u32 p = b + ClassUnits(small) * kUnitSize;
  int k = UnitsToClass(d);
  if (ClassUnits(k) != d) {
    k--;
    Push(p, k);
    p += ClassUnits(k) * kUnitSize;
    d -= ClassUnits(k);
  }
  Push(p, UnitsToClass(d));
}

// A free block during the merge: stamp, size in units, and the links of a
// doubly linked list (0 ends it; no block starts at offset 0).
//   +0 u16 stamp 0xFFFF   +2 u16 units   +4 u32 next   +8 u32 prev
void PpmAllocator::MergeFreeBlocks() {
  u8* const h = heap;
  if (lowCursor != highCursor) h[lowCursor] = 0;

  u32 head = 0;
  for (int c = 0; c < kClassCount; c++) {
    while (freeLists[c] != 0) {
      u32 b = Pop(c);
      Put16(h + b, kFreeStamp);
      Put16(h + b + 2, ClassUnits(c));
      PutLe32Fast(h + b + 4, head);
      PutLe32Fast(h + b + 8, 0);
      if (head != 0) PutLe32Fast(h + head + 8, b);
      head = b;
    }
  }

  for (u32 p = head; p != 0; p = GetLe32Fast(h + p + 4)) {
    for (;;) {
      u32 units = Get16(h + p + 2);
      u32 next = p + units * kUnitSize;
      if (Get16(h + next) != kFreeStamp) break;
      u32 nextUnits = Get16(h + next + 2);
      if (units + nextUnits >= 0x10000) break;
      // Unlink the follower.
      u32 fwd = GetLe32Fast(h + next + 4);
      u32 back = GetLe32Fast(h + next + 8);
      if (back != 0)
        PutLe32Fast(h + back + 4, fwd);
      else
        head = fwd;
      if (fwd != 0) PutLe32Fast(h + fwd + 8, back);
      Put16(h + p + 2, u16(units + nextUnits));
    }
  }

  for (u32 p = head; p != 0;) {
    u32 following = GetLe32Fast(h + p + 4);
    u32 s = Get16(h + p + 2);
    while (s > kMaxBlockUnits) {
      Push(p, kClassCount - 1);
      p += kMaxBlockUnits * kUnitSize;
      s -= kMaxBlockUnits;
    }
    int c = UnitsToClass(s);
    if (ClassUnits(c) != s) {
      c--;
      u32 k = s - ClassUnits(c);
      Push(p + (s - k) * kUnitSize, int(k - 1));
    }
    Push(p, c);
    p = following;
  }
}

u32 PpmAllocator::FreeCount(int c) const {
  u32 n = 0;
  for (u32 b = freeLists[c]; b != 0; b = GetLe32Fast(heap + b)) n++;
  return n;
}
