#include "unpack/filter_vm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/crc32.h"
#include "support/vm_fixtures.h"
#include "unpack/standard_filters.h"

namespace {

// ---- Parsing hand-assembled code ----------------------------------------------------

// The opcode field of every encodable opcode, written by the rule of the
// format: 0ooo for 0-7, six bits of opcode + 24 for 8-39.
std::string OpcodeBits(u32 op) {
  std::string s;
  const int width = op < 8 ? 4 : 6;
  const u32 v = op < 8 ? op : op + 24;
  for (int i = width - 1; i >= 0; i--) s += ((v >> i) & 1) ? '1' : '0';
  return s;
}

TEST(FilterVmParse, EveryOpcodeNumber) {
  // Each instruction gets register operands as it needs them (r1, r2) and
  // byte mode where allowed; the parse must give back exactly that.
  static const u8 kOperands[40] = {2, 2, 2, 2, 1, 1, 1, 1, 1, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1,
                                   1, 1, 0, 1, 2, 2, 2, 1, 0, 0, 0, 0, 2, 2, 2, 2, 2, 2, 2, 0};
  static const bool kByteMode[40] = {1, 1, 1, 1, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0,
                                     0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0};
  std::string bits = "0";  // no static data
  for (u32 op = 0; op < 40; op++) {
    bits += OpcodeBits(op);
    if (kByteMode[op]) bits += "1";
    if (kOperands[op] >= 1) bits += "1001";  // r1
    if (kOperands[op] == 2) bits += "1010";  // r2
  }
  VmHarness h;
  h.Parse(CodeFromBits(bits));
  // The zero bits that fill the last byte parse as a move of immediates.
  ASSERT_GE(h.program.instrCount, 41);
  for (u32 op = 0; op < 40; op++) {
    const VmCommand& c = h.program.instructions[op];
    EXPECT_EQ(c.opcode, op);
    EXPECT_EQ(c.narrow, kByteMode[op]) << op;
    EXPECT_EQ(int(c.operandA.kind), int(kOperands[op] >= 1 ? VmOperandKind::Register : VmOperandKind::None)) << op;
    EXPECT_EQ(int(c.operandB.kind), int(kOperands[op] == 2 ? VmOperandKind::Register : VmOperandKind::None)) << op;
    if (kOperands[op] >= 1) {
      EXPECT_EQ(c.operandA.location, &h.vm.regs[1]) << op;
    }
    if (kOperands[op] == 2) {
      EXPECT_EQ(c.operandB.location, &h.vm.regs[2]) << op;
    }
    EXPECT_EQ(kOpcodeTraits[op] & 3, kOperands[op]) << op;
    EXPECT_EQ((kOpcodeTraits[op] & 4) != 0, kByteMode[op]) << op;
  }
  EXPECT_EQ(h.program.instructions[h.program.instrCount - 1].opcode, u32(kVmReturn));
}

TEST(FilterVmParse, OperandEncodings) {
  // mov with each form of operand B, 32-bit mode unless noted:
  const struct {
    const char* bits;
    VmOperandKind kind;
    u32 value, offset;
    int reg;  // register the location points at, -1 for the own value
  } kCases[] = {
      {"0000 0 1000 1111", VmOperandKind::Register, 7, 0, 7},
      {"0000 0 1000 00 001001", VmOperandKind::Immediate, 9, 0, -1},                // number 00 + 4 bits
      {"0000 0 1000 00 01 11110000", VmOperandKind::Immediate, 0xF0, 0, -1},         // 01 + 8 bits
      {"0000 0 1000 00 01 0000 10000001", VmOperandKind::Immediate, 0xFFFFFF81, 0, -1},  // 01 0000 + 8 bits
      {"0000 0 1000 00 10 1010101111001101", VmOperandKind::Immediate, 0xABCD, 0, -1},
      {"0000 0 1000 00 11 00010010001101000101011001111000", VmOperandKind::Immediate, 0x12345678, 0, -1},
      {"0000 1 1000 00 10100101", VmOperandKind::Immediate, 0xA5, 0, -1},  // byte mode: 8 bits
      {"0000 0 1000 010 011", VmOperandKind::Memory, 3, 0, 3},
      {"0000 0 1000 0110 101 01 00100000", VmOperandKind::Memory, 5, 0x20, 5},
      {"0000 0 1000 0111 11 00000000000000111100000000100000", VmOperandKind::Memory, 0, 0x3C020, -1},
  };
  for (const auto& c : kCases) {
    VmHarness h;
    h.Parse(CodeFromBits(std::string("0") + c.bits));
    ASSERT_GE(h.program.instrCount, 2) << c.bits;
    const VmOperand& b = h.program.instructions[0].operandB;
    EXPECT_EQ(int(b.kind), int(c.kind)) << c.bits;
    EXPECT_EQ(b.value, c.value) << c.bits;
    EXPECT_EQ(b.offset, c.offset) << c.bits;
    EXPECT_EQ(b.location, c.reg >= 0 ? &h.vm.regs[c.reg] : &h.program.instructions[0].operandB.value) << c.bits;
  }
}

TEST(FilterVmParse, JumpTargetsBecomeIndices) {
  // Ten no-operations, then a jump with the raw operand under test.
  const struct {
    const char* operand;
    u32 target;
  } kCases[] = {
      {"00 000011", 13},                 // 3: i + 3
      {"00 001010", 4},                  // 10: i + 10 - 16
      {"00 01 00010100", 22},            // 20: i + 20 - 8
      {"00 01 11111111", 1},             // 255: i + 255 - 264
      {"00 01 11001000", 0xFFFFFFCA},    // 200: i - 64, below 0
      {"00 10 0000000100101100", 44},    // 300: absolute 300 - 256
  };
  for (const auto& c : kCases) {
    std::string bits = "0";
    for (int i = 0; i < 10; i++) bits += "111111";
    bits += "100000";  // Jump
    bits += c.operand;
    VmHarness h;
    h.Parse(CodeFromBits(bits));
    ASSERT_GE(h.program.instrCount, 12) << c.operand;
    EXPECT_EQ(h.program.instructions[10].opcode, u32(kVmJump));
    EXPECT_EQ(h.program.instructions[10].operandA.value, c.target) << c.operand;
  }
  // Only immediates of jumps and calls are converted; a register target and
  // the immediate of a move stay as they are.
  VmHarness h;
  h.Parse(CodeFromBits("0 100000 1011   0000 0 1000 00 000011   101101 00 000011"));
  ASSERT_GE(h.program.instrCount, 4);
  EXPECT_EQ(int(h.program.instructions[0].operandA.kind), int(VmOperandKind::Register));
  EXPECT_EQ(h.program.instructions[1].operandB.value, 3u);
  EXPECT_EQ(h.program.instructions[2].opcode, u32(kVmCall));
  EXPECT_EQ(h.program.instructions[2].operandA.value, 5u);
}

TEST(FilterVmParse, StaticDataAndChecksum) {
  // Static data of 3 bytes, then mov r0, [r3 + 0x40]: the data follows the
  // 64 bytes of global data.
  VmHarness h;
  h.Parse(CodeFromBits("1 00 0010 00010001 00100010 00110011   0000 0 1000 0110 011 01 01000000"));
  ASSERT_EQ(h.program.constBytes.size, 3u);
  EXPECT_EQ(h.program.constBytes[2], 0x33);
  h.Run();
  EXPECT_EQ(h.vm.regs[0] & 0xFFFFFF, 0x332211u);

  // A wrong checksum byte: no instructions and no static data, only the
  // final Return; the block comes back unchanged.
  std::vector<u8> code = CodeFromBits("1 00 0010 00010001 00100010 00110011   0000 0 1000 1111");
  code[0] ^= 1;
  h.Parse(code);
  EXPECT_EQ(h.program.instrCount, 1);
  EXPECT_EQ(h.program.constBytes.size, 0u);
  const std::vector<u8> block = {1, 2, 3, 4, 5};
  h.Run({}, block);
  EXPECT_EQ(h.Result(), block);

  // The empty program: one checksum byte of 0.
  h.Parse(std::vector<u8>{0});
  EXPECT_EQ(h.program.instrCount, 1);
  h.Run({}, block);
  EXPECT_EQ(h.Result(), block);
}

TEST(FilterVmParse, CodeBeyondTheReaderIsNotParsed) {
  // 40 000 bytes of ones: six-bit no-operations, but only the first 32 768
  // bytes are parsed (and never read beyond the reader's storage).
  std::vector<u8> code(40000, 0xFF);
  code[0] = 0;
  for (size_t i = 1; i < code.size(); i++) code[0] ^= code[i];
  VmHarness h;
  h.Parse(code);
  EXPECT_GE(h.program.instrCount, 40000);
  EXPECT_LE(h.program.instrCount, i32(kVmMaxParsedCode * 8 / 6 + 2));
  h.Run();
}

// ---- The instruction set -----------------------------------------------------------

// One instruction on r0 (a) and r1 (b), with the flags set to flagsIn first.
struct OpCase {
  const char* text;
  u32 a, b, flagsIn;
  u32 wantA, wantB, wantFlags;
};

const u32 C = kVmFlagCarry, Z = kVmFlagZero, S = kVmFlagSign;

const OpCase kOpCases[] = {
    {"mov r0, r1", 1, 0x12345678, 0, 0x12345678, 0x12345678, 0},
    {"mov.b r0, r1", 0xAABBCCDD, 0x11223344, Z, 0xAABBCC44, 0x11223344, Z},
    {"cmp r0, r1", 5, 5, 0, 5, 5, Z},
    {"cmp r0, r1", 3, 5, 0, 3, 5, C | S},
    {"cmp r0, r1", 5, 3, C, 5, 3, 0},
    {"cmp r0, r1", 0x80000000, 1, 0, 0x80000000, 1, 0},
    {"cmp.b r0, r1", 0x101, 0x2, 0, 0x101, 0x2, C | S},
    {"add r0, r1", 0xFFFFFFFF, 1, 0, 0, 1, Z},  // zero: no carry
    {"add r0, r1", 0xFFFFFFFF, 2, 0, 1, 2, C},
    {"add r0, r1", 0x7FFFFFFF, 1, 0, 0x80000000, 1, S},
    {"add.b r0, r1", 0x12FF, 1, Z, 0x1200, 1, 0},  // stores 0, flags of 0x100
    {"sub r0, r1", 5, 7, 0, 0xFFFFFFFE, 7, C | S},
    {"sub r0, r1", 7, 7, 0, 0, 7, Z},
    {"sub.b r0, r1", 0x1205, 0x0306, 0, 0x12FF, 0x0306, C | S},
    {"inc r0", 0xFFFFFFFF, 0, 0, 0, 0, Z},
    {"inc.b r0", 0xFF, 0, 0, 0, 0, 0},  // byte 0 stored, zero flag clear
    {"inc r0", 0x7FFFFFFF, 0, 0, 0x80000000, 0, S},
    {"inc r0", 1, 0, C, 2, 0, 0},  // carry not kept
    {"dec r0", 1, 0, 0, 0, 0, Z},
    {"dec r0", 0, 0, 0, 0xFFFFFFFF, 0, S},
    {"dec.b r0", 0x100, 0, 0, 0x1FF, 0, S},
    {"xor r0, r1", 0xF0F0, 0xFF00, Z, 0x0FF0, 0xFF00, 0},
    {"xor r0, r1", 0x1234, 0x1234, 0, 0, 0x1234, Z},
    {"and r0, r1", 0x80000001, 0x80000000, 0, 0x80000000, 0x80000000, S},
    {"or r0, r1", 0, 0, C, 0, 0, Z},
    {"or.b r0, r1", 0x1234, 0x0F, 0, 0x123F, 0x0F, 0},
    {"test r0, r1", 0x10, 0x01, 0, 0x10, 0x01, Z},
    {"not r0", 0x0F0F0F0F, 0, Z, 0xF0F0F0F0, 0, Z},
    {"not.b r0", 0x1234, 0, 0, 0x12CB, 0, 0},
    {"shl r0, r1", 0x80000001, 1, 0, 2, 1, C},
    {"shl r0, r1", 0x40000000, 1, 0, 0x80000000, 1, S},
    {"shl r0, r1", 3, 0, 0, 3, 0, C},  // by 0: carry is bit 0 of a
    {"shl r0, r1", 2, 0, C, 2, 0, 0},
    {"shl r0, r1", 1, 32, 0, 1, 32, C},  // counts modulo 32
    {"shl.b r0, r1", 0x81, 1, 0, 0x02, 1, 0},
    {"shr r0, r1", 3, 1, 0, 1, 1, C},
    {"shr r0, r1", 0x80000000, 0, 0, 0x80000000, 0, C | S},
    {"sar r0, r1", 0x80000000, 4, 0, 0xF8000000, 4, S},
    {"sar r0, r1", 0x80000008, 4, 0, 0xF8000000, 4, C | S},
    {"neg r0", 0, 0, C, 0, 0, Z},
    {"neg r0", 1, 0, 0, 0xFFFFFFFF, 0, C | S},
    {"neg r0", 0x80000000, 0, 0, 0x80000000, 0, C | S},
    {"movzx r0, r1", 7, 0x1234F0, 0, 0xF0, 0x1234F0, 0},
    {"movsx r0, r1", 7, 0xF0, 0, 0xFFFFFFF0, 0xF0, 0},
    {"movsx r0, r1", 7, 0x17F, 0, 0x7F, 0x17F, 0},
    {"xchg r0, r1", 1, 2, 0, 2, 1, 0},
    {"xchg.b r0, r1", 0x1122, 0x3344, 0, 0x1144, 0x3322, 0},
    {"mul r0, r1", 0x10000, 0x10000, C, 0, 0x10000, C},  // flags unchanged
    {"mul r0, r1", 7, 6, 0, 42, 6, 0},
    {"div r0, r1", 100, 7, 0, 14, 7, 0},
    {"div r0, r1", 100, 0, Z, 100, 0, Z},  // by 0: nothing
    {"div.b r0, r1", 0x1264, 0x307, 0, 0x120E, 0x307, 0},
    {"adc r0, r1", 1, 2, C, 4, 2, 0},
    {"adc r0, r1", 0xFFFFFFFF, 0, C, 0, 0, Z},
    {"adc r0, r1", 0xFFFFFFFF, 1, C, 1, 1, C},
    {"adc r0, r1", 5, 0xFFFFFFFF, C, 5, 0xFFFFFFFF, C},  // r = a with carry in
    {"adc r0, r1", 5, 0, 0, 5, 0, 0},
    {"sbb r0, r1", 5, 2, C, 2, 2, 0},
    {"sbb r0, r1", 0, 0, C, 0xFFFFFFFF, 0, C | S},
    {"sbb r0, r1", 5, 0xFFFFFFFF, C, 5, 0xFFFFFFFF, C},
    {"nop", 5, 6, C | Z, 5, 6, C | Z},
};

TEST(FilterVmInstructions, EffectsAndFlags) {
  for (const OpCase& c : kOpCases) {
    VmHarness h;
    ASSERT_TRUE(h.Assemble(std::string("push r2\npopf\n") + c.text));
    h.Run({c.a, c.b, c.flagsIn});
    EXPECT_EQ(h.vm.regs[0], c.wantA) << c.text << " a=" << c.a << " b=" << c.b;
    EXPECT_EQ(h.vm.regs[1], c.wantB) << c.text << " a=" << c.a << " b=" << c.b;
    EXPECT_EQ(h.vm.statusFlags, c.wantFlags) << c.text << " a=" << c.a << " b=" << c.b;
  }
}

TEST(FilterVmInstructions, ConditionalJumps) {
  const char* kJumps[] = {"jz", "jnz", "js", "jns", "jb", "jbe", "ja", "jae"};
  const u32 kFlags[] = {0, C, Z, S, C | Z, C | S};
  for (const char* j : kJumps) {
    for (u32 f : kFlags) {
      const bool zero = f & Z, sign = f & S, carry = f & C;
      bool taken = false;
      std::string name = j;
      if (name == "jz") taken = zero;
      if (name == "jnz") taken = !zero;
      if (name == "js") taken = sign;
      if (name == "jns") taken = !sign;
      if (name == "jb") taken = carry;
      if (name == "jbe") taken = carry || zero;
      if (name == "ja") taken = !carry && !zero;
      if (name == "jae") taken = !carry;
      VmHarness h;
      ASSERT_TRUE(h.Assemble("push r2\npopf\n" + name + " yes\nmov r0, 1\nret\nyes: mov r0, 2\n"));
      h.Run({0, 0, f});
      EXPECT_EQ(h.vm.regs[0], taken ? 2u : 1u) << name << " flags " << f;
    }
  }
}

TEST(FilterVmInstructions, StackOperations) {
  VmHarness h;
  // Push and pop; push of r7 stores the pointer after its decrement.
  ASSERT_TRUE(h.Assemble("push r1\npush r7\npop r2\npop r0"));
  h.Run({0, 0xCAFEBABE});
  EXPECT_EQ(h.vm.regs[0], 0xCAFEBABEu);
  EXPECT_EQ(h.vm.regs[2], 0x3FFF8u);
  EXPECT_EQ(h.vm.regs[7], 0x40000u);
  EXPECT_EQ(h.Word(0x3FFFC), 0xCAFEBABEu);

  // Call and return: the return address is the index after the call.
  ASSERT_TRUE(h.Assemble("call sub\nmov r1, 1\nret\nsub: mov r0, 5\nmov r2, [r7]\nret"));
  h.Run();
  EXPECT_EQ(h.vm.regs[0], 5u);
  EXPECT_EQ(h.vm.regs[1], 1u);
  EXPECT_EQ(h.vm.regs[2], 1u);
  EXPECT_EQ(h.vm.regs[7], 0x40000u);

  // PushAll stores r0..r7 below the old r7, PopAll restores all eight.
  ASSERT_TRUE(h.Assemble(
      "pusha\nmov r0, 0\nmov r1, 0\nmov r2, 0\nmov r3, 0\nmov r4, 0\nmov r5, 0\nmov r6, 0\n"
      "mov r6, r7\nmov r7, 0x100\nmov r7, r6\npopa"));
  h.Run({10, 11, 12, 13, 14, 15, 16});
  for (u32 i = 0; i < 7; i++) EXPECT_EQ(h.vm.regs[i], 10 + i);
  EXPECT_EQ(h.vm.regs[7], 0x40000u);
  for (u32 i = 0; i < 7; i++) EXPECT_EQ(h.Word(0x40000 - 4 * (i + 1)), 10 + i);
  EXPECT_EQ(h.Word(0x40000 - 32), 0x40000u);

  // Flags through the stack.
  ASSERT_TRUE(h.Assemble("cmp r0, r1\npushf\nmov r0, 0\nadd r0, 0\npopf"));
  h.Run({3, 5});
  EXPECT_EQ(h.vm.statusFlags, C | S);
}

TEST(FilterVmInstructions, MemoryWrapsAtTheEnd) {
  VmHarness h;
  // [r1 + 0x10] with r1 = 0x3FFF8 wraps to address 8; a 32-bit store at
  // 0x3FFFE reaches the spare bytes instead of wrapping to address 0.
  ASSERT_TRUE(h.Assemble("mov [r1+0x10], r0\nmov [r2], r0\nmov.b [0x40005], r0\nmov r5, [r1+0x10]"));
  h.vm.AllocMemory();
  h.vm.memory[0] = 0x77;
  h.vm.memory[1] = 0x66;
  h.Run({0x11223344, 0x3FFF8, 0x3FFFE});
  EXPECT_EQ(h.Word(8), 0x11223344u);
  EXPECT_EQ(h.vm.memory[0x3FFFE], 0x44);
  EXPECT_EQ(h.vm.memory[0x3FFFF], 0x33);
  EXPECT_EQ(h.vm.memory[0x40000], 0x22);
  EXPECT_EQ(h.vm.memory[0x40001], 0x11);
  EXPECT_EQ(h.vm.memory[0], 0x77);
  EXPECT_EQ(h.vm.memory[1], 0x66);
  EXPECT_EQ(h.vm.memory[5], 0x44);  // [0x40005] is address 5
  EXPECT_EQ(h.vm.regs[5], 0x11223344u);
}

TEST(FilterVmInstructions, ImmediateDestinationKeepsItsValue) {
  VmHarness h;
  ASSERT_TRUE(h.Assemble("xchg r0, 100"));
  h.Run({7});
  EXPECT_EQ(h.vm.regs[0], 100u);
  h.Run({9});
  EXPECT_EQ(h.vm.regs[0], 7u);  // the value the first run left in the code
}

TEST(FilterVmRun, EndsOfAProgram) {
  VmHarness h;
  // Jumps to an index at or beyond the end end the program successfully.
  ASSERT_TRUE(h.Assemble("jmp @2\nmov r0, 1"));
  h.Run();
  EXPECT_EQ(h.vm.regs[0], 0u);
  ASSERT_TRUE(h.Assemble("jmp r7\nmov r0, 1"));
  h.Run();
  EXPECT_EQ(h.vm.regs[0], 0u);
  // Return with r7 at or above 0x40000 ends it; below, it pops an index.
  ASSERT_TRUE(h.Assemble("mov r7, 0x50000\nret\nmov r0, 1"));
  h.Run();
  EXPECT_EQ(h.vm.regs[0], 0u);
  ASSERT_TRUE(h.Assemble("push 3\nret\nmov r0, 1\nmov r1, 2"));
  h.Run();
  EXPECT_EQ(h.vm.regs[0], 0u);
  EXPECT_EQ(h.vm.regs[1], 2u);
  ASSERT_TRUE(h.Assemble("push 1000\nret\nmov r0, 1"));
  h.Run();
  EXPECT_EQ(h.vm.regs[0], 0u);
}

TEST(FilterVmRun, BudgetStopsAndDisablesTheProgram) {
  VmHarness h;
  ASSERT_TRUE(h.Assemble("mov [r3+0x20], 2\nmov [r3+0x1c], 4\nloop: inc r0\njmp loop"));
  h.Run({0}, {1, 2, 3, 4, 5, 6});
  // Two moves, then rounds of two of the 25 000 000 instructions; the jump
  // that takes the budget to zero stops the run.
  EXPECT_EQ(h.vm.regs[0], 12499999u);
  // The result is still read from the global area.
  EXPECT_EQ(h.Result(), (std::vector<u8>{3, 4, 5, 6}));
  // Later runs of the same code end at once.
  EXPECT_EQ(h.program.instructions[0].opcode, u32(kVmReturn));
  h.Run({0}, {1, 2, 3});
  EXPECT_EQ(h.vm.regs[0], 0u);
  EXPECT_EQ(h.Result(), (std::vector<u8>{1, 2, 3}));
}

TEST(FilterVmRun, ResultAndGlobalArea) {
  VmHarness h;
  // Position plus length reaching 0x40000 gives an empty result.
  ASSERT_TRUE(h.Assemble("mov [r3+0x20], 0x3fff0\nmov [r3+0x1c], 0x10"));
  h.Run({}, {1, 2});
  EXPECT_EQ(h.program.resultSize, 0u);
  EXPECT_EQ(h.program.resultData, h.vm.memory);
  ASSERT_TRUE(h.Assemble("mov [r3+0x20], 0x3ffef\nmov [r3+0x1c], 0x10"));
  h.Run({}, {1, 2});
  EXPECT_EQ(h.program.resultSize, 0x10u);

  // Nothing is kept of the global area unless the program asks.
  ASSERT_TRUE(h.Assemble("mov [r3+0x44], 0xdeadbeef"));
  h.Run();
  EXPECT_EQ(h.program.globalBytes.size, 0u);
  ASSERT_TRUE(h.Assemble("mov [r3+0x30], 4\nmov [r3+0x40], 0xdeadbeef"));
  h.Run({5, 6});
  ASSERT_EQ(h.program.globalBytes.size, 68u);
  EXPECT_EQ(GetLe32(h.program.globalBytes.data + 64), 0xDEADBEEFu);
  EXPECT_EQ(GetLe32(h.program.globalBytes.data + 4), 6u);
  // ... and the kept bytes go in again on the next run of the program.
  VmHarness next;
  ASSERT_TRUE(next.Assemble("mov r0, [r3+0x40]"));
  VmProgram& p = next.program;
  ASSERT_TRUE(p.globalBytes.Assign(h.program.globalBytes));
  p.initRegs[3] = kVmGlobalAddress;
  next.vm.AllocMemory();
  next.vm.RunProgram(p);
  EXPECT_EQ(next.vm.regs[0], 0xDEADBEEFu);
  ASSERT_TRUE(h.Assemble("mov [r3+0x30], 0x10000"));
  h.Run();
  EXPECT_EQ(h.program.globalBytes.size, 64u + 8192u);
}

TEST(FilterVmRun, LoadMemoryClipsAndMoves) {
  FilterVm vm;
  vm.AllocMemory();
  const u8 data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  vm.LoadMemory(0x3FFFE, data, 10);
  EXPECT_EQ(vm.memory[0x3FFFE], 1);
  EXPECT_EQ(vm.memory[0x3FFFF], 2);
  EXPECT_EQ(vm.memory[0x40000], 0);
  vm.LoadMemory(0x40000, data, 10);  // beyond the memory: ignored
  EXPECT_EQ(vm.memory[0x40000], 0);
  vm.LoadMemory(0, data, 10);
  vm.LoadMemory(2, vm.memory, 8);  // overlapping
  EXPECT_EQ(vm.memory[2], 1);
  EXPECT_EQ(vm.memory[9], 8);
}

}  // namespace
