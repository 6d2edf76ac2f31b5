#include "unpack/standard_filters.h"

#include <gtest/gtest.h>
#include <string.h>

#include <random>
#include <vector>

#include "crypto/cpu_features.h"
#include "unpack/filter_vm.h"

namespace {

// VM memory with guard areas around it: no filter may touch them.
class GuardedMemory {
 public:
  static constexpr size_t kGuard = 4096;
  GuardedMemory() : storage(kGuard + kVmMemorySize + kVmMemorySpare + kGuard, 0xA5) {
    memset(Memory(), 0, kVmMemorySize + kVmMemorySpare);
  }
  u8* Memory() { return storage.data() + kGuard; }
  bool GuardsIntact() const {
    for (size_t i = 0; i < kGuard; i++)
      if (storage[i] != 0xA5 || storage[storage.size() - 1 - i] != 0xA5) return false;
    return true;
  }
  void Load(const std::vector<u8>& block) {
    memcpy(Memory(), block.data(), block.size());
    PutLe32(Memory() + kVmGlobalAddress + kVmGlobalBlockLength, u32(block.size()));
    PutLe32(Memory() + kVmGlobalAddress + kVmGlobalBlockPos, 0);
  }
  // The result as the machine reads it back.
  std::vector<u8> Result() {
    u32 pos = GetLe32(Memory() + kVmGlobalAddress + kVmGlobalBlockPos) & kVmMemoryMask;
    u32 len = GetLe32(Memory() + kVmGlobalAddress + kVmGlobalBlockLength) & kVmMemoryMask;
    if (pos + len >= kVmMemorySize) pos = len = 0;
    return std::vector<u8>(Memory() + pos, Memory() + pos + len);
  }

