#include "unpack/ppm_allocator.h"

#include <gtest/gtest.h>
#include <string.h>

#include <vector>

namespace {

constexpr u32 kUnit = PpmAllocator::kUnitSize;

TEST(PpmAllocator, LayoutFigures) {
  static const struct {
    u32 bytes;
    u32 text;
    u32 units;
  } kCases[] = {
      {1 << 20, 131128, 76454},
      {65536, 8248, 4774},
      {3 << 20, 3145728 - 84 * (3145728 / 96), 7 * (3145728 / 96)},
  };
  for (const auto& c : kCases) {
    PpmAllocator a;
    a.OpenBytes(c.bytes);
    EXPECT_EQ(a.unitsStart, c.text) << c.bytes;
    EXPECT_EQ(a.lowCursor, c.text);
    EXPECT_EQ(a.highCursor - a.lowCursor, c.units * kUnit);
    EXPECT_EQ(a.highCursor, c.bytes) << "the units reach the top of the memory";
    EXPECT_EQ(a.heapEnd, c.bytes / kUnit * kUnit);
    EXPECT_EQ(a.textEnd, 0u);
  }
}

TEST(PpmAllocator, SizeClasses) {
  EXPECT_EQ(PpmAllocator::UnitsToClass(5), 4);
  EXPECT_EQ(PpmAllocator::ClassUnits(4), 6u);
  EXPECT_EQ(PpmAllocator::UnitsToClass(11), 7);
  EXPECT_EQ(PpmAllocator::UnitsToClass(13), 8);
  EXPECT_EQ(PpmAllocator::ClassUnits(8), 15u);
  EXPECT_EQ(PpmAllocator::UnitsToClass(25), 12);
  EXPECT_EQ(PpmAllocator::ClassUnits(12), 28u);
  EXPECT_EQ(PpmAllocator::UnitsToClass(128), 37);
  EXPECT_EQ(PpmAllocator::ClassUnits(37), 128u);
}

TEST(PpmAllocator, ContextsFromTheTopBlocksFromTheBottom) {
  PpmAllocator a;
  a.OpenMemory(1);
  u32 top = a.highCursor;
  EXPECT_EQ(a.TakeContext(), top - kUnit);
  EXPECT_EQ(a.TakeContext(), top - 2 * kUnit);
  u32 low = a.lowCursor;
  EXPECT_EQ(a.TakeUnits(5), low) << "5 units are cut as a 6-unit block";
  EXPECT_EQ(a.lowCursor, low + 6 * kUnit);
  // Released blocks come back first, last in first out.
  u32 b1 = a.TakeUnits(2), b2 = a.TakeUnits(2);
  a.ReleaseUnits(b1, 2);
  a.ReleaseUnits(b2, 2);
  EXPECT_EQ(a.TakeUnits(2), b2);
  EXPECT_EQ(a.TakeUnits(1 + 1), b1);
}

TEST(PpmAllocator, SplitTwelveUnitsDownToOne) {
  PpmAllocator a;
  a.OpenMemory(1);
  u32 b = a.TakeUnits(12);
  a.SplitFree(b, PpmAllocator::UnitsToClass(12), 0);
  // 11 units remain; no class holds 11, so they go as 10 + 1.
  ASSERT_EQ(a.FreeCount(6), 1u);
  ASSERT_EQ(a.FreeCount(0), 1u);
  for (int c = 0; c < PpmAllocator::kClassCount; c++) {
    if (c != 0 && c != 6) {
      EXPECT_EQ(a.FreeCount(c), 0u) << c;
    }
  }
  EXPECT_EQ(a.freeLists[6], b + kUnit);
  EXPECT_EQ(a.freeLists[0], b + 11 * kUnit);
}

TEST(PpmAllocator, GrowAndShrink) {
  PpmAllocator a;
  a.OpenMemory(1);
  u32 b = a.TakeUnits(5);
  EXPECT_EQ(a.GrowBlock(b, 5), b) << "5 and 6 units share a class";
  memset(a.heap + b, 0x5A, 6 * kUnit);
  u32 g = a.GrowBlock(b, 6);
  ASSERT_NE(g, b);
  for (u32 i = 0; i < 6 * kUnit; i++) ASSERT_EQ(a.heap[g + i], 0x5A) << "contents move with the block";
  EXPECT_EQ(a.freeLists[4], b) << "the old block is free";

  // Shrinking with a free block of the smaller class moves into it.
  u32 small = a.TakeUnits(3);
  a.ReleaseUnits(small, 3);
  u32 s = a.ShrinkBlock(g, 7, 3);
  EXPECT_EQ(s, small);
  EXPECT_EQ(a.freeLists[5], g);
  // Otherwise the block stays and its tail is split off.
  u32 h = a.TakeUnits(4);
  EXPECT_EQ(a.ShrinkBlock(h, 4, 1), h);
  EXPECT_EQ(a.freeLists[2], h + kUnit);
  EXPECT_EQ(a.ShrinkBlock(h, 6, 5), h) << "same class: nothing moves";
}

// Cuts blocks one after the other from the bottom of the gap.
std::vector<u32> CutBlocks(PpmAllocator& a, const std::vector<u32>& units) {
  std::vector<u32> blocks;
  for (u32 n : units) blocks.push_back(a.TakeUnits(n));
  return blocks;
}

// A fresh heap of zeros: blocks in use then start with zeros, as the model's
// blocks start with a state count or a state.
void OpenZeroed(PpmAllocator& a) {
  a.OpenMemory(1);
  memset(a.heap, 0, a.memorySize);
}

TEST(PpmAllocator, MergeJoinsNeighbours) {
  PpmAllocator a;
  OpenZeroed(a);
  std::vector<u32> b = CutBlocks(a, {1, 2, 4, 8, 1});
  a.ReleaseUnits(b[0], 1);
  a.ReleaseUnits(b[1], 2);
  a.ReleaseUnits(b[3], 8);  // b[2] stays in use and separates the two runs
  a.ReleaseUnits(b[4], 1);
  a.MergeFreeBlocks();
  EXPECT_EQ(a.FreeCount(2), 1u) << "1 + 2 units";
  EXPECT_EQ(a.freeLists[2], b[0]);
  // 8 + 1 = 9 units: an 8-unit block and 1 unit after it.
  EXPECT_EQ(a.FreeCount(5), 1u);
  EXPECT_EQ(a.freeLists[5], b[3]);
  EXPECT_EQ(a.FreeCount(0), 1u);
  EXPECT_EQ(a.freeLists[0], b[3] + 8 * kUnit);
}

TEST(PpmAllocator, MergeStopsAtTheGapAndAtTheTop) {
  PpmAllocator a;
  OpenZeroed(a);
  std::vector<u32> low = CutBlocks(a, {1, 2});
  u32 c1 = a.TakeContext();
  u32 c2 = a.TakeContext();
  // Stale bytes in the gap that look like free-block stamps.
  memset(a.heap + a.lowCursor, 0xFF, a.highCursor - a.lowCursor);
  a.ReleaseUnits(low[0], 1);
  a.ReleaseUnits(low[1], 2);
  a.ReleaseUnits(c1, 1);
  a.ReleaseUnits(c2, 1);
  a.MergeFreeBlocks();
  EXPECT_EQ(a.FreeCount(2), 1u) << "the run below the gap stays 3 units";
  EXPECT_EQ(a.freeLists[2], low[0]);
  EXPECT_EQ(a.FreeCount(1), 1u) << "the two top units join and stop at the top";
  EXPECT_EQ(a.freeLists[1], c2);
  for (int c = 0; c < PpmAllocator::kClassCount; c++) {
    if (c != 1 && c != 2) {
      EXPECT_EQ(a.FreeCount(c), 0u) << c;
    }
  }
}

TEST(PpmAllocator, MergeNeverReaches65536Units) {
  PpmAllocator a;
  OpenZeroed(a);
  std::vector<u32> units = {3};
  for (int i = 0; i < 520; i++) units.push_back(128);
  units.push_back(3);
  std::vector<u32> b = CutBlocks(a, units);
  ASSERT_NE(b.back(), 0u);
  for (size_t i = 0; i < b.size(); i++) a.ReleaseUnits(b[i], units[i]);
  a.MergeFreeBlocks();
  // One block of 6 + 520 * 128 units would leave a 6-unit remainder; the cap
  // splits the run into 3 + 511 * 128 and 9 * 128 + 3 units.
  EXPECT_EQ(a.FreeCount(37), 520u);
  EXPECT_EQ(a.FreeCount(2), 2u);
  EXPECT_EQ(a.FreeCount(4), 0u);
}

// Uses up the never-used gap of a fresh allocator.
void FillGap(PpmAllocator& a) {
  while (a.highCursor - a.lowCursor >= 128 * kUnit) a.TakeUnits(128);
  while (a.highCursor != a.lowCursor) a.TakeContext();
}

TEST(PpmAllocator, SlowPathSplitsALargerFreeBlock) {
  PpmAllocator a;
  a.OpenBytes(65536);
  FillGap(a);
  u32 big = a.TakeUnits(128);
  ASSERT_NE(big, 0u);
  a.ReleaseUnits(big, 128);
  EXPECT_EQ(a.TakeUnits(2), big);
  // 126 units remain: a 124-unit block and a 2-unit block.
  EXPECT_EQ(a.freeLists[36], big + 2 * kUnit);
  EXPECT_EQ(a.freeLists[1], big + 126 * kUnit);
}

TEST(PpmAllocator, SlowPathBorrowsFromTheText) {
  PpmAllocator a;
  a.OpenBytes(65536);
  FillGap(a);
  u32 unitsStart = a.unitsStart;
  EXPECT_EQ(a.TakeUnits(128), unitsStart - 128 * kUnit);
  EXPECT_EQ(a.unitsStart, unitsStart - 128 * kUnit);
  EXPECT_EQ(a.mergeCountdown, 254) << "the first slow allocation merged, then counted down";
  EXPECT_EQ(a.TakeContext(), a.unitsStart) << "a context is borrowed as well";
  // Strictly more than the block's bytes must separate the text from the units.
  a.textEnd = a.unitsStart - 12 * kUnit;
  EXPECT_EQ(a.TakeUnits(11), 0u) << "a 12-unit block needs more than 144 bytes";
  EXPECT_EQ(a.TakeUnits(12), 0u);
  EXPECT_EQ(a.TakeUnits(10), a.unitsStart) << "a 10-unit block fits";
  EXPECT_EQ(a.mergeCountdown, 250) << "each fallback to the text counts";
}

}  // namespace
