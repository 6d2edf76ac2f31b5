// A small assembler for the filter machine: writes byte code in exactly the
// encoding FilterVm::ParseProgram reads.
//
// Byte code layout: byte 0 is the checksum (the XOR of all following bytes);
// then a bit stream, most significant bit first: one bit that announces static
// data (followed by its count minus one as an encoded number and the bytes),
// then the instructions until the end of the code. An instruction is its
// opcode (4 bits "0ooo" for 0-7, 6 bits opcode+24 for 8-39), the byte-mode bit
// when the opcode allows byte mode, and its operands:
//
//   1rrr           register r
//   00 bbbbbbbb    immediate in byte mode
//   00 number      immediate otherwise
//   010rrr         memory [r]
//   0110rrr number memory [r + number]
//   0111 number    memory [number]
//
// where a number is 00 + 4 bits (0-15), 01 + 8 bits (16-255), 01 0000 + 8 bits
// (0xFFFFFF00-0xFFFFFFFF), 10 + 16 bits, or 11 + 32 bits. A jump or call with
// an immediate operand carries an instruction index: relative to its own index
// i when the operand is below 256 (0-7: i+t, 8-15: i+t-16, 16-135: i+t-8,
// 136-255: i+t-264), absolute (t-256) otherwise. The assembler picks the
// shortest form of every number and jump.
//
// Text syntax, one instruction per line, ';' starts a comment:
//
//   label:                     binds a label to the next instruction
//   mov r1, 5                  registers r0-r7, numbers in decimal or 0x hex,
//   add.b [r2+0x20], r1        negative numbers wrap to 32 bits; ".b" selects
//   cmp [r3-4], [0x3c000]      byte mode, ".?" leaves the byte-mode bit free
//   jnz label                  (see FreeBits); jump operands are labels,
//   jmp @12                    "@N" for instruction index N, a register, or a
//   jmp 3                      plain number emitted as the raw operand value
//   .data 1, 2, 0xff           static data bytes (collected in order)
//
// Mnemonics: mov cmp add sub jz jnz inc dec jmp xor and or test js jns jb jbe
// ja jae push pop call ret not shl shr sar neg pusha popa pushf popf movzx
// movsx xchg mul div adc sbb nop.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "platform/base.h"

// MSB-first bit writer over a growing byte array.
class VmBitWriter {
 public:
  void Put(u32 value, int bits);  // the low `bits` bits of value, 0..32
  void PutNumber(u32 value);      // the shortest encoded number
  size_t BitLength() const { return bitLength; }
  const std::vector<u8>& Bytes() const { return bytes; }

 private:
  std::vector<u8> bytes;
  size_t bitLength = 0;
};

// Bits a number takes in the encoding above.
int EncodedNumberBits(u32 value);

struct VmAsmOperand {
  enum Kind { kNone, kRegister, kImmediate, kMemory, kMemoryOffset, kMemoryAbsolute, kLabel, kIndex };
  Kind kind = kNone;
  u32 reg = 0;
  u32 value = 0;  // immediate, memory offset, label id or instruction index

  static VmAsmOperand Reg(u32 r);
  static VmAsmOperand Imm(u32 v);
  static VmAsmOperand Mem(u32 r);
  static VmAsmOperand Mem(u32 r, u32 offset);
  static VmAsmOperand Abs(u32 address);
  static VmAsmOperand Label(int label);
  static VmAsmOperand Index(u32 index);
};

class VmAssembler {
 public:
  // Builder interface. Emit checks the operand count and byte mode against the
  // opcode and records an error (see Error) when they do not fit.
  int NewLabel();
  void Bind(int label);
  void Emit(u32 opcode, bool narrow = false, VmAsmOperand a = {}, VmAsmOperand b = {});
  // As Emit, with the byte-mode bit left free for FreeBits (the program must
  // behave the same in both modes).
  void EmitFreeMode(u32 opcode, VmAsmOperand a = {}, VmAsmOperand b = {});
  void StaticData(const u8* data, size_t size);

  // Parses source text and appends its instructions; false on a syntax error
  // (see Error, which names the line).
  bool Assemble(const std::string& source);

  // The byte code with its checksum byte; the bits after the last instruction
  // up to the byte boundary are zero. Empty when an error was recorded.
  std::vector<u8> Finish();
  // Bits after the checksum byte that Finish wrote (the flag, static data and
  // instructions).
  size_t CodeBits() const { return codeBits; }
  // Bit positions (counted from the start of the byte code, MSB first) that
  // the program leaves free; valid after Finish.
  const std::vector<size_t>& FreeBits() const { return freeBits; }
  size_t InstructionCount() const { return items.size(); }
  // Bit position of each instruction in the byte code; valid after Finish.
  const std::vector<size_t>& InstructionOffsets() const { return offsets; }
  const std::string& Error() const { return error; }

 private:
  struct Item {
    u32 opcode;
    int narrow;  // 0, 1, or -1 for a free byte-mode bit
    VmAsmOperand a, b;
  };
  void Fail(const std::string& message);
  void EmitItem(u32 opcode, int narrow, VmAsmOperand a, VmAsmOperand b);
  void PutOperand(VmBitWriter& w, const VmAsmOperand& op, bool narrow, bool isJump, size_t index);
  int LabelFor(const std::string& name);

  std::vector<Item> items;
  std::vector<long> labelIndex;  // instruction index, or -1 while unbound
  std::vector<std::string> labelNames;
  std::vector<u8> staticData;
  std::vector<size_t> freeBits;
  std::vector<size_t> offsets;
  size_t codeBits = 0;
  std::string error;
  int lineNumber = 0;
};

// Pads code to exactly `length` bytes so that its CRC-32 is `crc` and its
// checksum byte holds. CRC-32 and the checksum are affine over GF(2) in the
// message bits, so the checksum byte, every bit after the last instruction
// (at least 32 of them) and the code's free bits are solved as one linear
// system. The bits after the code are parsed as instructions but must never
// run. Returns an empty vector when the code leaves fewer than 32 bits or the
// system has no solution.
std::vector<u8> PadToCrc(const std::vector<u8>& code, size_t codeBits,
                         const std::vector<size_t>& freeBits, size_t length, u32 crc);