 private:
  std::vector<u8> storage;
};

std::vector<u8> Filter(u32 type, const std::vector<u8>& block, u32 r0 = 0, u32 r1 = 0, u32 r6 = 0) {
  GuardedMemory m;
  m.Load(block);
  const u32 regs[8] = {r0, r1, 0, kVmGlobalAddress, u32(block.size()), 0, r6, kVmMemorySize};
  RunStandardFilter(type, m.Memory(), regs);
  EXPECT_TRUE(m.GuardsIntact());
  return m.Result();
}

TEST(StandardFilters, TableLookup) {
  std::vector<u8> code(53, 0x11);
  EXPECT_EQ(FindStandardFilter(code.data(), 53), kFilterNone);  // right length, other CRC
  EXPECT_EQ(FindStandardFilter(code.data(), 52), kFilterNone);
  for (const StandardFilterEntry& e : kStandardFilterTable) EXPECT_GE(e.length, 29u);
}

TEST(StandardFilters, ChannelDeltaExample) {
  EXPECT_EQ(Filter(kFilterChannelDelta, {1, 2, 3, 4}, 2), (std::vector<u8>{0xFF, 0xFD, 0xFD, 0xF9}));
  // One channel is a running difference; more channels than bytes leave the
  // extra channels empty.
  EXPECT_EQ(Filter(kFilterChannelDelta, {1, 2, 3}, 1), (std::vector<u8>{0xFF, 0xFD, 0xFA}));
  EXPECT_EQ(Filter(kFilterChannelDelta, {1, 2, 3}, 7), (std::vector<u8>{0xFF, 0xFE, 0xFD}));
}

TEST(StandardFilters, CaseRestore) {
  EXPECT_EQ(Filter(kFilterCaseRestore, {2, 0x61, 2, 2, 0x62}), (std::vector<u8>{0x41, 2, 0x62}));
  // A lone 2 at the end takes the byte after the block, which by then is the
  // first output byte.
  EXPECT_EQ(Filter(kFilterCaseRestore, {0x61, 2}), (std::vector<u8>{0x61, 0x41}));
  GuardedMemory m;
  m.Load({2});
  m.Memory()[1] = 0x63;
  const u32 regs[8] = {0, 0, 0, kVmGlobalAddress, 1, 0, 0, kVmMemorySize};
  RunStandardFilter(kFilterCaseRestore, m.Memory(), regs);
  EXPECT_EQ(m.Result(), (std::vector<u8>{0x43}));
}

// x86 block with every kind of stored address, file offset 0x1000.
std::vector<u8> X86Block() {
  std::vector<u8> b(35, 0x90);
  b[0] = 0xE8;
  PutLe32(&b[1], 0x00002000);  // inside the first 16 MiB
  b[5] = 0xE8;
  PutLe32(&b[6], 0xFFFFF000);  // negative, but not below the entry start
  b[10] = 0xE8;
  PutLe32(&b[11], 0xFFFF0000);  // below the entry start
  b[15] = 0xE8;
  PutLe32(&b[16], 0x01000000);  // beyond 16 MiB
  b[20] = 0xE9;
  PutLe32(&b[21], 0x00000100);
  b[25] = 0xE8;  // its address field starts with another 0xE8, which is no marker
  PutLe32(&b[26], 0x000000E8);
  b[31] = 0xE8;  // in the last four bytes: not examined
  b[32] = 1;
  b[33] = 2;
  b[34] = 3;
  return b;
}

TEST(StandardFilters, X86Conversions) {
  std::vector<u8> want = X86Block();
  PutLe32(&want[1], 0x00000FFF);    // 0x2000 - (1 + 0x1000)
  PutLe32(&want[6], 0x00FFF000);    // + 0x1000000
  PutLe32(&want[26], 0xFFFFF0CE);   // 0xE8 - (26 + 0x1000)
  EXPECT_EQ(Filter(kFilterX86Call, X86Block(), 0, 0, 0x1000), want);
  PutLe32(&want[21], 0xFFFFF0EB);   // 0x100 - (21 + 0x1000)
  EXPECT_EQ(Filter(kFilterX86CallJump, X86Block(), 0, 0, 0x1000), want);
}

// Sets count bits of value at bit position pos (low bit first).
void PutBits(std::vector<u8>& d, u32 pos, u32 count, u32 value) {
  for (u32 i = 0; i < count; i++) {
    const u32 b = pos + i;
    d[b / 8] = u8((d[b / 8] & ~(1 << (b % 8))) | (((value >> i) & 1) << (b % 8)));
  }
}

// The x86 filter one byte at a time, as the rule states it: the reference for
// the filter's faster scan.
void X86Reference(u8* m, u32 n, u32 f, u8 second) {
  if (i32(n) >= 0x3C000) return;
  const i64 end = i64(i32(n)) - 4;
  for (i64 p = 0; p < end;) {
    const u8 b = m[p++];
    if (b != 0xE8 && b != second) continue;
    const u32 o = u32(p) + f;
    const i32 a = i32(GetLe32(m + p));
    if (a < 0) {
      if (i32(u32(a) + o) >= 0) PutLe32(m + p, u32(a) + 0x1000000u);
    } else if (a < 0x1000000) {
      PutLe32(m + p, u32(a) - o);
    }
    p += 4;
  }
}

// Each scan of the x86 filters the processor has, the byte loop included.
class X86ScanTest : public ::testing::TestWithParam<X86Scan> {
 protected:
  void SetUp() override {
    const CpuFeatures& cpu = GetCpuFeatures();
    if ((GetParam() == kX86ScanAvx512 && !cpu.avx512) || (GetParam() == kX86ScanSse2 && !cpu.popcnt))
      GTEST_SKIP() << "the processor lacks this scan's extensions";
    gX86Scan = GetParam();
  }
  void TearDown() override { gX86Scan = kX86ScanBest; }
};

INSTANTIATE_TEST_SUITE_P(Scans, X86ScanTest, ::testing::Values(kX86ScanBytes, kX86ScanSse2, kX86ScanAvx512),
                         [](const ::testing::TestParamInfo<X86Scan>& info) {
                           return std::string(info.param == kX86ScanBytes  ? "Bytes"
                                              : info.param == kX86ScanSse2 ? "Sse2"
                                                                           : "Avx512");
                         });

// Random blocks with dense and sparse markers (runs of markers, markers in
// address fields, small and negative addresses that convert), every short
// length, lengths around the 64-byte groups, the 4096-byte pieces of the fast
// scans and the 0x3C000 limit, and file offsets at which position plus offset
// wraps or changes sign. The whole machine memory must match the reference.
TEST_P(X86ScanTest, SameAsByteRule) {
  std::mt19937 rng(29);
  GuardedMemory m;
  std::vector<u8> want(kVmMemorySize + kVmMemorySpare);
  std::vector<u32> lengths;
  for (u32 n = 0; n <= 80; n++) lengths.push_back(n);
  for (u32 n : {127u, 128u, 131u, 132u, 133u, 4095u, 4096u, 4097u, 4100u, 4101u, 8197u, 65536u + 13, 0x3BFF0u, 0x3BFFBu,
                0x3BFFCu, 0x3BFFFu, 0x3C000u, 0x3C001u, 0x40000u, 0x80000000u, 0xFFFFFFFFu})
    lengths.push_back(n);
  const u32 offsets[] = {0, 0x1000, 0x00FFFFF0, 0x7FFFFFF0, 0x80000000, 0xFFFFFFF0, 0xFFFFFFFF};
  // Marker density in 1/256: sparse (code-like), dense, and all markers.
  const u32 densities[] = {3, 60, 200, 256};
  int cases = 0;
  for (u32 n : lengths) {
    for (u32 density : densities) {
      const u32 f = offsets[cases % 7];
      const u8 second = (cases & 1) ? 0xE9 : 0xE8;
      const u32 fill = n < 0x3C000 ? n + 16 : 0x3C010;
      for (u32 i = 0; i < fill; i++) {
        const u32 r = u32(rng());
        u8 b = u8(r);
        if ((r >> 8 & 0xFF) < density) b = (r >> 16 & 1) ? 0xE8 : 0xE9;
        // Small positive and negative addresses are the ones that convert.
        else if ((r >> 24 & 3) == 0) b = (r >> 26 & 1) ? 0x00 : 0xFF;
        m.Memory()[i] = b;
      }
      memcpy(want.data(), m.Memory(), want.size());
      X86Reference(want.data(), n, f, second);
      const u32 regs[8] = {0, 0, 0, kVmGlobalAddress, n, 0, f, kVmMemorySize};
      RunStandardFilter(second == 0xE9 ? kFilterX86CallJump : kFilterX86Call, m.Memory(), regs);
      ASSERT_EQ(memcmp(m.Memory(), want.data(), want.size()), 0)
          << "length " << n << " density " << density << " offset " << f << " second " << int(second);
      ASSERT_TRUE(m.GuardsIntact());
      cases++;
    }
  }
}

// A marker near the end of a 64-byte group or a 4096-byte piece whose address
// field reaches into the next one, followed by a second marker at each
// distance: inside the field it is part of the address, from five bytes on it
// converts.
TEST_P(X86ScanTest, FieldsAcrossGroupsAndPieces) {
  for (u32 border : {64u, 128u, 4096u, 8192u}) {
    for (u32 before = 1; before <= 6; before++) {
      for (u32 distance = 1; distance <= 6; distance++) {
        std::vector<u8> in(8192 + 64, 0x90);
        const u32 first = border - before, second = first + distance;
        in[first] = 0xE8;
        in[second] = 0xE8;
        // Small addresses after both (where they are not inside the other's field).
        for (u32 i = 1; i <= 4; i++) {
          if (first + i != second) in[first + i] = i == 1 ? 0x10 : 0x00;
          in[second + i] = i == 1 ? 0x20 : 0x00;
        }
        std::vector<u8> want = in;
        X86Reference(want.data(), u32(in.size()), 0x100, 0xE8);
        EXPECT_EQ(Filter(kFilterX86Call, in, 0, 0, 0x100), want)
            << "border " << border << " before " << before << " distance " << distance;
      }
    }
  }
}

// Markers in the last four bytes of a block are never examined, whatever
// precedes them; a marker five bytes before the end converts.
TEST_P(X86ScanTest, BlockEnd) {
  for (u32 n = 5; n <= 40; n++) {
    std::vector<u8> in(n, 0xE8);
    for (u32 i = 0; i + 5 < n; i++) in[i] = 0x90;
    // in[n-5 .. n-1] are all 0xE8: the first converts, the rest are its address.
    std::vector<u8> want = in;
    const i32 a = i32(GetLe32(&in[n - 4]));  // 0xE8E8E8E8: negative
    const u32 o = n - 4 + 0x10;
    if (i32(u32(a) + o) >= 0) PutLe32(&want[n - 4], u32(a) + 0x1000000u);
    EXPECT_EQ(Filter(kFilterX86Call, in, 0, 0, 0x10), want) << n;
    std::vector<u8> tail(n, 0x90);
    for (u32 i = n - 4; i < n; i++) tail[i] = 0xE8;
    EXPECT_EQ(Filter(kFilterX86CallJump, tail, 0, 0, 0x10), tail) << n;
  }
}

TEST(StandardFilters, BitFields) {
  std::vector<u8> d = {0xFF, 0x00, 0xFF, 0x00, 0xFF};
  EXPECT_EQ(GetBitField(d.data(), 4, 8), 0x0Fu);
  SetBitField(d.data(), 0xA5, 4, 8);
  EXPECT_EQ(d, (std::vector<u8>{0x5F, 0x0A, 0xFF, 0x00, 0xFF}));
  SetBitField(d.data(), 0x12345, 13, 20);
  EXPECT_EQ(GetBitField(d.data(), 13, 20), 0x12345u);
  EXPECT_EQ(GetBitField(d.data(), 0, 13), 0x0A5Fu & 0x1FFF);
}

TEST(StandardFilters, ItaniumBranch) {
  // Bundle 0: template 0x10 (slot 2 only) with opcode 5 and target 0x12345
  // in slot 2. Bundle 1: template 0x16 (all slots); slot 0 is a branch, slot
  // 1 has opcode 4 and is left alone. File offset 0x100: bundle numbers 0x10
  // and 0x11.
  std::vector<u8> in(48, 0);
  in[0] = 0x10;
  in[15] = 0x50;  // bits 124..127: opcode 5
  in[12] = 0x50;
  in[13] = 0x34;
  in[14] = 0x12;  // bits 100..119: 0x12345
  in[16] = 0x16;
  PutBits(in, 128 + 42, 4, 5);
  PutBits(in, 128 + 18, 20, 0x00020);
  PutBits(in, 128 + 83, 4, 4);
  PutBits(in, 128 + 59, 20, 0xABCDE);
  std::vector<u8> want = in;
  want[13] = 0x33;  // 0x12345 - 0x10 = 0x12335
  PutBits(want, 128 + 18, 20, 0x0000F);  // 0x20 - 0x11
  EXPECT_EQ(Filter(kFilterItaniumBranch, in, 0, 0, 0x100), want);
  // The last bundle is converted only with 22 bytes from its start.
  std::vector<u8> shortBlock(in.begin(), in.begin() + 37);
  std::vector<u8> shortWant(want.begin(), want.begin() + 37);
  PutBits(shortWant, 128 + 18, 20, 0x00020);
  EXPECT_EQ(Filter(kFilterItaniumBranch, shortBlock, 0, 0, 0x100), shortWant);
}

TEST(StandardFilters, RgbPredictOneLine) {
  // Line width 6 (no byte above in a 6-byte block): running differences per
  // colour, then green added to red and blue from position 0.
  EXPECT_EQ(Filter(kFilterRgbPredict, {10, 20, 30, 40, 50, 60}, 9, 0),
            (std::vector<u8>{216, 226, 176, 156, 186, 76}));
}

TEST(StandardFilters, RgbPredictFromTheLineAbove) {
  // Two lines of 6 bytes. Colour 0 at byte 9 predicts from above (up 50,
  // upper left 10, left 20), colour 1 at byte 10 from the upper left (up 20,
  // upper left 10, left 0).
  EXPECT_EQ(Filter(kFilterRgbPredict, {246, 216, 30, 5, 246, 246, 20, 3, 0, 0, 0, 0}, 9, 1),
            (std::vector<u8>{10, 10, 0, 50, 20, 0, 20, 0, 0, 45, 7, 0}));
}

TEST(StandardFilters, AudioPredictFirstSamples) {
  // With the weights still zero the prediction is the previous byte.
  EXPECT_EQ(Filter(kFilterAudioPredict, {10, 20, 30}, 1), (std::vector<u8>{246, 226, 196}));
  // Input bytes come channel after channel: 10, 1 for channel 0.
  EXPECT_EQ(Filter(kFilterAudioPredict, {10, 1, 20, 2}, 2), (std::vector<u8>{246, 236, 245, 234}));
}

TEST(StandardFilters, LengthLimits) {
  // At the limit the filters leave the memory alone; the result is what the
  // global area says: the block itself for the in-place filters, the bytes
  // after it for the others.
  GuardedMemory m;
  u8* mem = m.Memory();
  for (u32 i = 0; i < 0x3C000; i++) mem[i] = u8(i * 7);
  std::vector<u8> before(mem, mem + 0x3C000);
  const struct {
    u32 type, n;
  } kCases[] = {{kFilterX86CallJump, 0x3C000},  {kFilterItaniumBranch, 0x3C000}, {kFilterChannelDelta, 0x1E000},
                {kFilterRgbPredict, 0x1E000},   {kFilterAudioPredict, 0x1E000},  {kFilterCaseRestore, 0x1E000}};
  for (const auto& c : kCases) {
    const u32 regs[8] = {1, 1, 0, kVmGlobalAddress, c.n, 0, 0, kVmMemorySize};
    PutLe32(mem + kVmGlobalAddress + kVmGlobalBlockPos, 0);
    RunStandardFilter(c.type, mem, regs);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), mem)) << c.type;
    const u32 pos = GetLe32(mem + kVmGlobalAddress + kVmGlobalBlockPos);
    EXPECT_EQ(pos, c.type <= kFilterItaniumBranch || c.type == kFilterCaseRestore ? 0u : c.n) << c.type;
  }
}

