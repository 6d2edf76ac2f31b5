// Tests of the growth rule of the buffers and the TextList semantics.
#include "platform/memory.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

namespace {

// Pushes one byte at a time, so a new capacity comes out of the growth step alone: the old
// capacity plus a quarter of it, rounded down, plus 32. From 0 that gives 32, then 32 + 8 + 32 =
// 72, 72 + 18 + 32 = 122, 122 + 30 + 32 = 184 and 184 + 46 + 32 = 262.
TEST(ByteBuffer, GrowthRule) {
  ByteBuffer b;
  EXPECT_EQ(b.data, nullptr);
  EXPECT_EQ(b.size, 0u);
  EXPECT_EQ(b.capacity, 0u);
  static const u32 kCapacities[] = {32, 72, 122, 184, 262};
  int next = 0;
  u32 last = 0;
  for (int i = 0; i < 262; i++) {
    ASSERT_TRUE(b.Push(u8(i)));
    if (b.capacity != last) {
      // Stops the test before a sixth growth could index past the table.
      ASSERT_LT(next, 5);
      EXPECT_EQ(b.capacity, kCapacities[next++]);
      last = b.capacity;
    }
  }
  // The 262nd byte exactly fills the fifth capacity, so no further growth is due.
  EXPECT_EQ(next, 5);
  EXPECT_EQ(b.size, 262u);
  // Contents survive the five growths; u8(i) wraps at 256, so b[256] is 0 again.
  for (u32 i = 0; i < 262; i++) EXPECT_EQ(b[i], u8(i));
}

TEST(ByteBuffer, GrowingEmptyBufferByHundredAllocatesExactlyHundred) {
  ByteBuffer b;
  // A request larger than the growth step wins: 100 needed against 0 + 0 + 32. Below, OffsetArray
  // shows the reverse, 3 needed against 32.
  ASSERT_TRUE(b.Grow(100));
  EXPECT_EQ(b.size, 100u);
  EXPECT_EQ(b.capacity, 100u);
  ASSERT_TRUE(b.Grow(1));  // 100 + 25 + 32
  EXPECT_EQ(b.capacity, 157u);
  OffsetArray o;
  ASSERT_TRUE(o.Grow(3));
  EXPECT_EQ(o.capacity, 32u);
}

TEST(ByteBuffer, SetSizeSmallerKeepsMemory) {
  ByteBuffer b;
  ASSERT_TRUE(b.SetSize(50));
  EXPECT_EQ(b.size, 50u);
  EXPECT_EQ(b.capacity, 50u);
  // Kept to show that shrinking and growing back within the capacity leave the block where it is.
  u8* data = b.data;
  ASSERT_TRUE(b.SetSize(10));
  EXPECT_EQ(b.size, 10u);
  EXPECT_EQ(b.capacity, 50u);
  EXPECT_EQ(b.data, data);
  ASSERT_TRUE(b.SetSize(50));
  EXPECT_EQ(b.data, data);
  EXPECT_EQ(b.capacity, 50u);
  ASSERT_TRUE(b.SetSize(51));  // Grow(51 - 50)
  // A quarter of 50 rounds down to 12, which makes 94, more than the 51 needed.
  EXPECT_EQ(b.capacity, 50u + 12 + 32);
}

TEST(ByteBuffer, ResetAndAssign) {
  ByteBuffer a;
  ASSERT_TRUE(a.Append(reinterpret_cast<const u8*>("hello"), 5));
  ByteBuffer b;
  ASSERT_TRUE(b.Assign(a));
  EXPECT_EQ(b.size, 5u);
  EXPECT_EQ(memcmp(b.data, "hello", 5), 0);
  b.Reset();
  EXPECT_EQ(b.data, nullptr);
  EXPECT_EQ(b.size, 0u);
  EXPECT_EQ(b.capacity, 0u);
  WideBuffer w;
  // A value above 255 shows that the elements are wider than a byte.
  ASSERT_TRUE(w.Push(0x20AC));
  EXPECT_EQ(w[0], 0x20AC);
}

// Memory that cannot be had leaves every container as it was and says so.
TEST(ByteBuffer, FailedGrowthLeavesTheContents) {
  // The limit is a global, so the destructor lifts it even when a failed ASSERT leaves the block
  // early.
  struct Limit {
    Limit() { gMemFailAbove = 256; }
    ~Limit() { gMemFailAbove = 0; }
  };
  ByteBuffer b;
  ASSERT_TRUE(b.Append(reinterpret_cast<const u8*>("abc"), 3));
  TextList list;
  ASSERT_TRUE(list.AddString("short", u"short"));
  const u8* data = b.data;
  const u32 capacity = b.capacity;
  const std::string longText(300, 'n');
  const std::u16string longWide(300, u'w');
  {
    // Starts after the small allocations above, and ends with the block so that the checks below
    // run without it.
    Limit limit;
    EXPECT_FALSE(b.Grow(300));
    EXPECT_FALSE(b.SetSize(300));
    EXPECT_FALSE(b.Append(reinterpret_cast<const u8*>(longText.data()), 300));
    ByteBuffer big;
    // 200 bytes stay under the limit of 256, and so does the copy. Growing by 100 needs at least
    // 300 and fails.
    ASSERT_TRUE(big.SetSize(200));
    ByteBuffer copy;
    ASSERT_TRUE(copy.Assign(big));
    ASSERT_TRUE(big.Grow(100) == false);
    EXPECT_FALSE(list.AddString(longText.c_str()));
    // The ANSI form fits, its wide form does not: neither stays.
    EXPECT_FALSE(list.AddString("fits", longWide.c_str()));
  }
  EXPECT_EQ(b.size, 3u);
  EXPECT_EQ(b.capacity, capacity);
  EXPECT_EQ(b.data, data);
  EXPECT_EQ(memcmp(b.data, "abc", 3), 0);
  EXPECT_EQ(list.count, 1u);
  // Five characters and the terminator of "short"; nothing of the two refused strings remains.
  EXPECT_EQ(list.text.size, 6u);
  EXPECT_EQ(list.wideOwners.size, 1u);
  EXPECT_EQ(list.wideText.size, 6u);
  EXPECT_STREQ(list.NextString(), "short");
  EXPECT_EQ(list.NextString(), nullptr);
}

TEST(TextList, WideFormsBelongToTheirStrings) {
  TextList list;
  ASSERT_TRUE(list.AddString("a"));
  ASSERT_TRUE(list.AddString("b", u"b"));
  ASSERT_TRUE(list.AddString("c", u""));  // empty wide form: none
  ASSERT_TRUE(list.AddString("d\xFC", u"d\u00FC"));
  // Terminators count: 2 + 2 + 2 + 3 bytes.
  EXPECT_EQ(list.text.size, 9u);
  EXPECT_EQ(list.count, 4u);
  // Only "b" and the last string own a wide form, so reading has to match owners to strings rather
  // than pair them by index.
  EXPECT_EQ(list.wideOwners.size, 2u);
  const char* s;
  const WChar* w;
  ASSERT_TRUE(list.GetNext(&s, &w));
  EXPECT_STREQ(s, "a");
  EXPECT_EQ(w, nullptr);
  ASSERT_TRUE(list.GetNext(&s, &w));
  EXPECT_STREQ(s, "b");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(std::u16string(w), u"b");
  ASSERT_TRUE(list.GetNext(&s, &w));
  EXPECT_STREQ(s, "c");
  EXPECT_EQ(w, nullptr);
  ASSERT_TRUE(list.GetNext(&s, &w));
  EXPECT_STREQ(s, "d\xFC");
  EXPECT_EQ(std::u16string(w), u"d\u00FC");
  EXPECT_FALSE(list.GetNext(&s, &w));
}

TEST(TextList, GetStringTakesTheCapacity) {
  TextList list;
  ASSERT_TRUE(list.AddString("a"));
  ASSERT_TRUE(list.AddString("longer", u"longer"));
  char dest[4];
  // Filled with 'x' so that the empty wide string below is seen to be written.
  WChar destW[4] = {'x', 'x', 'x', 'x'};
  EXPECT_FALSE(list.GetString(nullptr, destW, 4));
  EXPECT_EQ(list.readPos, 0u);  // nothing was read
  ASSERT_TRUE(list.GetString(dest, destW, 4));
  EXPECT_STREQ(dest, "a");
  EXPECT_EQ(destW[0], 0);  // no wide form: an empty wide string
  ASSERT_TRUE(list.GetString(dest, destW, 4));
  EXPECT_STREQ(dest, "lon");  // 3 characters and the terminator fill 4
  EXPECT_EQ(std::u16string(destW), u"lon");
  // The cut string was consumed whole: the next read finds the end of the list, not the rest of
  // "longer".
  EXPECT_FALSE(list.GetString(dest, destW, 4));
}

TEST(TextList, RewindAndClear) {
  TextList list;
  ASSERT_TRUE(list.AddString("one", u"one"));
  ASSERT_TRUE(list.AddString("two"));
  EXPECT_STREQ(list.NextString(), "one");
  EXPECT_STREQ(list.NextString(), "two");
  EXPECT_EQ(list.NextString(), nullptr);
  list.Rewind();
  const char* s;
  const WChar* w;
  // Reading the wide form again shows that Rewind takes both texts back to the start.
  ASSERT_TRUE(list.GetNext(&s, &w));
  EXPECT_STREQ(s, "one");
  EXPECT_EQ(std::u16string(w), u"one");
  list.Clear();
  EXPECT_EQ(list.count, 0u);
  EXPECT_FALSE(list.GetNext(&s, &w));
  ASSERT_TRUE(list.AddString("again"));
  // Found at once, so Clear also reset the read position that stood after "one".
  EXPECT_STREQ(list.NextString(), "again");
}

TEST(Memory, HeapFunctions) {
  void* p = MemAlloc(10);
  ASSERT_NE(p, nullptr);
  memset(p, 7, 10);
  p = MemResize(p, 1000);
  ASSERT_NE(p, nullptr);
  // The last of the ten bytes written before the block grew.
  EXPECT_EQ(static_cast<u8*>(p)[9], 7);
  MemFree(p);
  MemFree(nullptr);
  void* q = MemResize(nullptr, 16);
  ASSERT_NE(q, nullptr);
  MemFree(q);
  gMemFailAbove = 100;
  EXPECT_EQ(MemAlloc(101), nullptr);
  EXPECT_EQ(MemAllocTable(101), nullptr);
  // Zero switches the limit off; left at 100, it would fail larger allocations in tests that run
  // later in the process.
  gMemFailAbove = 0;
}

// Tables come zeroed and writable whether they come from the heap (small)
// or straight from the system (large), also after a table of the same size
// was written and freed.
TEST(Memory, TablesComeZeroed) {
  // A table of zero bytes must still yield a pointer that is not null.
  for (size_t n : {size_t(0), size_t(1000), size_t(3) << 20}) {
    for (int round = 0; round < 2; round++) {
      u8* t = static_cast<u8*>(MemAllocTable(n));
      ASSERT_NE(t, nullptr) << n;
      size_t nonzero = 0;
      for (size_t i = 0; i < n; i++) nonzero += t[i] != 0;
      EXPECT_EQ(nonzero, 0u) << n << " round " << round;
      // Dirties the table before it is freed, so the second round would notice reused memory that
      // was not cleared.
      memset(t, 0xA5, n);
      MemFreeTable(t, n);
    }
  }
}

}  // namespace
