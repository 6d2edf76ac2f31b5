/*
 * Checks that the standard filter programs restore the original bytes by both routes: recognised
 * and run natively, or interpreted instruction by instruction. The middle tests build data that
 * suits one filter, let Force plan that filter over it, and hand the plan to ExpectSameBothWays,
 * which compares both results with the source block by block. The route hangs on the global
 * gRecogniseStandardFilters, which is switched here only through RecognitionOff. The first test
 * ties the programs to the standard table; the last alters a program and so drives the VM by hand.
 */
#include "pack/filter_programs.h"

#include <gtest/gtest.h>
#include <math.h>

#include <random>
#include <vector>

#include "crypto/crc32.h"
#include "pack/filter_transforms.h"
#include "pack/vm_assembler.h"
#include "unpack/filter_vm.h"

namespace {

const StandardFilterType kTypes[] = {kFilterX86Call,    kFilterX86CallJump,  kFilterItaniumBranch, kFilterRgbPredict,
                                     kFilterAudioPredict, kFilterChannelDelta, kFilterCaseRestore};

// Restores the recognition switch at the end of a test.
struct RecognitionOff {
  RecognitionOff() { gRecogniseStandardFilters = false; }
  // Sets the switch to true rather than to its earlier value, so the end of a nested instance
  // would turn recognition back on for the outer one.
  ~RecognitionOff() { gRecogniseStandardFilters = true; }
};

TEST(FilterPrograms, MatchTheStandardTable) {
  for (const StandardFilterEntry& e : kStandardFilterTable) {
    const std::vector<u8>& code = StandardFilterProgram(e.type);
    ASSERT_EQ(code.size(), e.length) << e.type;
    EXPECT_EQ(Crc32(code.data(), code.size()), e.crc) << e.type;
    // Byte 0 of a program is the XOR of all the bytes after it.
    u8 x = 0;
    for (size_t i = 1; i < code.size(); i++) x ^= code[i];
    EXPECT_EQ(code[0], x) << e.type;
    EXPECT_EQ(FindStandardFilter(code.data(), u32(code.size())), e.type);

    // Recognised: one Standard instruction. Not recognised: real code.
    FilterVm vm;
    VmProgram p;
    vm.ParseProgram(code.data(), u32(code.size()), p);
    ASSERT_EQ(p.instrCount, 2);
    EXPECT_EQ(p.instructions[0].opcode, u32(kVmStandard));
    EXPECT_EQ(p.instructions[0].operandA.value, u32(e.type));
    // Lives until the end of this loop pass, so the next entry's first parse has recognition on
    // again.
    RecognitionOff off;
    VmProgram q;
    vm.ParseProgram(code.data(), u32(code.size()), q);
    EXPECT_GT(q.instrCount, 10) << e.type;
  }
  EXPECT_TRUE(StandardFilterProgram(kFilterNone).empty());
}

// The same record run natively and interpreted, and what it must give.
void ExpectSameBothWays(const FilteredData& f, const std::vector<u8>& original, u64 entryPos, const char* what) {
  FilterVm vm;
  for (const FilterRecordPlan& plan : f.blocks) {
    const std::vector<u8> want(original.begin() + plan.outputStart,
                               original.begin() + plan.outputStart + plan.outputLength);
    std::vector<u8> native = RunFilterRecord(vm, plan, f.data, entryPos);
    std::vector<u8> interpreted;
    {
      // The inner scope switches recognition back on before the next block's native run.
      RecognitionOff off;
      interpreted = RunFilterRecord(vm, plan, f.data, entryPos);
    }
    ASSERT_EQ(native, want) << what << ": native, type " << plan.type << " length " << plan.blockLength;
    ASSERT_EQ(interpreted, want) << what << ": interpreted, type " << plan.type << " length " << plan.blockLength;
  }
}

FilteredData Force(const std::vector<u8>& data, StandardFilterType type, u64 entryPos, u32 channels = 0,
                   u32 lineBytes = 0, u32 colourPos = 0) {
  FilterOptions o;
  // With detection off, the planner's own choice can't replace the filter under test.
  o.detect = false;
  o.force = type;
  o.channels = channels;
  o.lineBytes = lineBytes;
  o.colourPos = colourPos;
  return PlanFilters(data.data(), data.size(), entryPos, o);
}

// A sine with a period of about 483 bytes plus jitter of -spread to +spread, so that neighbouring
// bytes are close, as the delta and predicting filters expect.
std::vector<u8> Noise(std::mt19937& rng, size_t n, int spread) {
  std::vector<u8> d(n);
  for (size_t i = 0; i < n; i++) d[i] = u8(128 + 100 * sin(double(i) * 0.013) + int(rng() % (2 * spread + 1)) - spread);
  return d;
}

TEST(FilterPrograms, X86InterpretedAsNative) {
  std::mt19937 rng(11);
  // Every kind of stored address, at file positions near 0, in the middle,
  // just below 2 GiB and beyond 4 GiB (register 6 holds the low 32 bits).
  const u64 kPositions[] = {0, 0x12345, 0x7FFFF000, 0x100000010ull};
  const u32 kLengths[] = {5, 6, 9, 100, 4097, kMaxInPlaceBlock};
  for (StandardFilterType type : {kFilterX86Call, kFilterX86CallJump}) {
    for (u64 pos : kPositions) {
      for (u32 n : kLengths) {
        std::vector<u8> d(n);
        for (u32 i = 0; i < n; i++) d[i] = u8(rng());
        // An opcode and its address take 5 bytes, but steps run from 3 to 11, so some opcodes land
        // inside the previous address. The bound keeps the 4-byte write within the block.
        for (u32 i = 0; i + 5 <= n; i += 3 + rng() % 9) {
          d[i] = (rng() & 3) ? 0xE8 : 0xE9;
          // In order: below 16 MiB, zero or slightly negative, top bit set, and from 16 MiB up to
          // just under 32 MiB.
          const u32 kinds[4] = {u32(rng() % 0x1000000), u32(-i32(rng() % 0x10000)), u32(0x80000000u | rng()),
                                u32(0x01000000u + rng() % 0x1000000)};
          PutLe32(&d[i + 1], kinds[rng() % 4]);
        }
        FilteredData f = Force(d, type, pos);
        ExpectSameBothWays(f, d, pos, "x86");
      }
    }
  }
}

TEST(FilterPrograms, ItaniumInterpretedAsNative) {
  std::mt19937 rng(12);
  for (u32 n : {22u, 37u, 38u, 1600u, 40000u, kMaxInPlaceBlock}) {
    std::vector<u8> d(n);
    for (u32 i = 0; i < n; i++) d[i] = u8(rng());
    // Give most bundles branch opcodes in their slots.
    for (u32 p = 0; p + 16 <= n; p += 16)
      for (u32 slot = 0; slot < 3; slot++)
        if (rng() % 3) {
          // A 16-byte bundle is a 5-bit template and three 41-bit slots, the opcode being a slot's
          // top 4 bits: 5 + 37 = 42. The fields thus start at bits 42, 83 and 124 of the bundle.
          const u32 bit = p * 8 + slot * 41 + 42;
          // For slot 0, bit 42 is bit 2 of byte 5: the mask clears 0x3C and 5 << 2 sets 0x14.
          d[bit / 8] = u8((d[bit / 8] & ~(15 << (bit % 8))) | (5 << (bit % 8)));
          if (bit % 8 > 4) d[bit / 8 + 1] = u8((d[bit / 8 + 1] & ~(15 >> (8 - bit % 8))) | (5 >> (8 - bit % 8)));
        }
    for (u64 pos : {u64(0), u64(0x123450), u64(0xFFFFFFF0)}) {
      FilteredData f = Force(d, kFilterItaniumBranch, pos);
      ExpectSameBothWays(f, d, pos, "itanium");
    }
  }
}

TEST(FilterPrograms, ChannelDeltaInterpretedAsNative) {
  std::mt19937 rng(13);
  // Includes lengths the channel count doesn't divide: 7 bytes in 3 channels give 3, 2 and 2.
  const struct {
    u32 n, channels;
  } kCases[] = {{1, 1}, {2, 2}, {7, 3}, {100, 1}, {100, 7}, {100, 100}, {1000, 32}, {4097, 5}, {kMaxCopyBlock, 1},
                {kMaxCopyBlock, 13}};
  for (const auto& c : kCases) {
    std::vector<u8> d = Noise(rng, c.n, 3);
    ExpectSameBothWays(Force(d, kFilterChannelDelta, 0, c.channels), d, 0, "delta");
  }
}

TEST(FilterPrograms, AudioInterpretedAsNative) {
  std::mt19937 rng(14);
  const struct {
    u32 n, channels;
  } kCases[] = {{1, 1}, {3, 2}, {40, 1}, {100, 4}, {1000, 2}, {5000, 3}, {40000, 4}, {kMaxCopyBlock, 1}, {kMaxCopyBlock, 2}};
  for (const auto& c : kCases) {
    std::vector<u8> d = Noise(rng, c.n, 20);
    ExpectSameBothWays(Force(d, kFilterAudioPredict, 0, c.channels), d, 0, "audio");
  }
  // Sharp steps move the weights to their limits.
  std::vector<u8> steps(20000);
  // Three bytes of 3, then three of 250, repeating.
  for (size_t i = 0; i < steps.size(); i++) steps[i] = u8((i / 3) % 2 ? 250 : 3);
  ExpectSameBothWays(Force(steps, kFilterAudioPredict, 0, 1), steps, 0, "audio steps");
}

TEST(FilterPrograms, RgbInterpretedAsNative) {
  std::mt19937 rng(15);
  // Includes lengths that are not whole pixels or lines, and a line longer than the block (50
  // bytes, line of 200).
  const struct {
    u32 n, lineBytes, colourPos;
  } kCases[] = {{3, 3, 0},     {6, 6, 1},      {12, 6, 2},      {100, 30, 0},   {101, 30, 1},         {1000, 999, 2},
                {5000, 48, 0}, {20000, 600, 1}, {50, 200, 0},   {kMaxCopyBlock, 1200, 2}};
  for (const auto& c : kCases) {
    std::vector<u8> d = Noise(rng, c.n, 40);
    ExpectSameBothWays(Force(d, kFilterRgbPredict, 0, 0, c.lineBytes, c.colourPos), d, 0, "rgb");
  }
}

TEST(FilterPrograms, CaseInterpretedAsNative) {
  std::mt19937 rng(16);
  const char kAlphabet[] = "The Quick BROWN fox\x02 jumps\n";
  for (u32 n : {1u, 2u, 10u, 1000u, 60000u}) {
    std::vector<u8> d(n);
    // The - 1 leaves out the string's terminating zero.
    for (u32 i = 0; i < n; i++) d[i] = u8(kAlphabet[rng() % (sizeof kAlphabet - 1)]);
    ExpectSameBothWays(Force(d, kFilterCaseRestore, 0), d, 0, "case");
  }
  // A block of capitals only: the escaped block is twice as long and is cut
  // at the filter's limit.
  std::vector<u8> caps(kMaxCopyBlock, 'Q');
  FilteredData f = Force(caps, kFilterCaseRestore, 0);
  EXPECT_GE(f.blocks.size(), 2u);
  ExpectSameBothWays(f, caps, 0, "capitals");
}

TEST(FilterPrograms, ChangedPaddingIsInterpreted) {
  // A bit changed in the padding after the code (checksum byte fixed): the
  // decoder no longer recognises the program, and the interpreted code still
  // gives the filter's result, since the padding never runs.
  std::mt19937 rng(17);
  std::vector<u8> d = Noise(rng, 3000, 5);
  FilteredData f = Force(d, kFilterChannelDelta, 0, 4);
  ASSERT_EQ(f.blocks.size(), 1u);
  std::vector<u8> code = StandardFilterProgram(kFilterChannelDelta);
  size_t bits = 0;
  AssembleFilterSource(kFilterChannelDelta, &bits, nullptr);
  // Skips the checksum byte and the code's bits, then 3 more, to reach the fourth padding bit.
  // Bits count from the top of each byte, hence 0x80 >> (pos % 8).
  const size_t pos = 8 + bits + 3;
  code[pos / 8] ^= u8(0x80 >> (pos % 8));
  // Flipping the same bit in byte 0 keeps the XOR checksum valid.
  code[0] ^= u8(0x80 >> (pos % 8));
  EXPECT_EQ(FindStandardFilter(code.data(), u32(code.size())), kFilterNone);

  FilterVm vm;
  VmProgram def;
  vm.ParseProgram(code.data(), u32(code.size()), def);
  EXPECT_GT(def.instrCount, 2);
  VmProgram use;
  // Borrows the instructions from def, which must therefore outlive the run.
  use.sharedInstructions = def.instructions.data;
  use.instrCount = def.instrCount;
  const FilterRecordPlan& plan = f.blocks[0];
  u32* r = use.initRegs;
  r[0] = plan.regs[0];
  r[3] = kVmGlobalAddress;
  r[4] = plan.blockLength;
  r[5] = plan.regs[5];
  ASSERT_TRUE(use.globalBytes.SetSize(kVmFixedGlobalSize));
  for (u32 i = 0; i < kVmFixedGlobalSize; i++) use.globalBytes[i] = 0;
  // The global area opens with copies of registers 0 to 6, 4 bytes each, so they must be set
  // before this.
  for (int i = 0; i < 7; i++) PutLe32(use.globalBytes.data + 4 * i, r[i]);
  PutLe32(use.globalBytes.data + kVmGlobalBlockLength, plan.blockLength);
  vm.AllocMemory();
  // Memory must be allocated before the block is loaded at address 0, and loaded before the
  // program runs.
  vm.LoadMemory(0, f.data.data(), plan.blockLength);
  vm.RunProgram(use);
  EXPECT_EQ(std::vector<u8>(use.resultData, use.resultData + use.resultSize), d);
}

}  // namespace