TEST(StandardFilters, HostileParametersStayInside) {
  const u32 kLengths[] = {0, 1, 3, 4, 5, 21, 22, 0x1DFFF, 0x1E000, 0x3BFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
  const u32 kParams[] = {0, 1, 2, 3, 4, 0x7FFFFFFF, 0x80000000, 0x80000002, 0xFFFFFFFF, 0x1E000};
  GuardedMemory m;
  u8* mem = m.Memory();
  for (u32 type = 0; type <= 8; type++) {
    for (u32 n : kLengths) {
      for (u32 p : kParams) {
        // The expensive filters run the full-size blocks with few parameters.
        if ((type == kFilterRgbPredict || type == kFilterAudioPredict) && n >= 0x1DFFF && p > 4 && p != 0xFFFFFFFF)
          continue;
        for (u32 i = 0; i < 0x100; i++) mem[i] = u8(i * 13);
        PutLe32(mem + kVmGlobalAddress + kVmGlobalBlockLength, n);
        PutLe32(mem + kVmGlobalAddress + kVmGlobalBlockPos, 0);
        const u32 regs[8] = {p, p, p, kVmGlobalAddress, n, p, p, kVmMemorySize};
        RunStandardFilter(type, mem, regs);
        ASSERT_TRUE(m.GuardsIntact()) << type << " " << n << " " << p;
      }
    }
  }
  // Parameters no record produces leave a valid block unchanged.
  const std::vector<u8> block = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(Filter(kFilterChannelDelta, block, 0), block);
  EXPECT_EQ(Filter(kFilterChannelDelta, block, 0x80000000), block);
  EXPECT_EQ(Filter(kFilterAudioPredict, block, 0xFFFFFFFF), block);
  EXPECT_EQ(Filter(kFilterRgbPredict, block, 3, 0), block);  // width 0
  EXPECT_EQ(Filter(kFilterRgbPredict, block, 0, 0), block);  // negative width
  EXPECT_EQ(Filter(kFilterRgbPredict, block, 9, 3), block);  // colour position 3
  EXPECT_EQ(Filter(kFilterRgbPredict, block, 9, 0xFFFFFFFF), block);
  EXPECT_EQ(Filter(kFilterX86Call, {0xE8, 1, 2, 3}), (std::vector<u8>{0xE8, 1, 2, 3}));
}

}  // namespace
