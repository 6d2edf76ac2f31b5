/*
 * Checks that assembled filter programs hold the bits their text or operands call for. Code is
 * added through Assemble, from text, or through Emit, from operands, and Finish then delivers the
 * bytes. Tables compare these with bit strings written by hand, and random programs go back
 * through FilterVm's parser. The last test pads finished code until its CRC-32 is a chosen value.
 */
#include "pack/vm_assembler.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "crypto/crc32.h"
#include "support/vm_fixtures.h"
#include "unpack/filter_vm.h"

namespace {

std::vector<u8> AssembleText(const std::string& text) {
  VmAssembler a;
  EXPECT_TRUE(a.Assemble(text)) << a.Error();
  return a.Finish();
}

TEST(VmAssembler, EncodesAsWrittenByHand) {
  // Outside byte mode a number opens with two bits for its size: 00 for 4 bits, 01 for 8, 10 for
  // 16 and 11 for 32. After 01, four zero bits mark a small negative number whose low byte
  // follows, so -3 is 01 0000 11111101. No positive value clashes with this, as those below 16 use
  // the 4-bit form. In byte mode the 8 bits follow directly.
  const struct {
    const char* text;
    const char* bits;  // after the static data bit
  } kCases[] = {
      {"mov r0, 5", "0000 0 1000 00 000101"},
      {"mov r1, 200", "0000 0 1001 00 01 11001000"},
      {"mov r1, -3", "0000 0 1001 00 01 0000 11111101"},
      {"mov r1, 0x1234", "0000 0 1001 00 10 0001001000110100"},
      {"mov r1, 0x12345", "0000 0 1001 00 11 00000000000000010010001101000101"},
      {"mov.b r2, 0x99", "0000 1 1010 00 10011001"},
      {"add [r3], r4", "0010 0 010 011 1100"},
      {"sub [r3+0x1c], r6", "0011 0 0110 011 01 00011100 1110"},
      {"cmp r1, [r7-4]", "0001 0 1001 0110 111 01 0000 11111100"},
      {"inc.b [7]", "0110 1 0111 00 0111"},
      {"xor r1, r2", "100001 0 1001 1010"},
      {"pusha", "110100"},
      {"nop", "111111"},
      {"movzx r0, [r1]", "111000 1000 010 001"},
      {"sbb.b r5, r6", "111110 1 1101 1110"},
      {"jmp @0", "100000 00 000000"},        // to itself: t = 0
      {"nop\njz @0", "111111 0100 00 001111"},  // one back: t = 15
      {"push r3", "101011 1011"},
      {"ret", "101110"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(AssembleText(c.text), CodeFromBits(std::string("0") + c.bits)) << c.text;
  }
  // Jump forms: +7 short, +8 in 16..135, -9 in 136..255, far absolute.
  std::string text;
  for (int i = 0; i < 200; i++) text += "nop\n";
  VmAssembler a;
  // Instruction 1 jumps to 9, a distance of 8, stored as 8 + 8 = 16. The nops are instructions 2
  // to 201, which makes the last two jumps 202 and 203.
  ASSERT_TRUE(a.Assemble("jmp @7\njmp @9\n" + text + "jmp @193\njmp @0\n"));
  std::vector<u8> code = a.Finish();
  std::string want = "0 100000 00 000111  100000 00 01 00010000";
  for (int i = 0; i < 200; i++) want += "111111";
  want += "100000 00 01 11111111";                    // 202 -> 193: t = -9 + 264 = 255
  want += "100000 00 10 0000000100000000";            // 203 -> 0: absolute 0 + 256
  EXPECT_EQ(code, CodeFromBits(want));
}

TEST(VmAssembler, StaticDataAndLabels) {
  std::vector<u8> code = AssembleText(".data 1, 2, 0xff\nstart: dec r0\n jnz start\n");
  // The leading 1 announces static data, and the count is stored less one: three bytes give 00
  // 0010. The jump from instruction 1 to label 0 goes one back, stored as 15.
  EXPECT_EQ(code, CodeFromBits("1 00 0010 00000001 00000010 11111111  0111 0 1000  0101 00 001111"));
}

TEST(VmAssembler, RejectsWhatCannotBeEncoded) {
  const char* kBad[] = {"jmp.b @1", "mov r0", "mov r0, r1, r2", "pusha r0", "mov r8, 1", "frob r0", "jmp nowhere",
                        "a: nop\na: nop", "mov r0, [r1*2]", "mov r0, label", ".data 300", "mov.w r0, 1", "jz 0x1ffffffff"};
  for (const char* text : kBad) {
    VmAssembler a;
    bool ok = a.Assemble(text);
    std::vector<u8> code = a.Finish();
    // The refusal may come from either call: Assemble returns false, or Finish returns no code. An
    // error text is required in both cases.
    EXPECT_TRUE(!ok || code.empty()) << text;
    EXPECT_FALSE(a.Error().empty()) << text;
  }
}

// Random instructions through the assembler and back through the parser: the
// parse must give exactly what was emitted.
TEST(VmAssembler, ParserReadsBackRandomPrograms) {
  std::mt19937 rng(21);
  for (int round = 0; round < 50; round++) {
    VmAssembler a;
    struct Want {
      u32 opcode;
      bool narrow;
      VmAsmOperand ops[2];
    };
    std::vector<Want> want;
    const int count = 1 + int(rng() % 60);
    // Picks evenly among the value ranges of the number forms, since plain 32-bit random values
    // would hardly ever produce the short ones.
    auto randomNumber = [&]() -> u32 {
      switch (rng() % 5) {
        case 0: return rng() % 16;
        case 1: return 16 + rng() % 240;
        case 2: return 0xFFFFFF00u | (rng() & 0xFF);
        case 3: return rng() & 0xFFFF;
        default: return u32(rng());
      }
    };
    for (int i = 0; i < count; i++) {
      const u32 op = rng() % kVmEncodableOpcodes;
      const u8 traits = kOpcodeTraits[op];
      // Byte mode is drawn only for opcodes whose traits allow it.
      const bool narrow = (traits & kVmTraitByteMode) && (rng() & 1);
      const int n = traits & kVmTraitOperands;
      const bool isJump = n == 1 && (traits & (kVmTraitJump | kVmTraitCallReturn));
      Want w = {op, narrow, {}};
      for (int k = 0; k < n; k++) {
        VmAsmOperand& o = w.ops[k];
        // The sixth case, a jump to an instruction index, is open only to one-operand jumps and
        // calls.
        switch (rng() % (isJump ? 6 : 5)) {
          case 0: o = VmAsmOperand::Reg(rng() % 8); break;
          // A byte-mode immediate is stored in 8 bits, so a larger value could not come back
          // unchanged.
          case 1: o = VmAsmOperand::Imm(narrow ? rng() & 0xFF : randomNumber()); break;
          case 2: o = VmAsmOperand::Mem(rng() % 8); break;
          case 3: o = VmAsmOperand::Mem(rng() % 8, randomNumber()); break;
          case 4: o = VmAsmOperand::Abs(randomNumber()); break;
          // The index may lie beyond the program's end, as the code is only parsed here and not
          // run.
          default: o = VmAsmOperand::Index(rng() % 100); break;
        }
      }
      a.Emit(op, narrow, w.ops[0], w.ops[1]);
      want.push_back(w);
    }
    std::vector<u8> code = a.Finish();
    ASSERT_FALSE(code.empty()) << a.Error();
    FilterVm vm;
    VmProgram p;
    vm.ParseProgram(code.data(), u32(code.size()), p);
    // Guards the indexing below; the parse must also yield at least one instruction beyond those
    // emitted.
    ASSERT_GE(p.instrCount, count + 1);
    for (int i = 0; i < count; i++) {
      const VmCommand& c = p.instructions[i];
      const Want& w = want[i];
      ASSERT_EQ(c.opcode, w.opcode) << "round " << round << " #" << i;
      EXPECT_EQ(c.narrow, w.narrow);
      const VmOperand* got[2] = {&c.operandA, &c.operandB};
      const bool isJump = (kOpcodeTraits[w.opcode] & 3) == 1 &&
                          (kOpcodeTraits[w.opcode] & (kVmTraitJump | kVmTraitCallReturn));
      // Checks both slots even for opcodes with fewer operands: the unused ones stay kNone and
      // must parse as None.
      for (int k = 0; k < 2; k++) {
        const VmAsmOperand& o = w.ops[k];
        const VmOperand& g = *got[k];
        switch (o.kind) {
          case VmAsmOperand::kNone: EXPECT_EQ(int(g.kind), int(VmOperandKind::None)); break;
          case VmAsmOperand::kRegister:
            EXPECT_EQ(int(g.kind), int(VmOperandKind::Register));
            EXPECT_EQ(g.location, &vm.regs[o.reg]);
            break;
          case VmAsmOperand::kImmediate:
            EXPECT_EQ(int(g.kind), int(VmOperandKind::Immediate));
            // The parser turns a jump's stored number into a target, so a raw immediate does not
            // come back as written: 15 would mean one instruction back. Index operands, given as
            // targets, are compared in the next case.
            if (!isJump) {
              EXPECT_EQ(g.value, o.value);
            }
            break;
          case VmAsmOperand::kIndex:
            EXPECT_EQ(int(g.kind), int(VmOperandKind::Immediate));
            EXPECT_EQ(g.value, o.value) << "jump target";
            break;
          case VmAsmOperand::kMemory:
            EXPECT_EQ(int(g.kind), int(VmOperandKind::Memory));
            EXPECT_EQ(g.location, &vm.regs[o.reg]);
            EXPECT_EQ(g.offset, 0u);
            break;
          case VmAsmOperand::kMemoryOffset:
            EXPECT_EQ(int(g.kind), int(VmOperandKind::Memory));
            EXPECT_EQ(g.location, &vm.regs[o.reg]);
            EXPECT_EQ(g.offset, o.value);
            break;
          case VmAsmOperand::kMemoryAbsolute:
            EXPECT_EQ(int(g.kind), int(VmOperandKind::Memory));
            // Without a register to point to, location refers to the operand's own value field,
            // and offset carries the address.
            EXPECT_EQ(g.location, &g.value);
            EXPECT_EQ(g.offset, o.value);
            break;
          default: break;
        }
      }
    }
  }
}

TEST(VmAssembler, PadsToAnyCrc) {
  std::mt19937 rng(22);
  for (int round = 0; round < 40; round++) {
    VmAssembler a;
    const int n = 1 + int(rng() % 20);
    for (int i = 0; i < n; i++) a.Emit(kVmAdd, false, VmAsmOperand::Reg(rng() % 8), VmAsmOperand::Imm(u32(rng())));
    // Leaves the byte-mode bit of this instruction open, which gives the single free bit expected
    // from FreeBits below.
    a.EmitFreeMode(kVmSubtract, VmAsmOperand::Reg(2), VmAsmOperand::Reg(2));
    a.Emit(kVmReturn);
    std::vector<u8> code = a.Finish();
    ASSERT_EQ(a.FreeBits().size(), 1u);
    // One leading check byte, the code and 32 more bits, rounded up to whole bytes. Reaching an
    // arbitrary CRC-32 takes 32 bits that can be chosen freely; up to two spare bytes vary the
    // length.
    const size_t length = (8 + a.CodeBits() + 32 + 7) / 8 + rng() % 3;
    const u32 crc = u32(rng());
    std::vector<u8> padded = PadToCrc(code, a.CodeBits(), a.FreeBits(), length, crc);
    ASSERT_EQ(padded.size(), length);
    EXPECT_EQ(Crc32(padded.data(), padded.size()), crc);
    // The first byte must equal the XOR of the others, so padding has to satisfy this and the CRC
    // together.
    u8 x = 0;
    for (size_t i = 1; i < padded.size(); i++) x ^= padded[i];
    EXPECT_EQ(x, padded[0]);
    // Every code bit except the free one is kept.
    for (size_t bit = 8; bit < 8 + a.CodeBits(); bit++) {
      // Padding may flip the free bit, so only the others have to match the code.
      if (bit == a.FreeBits()[0]) continue;
      const u8 mask = u8(0x80 >> (bit % 8));
      ASSERT_EQ(padded[bit / 8] & mask, code[bit / 8] & mask) << bit;
    }
  }
  VmAssembler a;
  a.Emit(kVmReturn);
  std::vector<u8> code = a.Finish();
  // The code takes 7 bits, the static data bit and 6 for the return. Five bytes leave 40 - 8 - 7 =
  // 25 bits, too few, while seven leave 41.
  EXPECT_TRUE(PadToCrc(code, a.CodeBits(), {}, 5, 0).empty());  // 32 free bits do not fit
  EXPECT_FALSE(PadToCrc(code, a.CodeBits(), {}, 7, 0).empty());
}

}  // namespace
