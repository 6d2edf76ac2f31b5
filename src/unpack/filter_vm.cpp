/*
 * Parses filter bytecode into an array of commands and interprets it over a private memory block.
 * ParseProgram checks the code, decodes it bit by bit, or replaces it with one command for a known
 * standard filter, and ends it with a Return. RunProgram copies registers, global data and
 * constants into the machine, calls Interpret, and then reads from global memory where the result
 * lies. Registers, flags and memory belong to the FilterVm, so one program runs at a time, and a
 * result must be used before the memory is loaded again.
 */
#include "unpack/filter_vm.h"

#include "crypto/crc32.h"
#include "platform/text.h"
#include "unpack/standard_filters.h"

// Indexed by opcode. ParseProgram learns here whether a byte mode bit follows, how many operands
// to decode and whether an immediate is a jump target, so a wrong entry would misplace every later
// bit of a program.
const u8 kOpcodeTraits[kVmEncodableOpcodes] = {
    6,  70, 70, 70, 41, 41, 69, 69, 9,  70, 70, 70, 70, 41, 41, 41, 41, 41, 41, 1,
    1,  17, 16, 5,  70, 70, 70, 69, 0,  0,  32, 64, 2,  2,  6,  6,  6,  102, 102, 0,
};

// When false, code that matches a standard filter is parsed and interpreted like any other.
bool gRecogniseStandardFilters = true;

VmProgram::VmProgram()
    : sharedInstructions(nullptr), instrCount(0), initRegs(), resultData(nullptr), resultSize(0) {}

FilterVm::FilterVm()
    : memory(nullptr), regs(), statusFlags(0), instructionBudget(kVmInstructionBudget), memoryFailed(false) {}

FilterVm::~FilterVm() { MemFree(memory); }

// Each part is allocated only while it is missing, so a call after a failure retries just what is
// lacking.
bool FilterVm::AllocMemory() {
  if (memory == nullptr) {
    // Zero, so that programs reading memory they never wrote behave the same
    // from run to run of the process; not cleared between blocks.
    memory = static_cast<u8*>(MemAllocZeroed(kVmMemorySize + kVmMemorySpare));
    if (memory == nullptr) {
      memoryFailed = true;
      return false;
    }
  }
  if (!reader.AllocateBuffer()) {
    memoryFailed = true;
    return false;
  }
  return true;
}

void FilterVm::ClearMemory() {
  if (memory != nullptr) MemFill(memory, 0, kVmMemorySize + kVmMemorySpare);
}

void FilterVm::LoadMemory(u32 pos, const u8* data, u32 size) {
  // Data already in place, such as the result of a previous filter, needs no copy. The position
  // test also keeps the subtraction below from wrapping.
  if (pos >= kVmMemorySize || memory == nullptr || data == memory + pos) return;
  u32 n = kVmMemorySize - pos;
  if (size < n) n = size;
  // The source may itself lie in the machine's memory and overlap the target, hence a move.
  MemMove(memory + pos, data, n);
}

// ---- Parsing -----------------------------------------------------------------

void FilterVm::DecodeOperand(VmOperand& op, bool narrow) {
  u32 v = reader.PeekBits16();
  if (v & 0x8000) {  // 1rrr: register
    op.kind = VmOperandKind::Register;
    op.value = (v >> 12) & 7;
    op.location = &regs[op.value];
    reader.SkipBits(4);
  } else if ((v & 0xC000) == 0) {  // 00: immediate
    op.kind = VmOperandKind::Immediate;
    if (narrow) {
      op.value = (v >> 6) & 0xFF;
      reader.SkipBits(10);
    } else {
      reader.SkipBits(2);
      op.value = reader.ReadEncodedNumber();
    }
  } else {
    op.kind = VmOperandKind::Memory;
    if ((v & 0x2000) == 0) {  // 010rrr: [r]
      op.value = (v >> 10) & 7;
      op.location = &regs[op.value];
      op.offset = 0;
      reader.SkipBits(6);
    } else if ((v & 0x1000) == 0) {  // 0110rrr n: [r + n]
      op.value = (v >> 9) & 7;
      op.location = &regs[op.value];
      reader.SkipBits(7);
      op.offset = reader.ReadEncodedNumber();
    } else {  // 0111 n: [n]
      // With this zero as the base, the address computed by Resolve is the offset alone.
      op.value = 0;
      reader.SkipBits(4);
      op.offset = reader.ReadEncodedNumber();
    }
  }
}

namespace {

void ClearOperand(VmOperand& op) {
  op.kind = VmOperandKind::None;
  op.value = 0;
  op.offset = 0;
  op.location = nullptr;
}

// Jump operands below 256 are relative to the instruction's own index i.
u32 JumpTarget(u32 t, u32 i) {
  if (t >= 256) return t - 256;
  if (t < 8) return i + t;
  if (t < 16) return i + t - 16;
  if (t < 136) return i + t - 8;
  return i + t - 264;
}

}  // namespace

void FilterVm::ParseProgram(const u8* code, u32 size, VmProgram& program) {
  program.instructions.Truncate(0);
  program.constBytes.Truncate(0);
  program.instrCount = 0;
  if (!reader.AllocateBuffer()) {
    memoryFailed = true;
    return;
  }

  // Only the loaded bytes are parsed: instructions never come from beyond
  // the reader's storage, whatever size the code claims.
  u32 loaded = size < kVmMaxParsedCode ? size : kVmMaxParsedCode;
  reader.LoadBytes(code, i32(loaded));
  // The first byte must equal the XOR of all the others. Code that fails this test becomes a lone
  // Return and leaves its block unchanged.
  u8 x = 0;
  for (u32 i = 1; i < size; i++) x ^= code[i];
  reader.SkipBits(8);

  if (size > 0 && x == code[0]) {
    u32 type = gRecogniseStandardFilters ? u32(FindStandardFilter(code, size)) : 0u;
    if (type != 0) {
      VmCommand cmd;
      cmd.opcode = kVmStandard;
      cmd.narrow = false;
      ClearOperand(cmd.operandA);
      ClearOperand(cmd.operandB);
      // The value field carries the filter's number to Interpret.
      cmd.operandA.value = type;
      if (!program.instructions.Push(cmd)) return ParseFailed(program);
    } else {
      const i32 limit = i32(loaded);
      if (reader.ReadBits(1)) {
        // The count is stored less one. The loop also stops at the end of the code, so a damaged
        // count cannot add bytes without end.
        u32 n = reader.ReadEncodedNumber() + 1;
        for (u32 i = 0; i < n && reader.bytePos < limit; i++)
          if (!program.constBytes.Push(u8(reader.ReadBits(8)))) return ParseFailed(program);
      }
      // The limit is tested only between instructions; one that starts in the last byte may run on
      // into the zero bytes behind the data.
      while (reader.bytePos < limit) {
        VmCommand cmd;
        u32 v = reader.PeekBits16();
        // A leading 0 gives opcodes 0 to 7 in four bits. A leading 1 gives 8 to 39 in six: 100000
        // is 32, less 24 makes 8.
        if ((v & 0x8000) == 0) {
          cmd.opcode = v >> 12;
          reader.SkipBits(4);
        } else {
          cmd.opcode = (v >> 10) - 24;
          reader.SkipBits(6);
        }
        const u8 traits = kOpcodeTraits[cmd.opcode];
        cmd.narrow = (traits & kVmTraitByteMode) ? reader.ReadBits(1) != 0 : false;
        ClearOperand(cmd.operandA);
        ClearOperand(cmd.operandB);
        const u32 operands = traits & kVmTraitOperands;
        if (operands >= 1) DecodeOperand(cmd.operandA, cmd.narrow);
        if (operands == 2) DecodeOperand(cmd.operandB, cmd.narrow);
        // Only immediates are translated, here once and for all; a target held in a register or in
        // memory is used as an absolute index. The command is not yet pushed, so the array size is
        // its own index.
        if (operands == 1 && cmd.operandA.kind == VmOperandKind::Immediate &&
            (traits & (kVmTraitJump | kVmTraitCallReturn)))
          cmd.operandA.value = JumpTarget(cmd.operandA.value, program.instructions.size);
        if (!program.instructions.Push(cmd)) return ParseFailed(program);
      }
    }
  }

  // Ends every program, even one that failed its checksum, so execution cannot run off the array.
  VmCommand ret;
  ret.opcode = kVmReturn;
  ret.narrow = false;
  ClearOperand(ret.operandA);
  ClearOperand(ret.operandB);
  if (!program.instructions.Push(ret)) return ParseFailed(program);
  program.instrCount = i32(program.instructions.size);

  // The array is complete, so operands may now point at their own values.
  for (u32 i = 0; i < program.instructions.size; i++) {
    // A Push may move the array, which would leave earlier pointers into it dangling, so this
    // waits until after the last one.
    VmCommand& cmd = program.instructions[i];
    if (cmd.operandA.location == nullptr) cmd.operandA.location = &cmd.operandA.value;
    if (cmd.operandB.location == nullptr) cmd.operandB.location = &cmd.operandB.value;
  }
}

// Leaves an empty program, which Interpret treats as finished at once.
void FilterVm::ParseFailed(VmProgram& program) {
  memoryFailed = true;
  program.instructions.Truncate(0);
  program.constBytes.Truncate(0);
  program.instrCount = 0;
}

// ---- Running -----------------------------------------------------------------

void FilterVm::RunProgram(VmProgram& program) {
  if (!AllocMemory()) {
    program.resultData = nullptr;
    program.resultSize = 0;
    return;
  }
  for (int i = 0; i < 7; i++) regs[i] = program.initRegs[i];
  u8* global = memory + kVmGlobalAddress;
  // Global data goes first and the constants follow it directly; whatever exceeds the global area
  // is cut off.
  u32 g = program.globalBytes.size < kVmGlobalSize ? program.globalBytes.size : kVmGlobalSize;
  if (g > 0) MemCopy(global, program.globalBytes.data, g);
  u32 s = program.constBytes.size;
  if (s > kVmGlobalSize - g) s = kVmGlobalSize - g;
  if (s > 0) MemCopy(global + g, program.constBytes.data, s);
  // The stack starts at the top of memory and grows down. This value also tells Return that the
  // stack is empty.
  regs[7] = kVmMemorySize;
  statusFlags = 0;

  VmCommand* code =
      program.sharedInstructions != nullptr ? program.sharedInstructions : program.instructions.data;
  if (!Interpret(code, program.instrCount)) {
    // Every later run of this code (all pending uses share it) ends at once.
    code[0].opcode = kVmReturn;
  }

  // The program may have changed both fields. They are masked first and then checked together, so
  // the result lies within memory or is empty.
  u32 pos = GetLe32(global + kVmGlobalBlockPos) & kVmMemoryMask;
  u32 len = GetLe32(global + kVmGlobalBlockLength) & kVmMemoryMask;
  if (pos + len >= kVmMemorySize) pos = len = 0;
  program.resultData = memory + pos;
  program.resultSize = len;

  // Cleared first, so that a program asking to keep nothing leaves no global data behind.
  program.globalBytes.Truncate(0);
  u32 keep = GetLe32(global + kVmGlobalKeepBytes);
  if (keep > kVmGlobalSize) keep = kVmGlobalSize;
  if (keep > 0) {
    if (!program.globalBytes.SetSize(kVmFixedGlobalSize + keep)) {
      memoryFailed = true;
      return;
    }
    MemCopy(program.globalBytes.data, global, kVmFixedGlobalSize + keep);
  }
}

namespace {

// A resolved operand: a register or instruction field, or a place in memory.
struct OperandRef {
  u32* word;
  u8* bytes;
};

// Masking wraps any computed address into memory, so programs need no bounds checks of their own.
// Exactly one of the two pointers is set for an operand in use.
inline OperandRef Resolve(const VmOperand& op, u8* memory) {
  if (op.kind == VmOperandKind::Memory)
    return {nullptr, memory + ((*op.location + op.offset) & kVmMemoryMask)};
  return {op.location, nullptr};
}

inline u32 Get(const OperandRef& r, bool narrow) {
  if (r.word != nullptr) return narrow ? (*r.word & 0xFF) : *r.word;
  return narrow ? r.bytes[0] : GetLe32(r.bytes);
}

// A byte written to a register keeps the upper 24 bits: 0xAB into 0x12345678 gives 0x123456AB.
inline void Set(const OperandRef& r, bool narrow, u32 v) {
  if (r.word != nullptr)
    *r.word = narrow ? ((*r.word & 0xFFFFFF00u) | (v & 0xFF)) : v;
  else if (narrow)
    r.bytes[0] = u8(v);
  else
    PutLe32(r.bytes, v);
}

// The sign flag has the same bit position in the flags as in the result. Carry comes out clear.
inline u32 ZeroSign(u32 r) { return r == 0 ? kVmFlagZero : (r & kVmFlagSign); }

}  // namespace

// Returns true when the program ends and false when its instruction budget runs out. The budget is
// tested only on jumps, calls and returns, since straight code always reaches the end.
bool FilterVm::Interpret(VmCommand* code, i32 count) {
  if (code == nullptr || count <= 0) return true;
  u8* const mem = memory;
  const u32 n = u32(count);
  i32 budget = instructionBudget;
  u32 ip = 0;
  for (;;) {
    VmCommand& cmd = code[ip];
    // Addresses are fixed before the instruction changes a register, while register operands are
    // read at the time of use.
    const OperandRef a = Resolve(cmd.operandA, mem);
    const OperandRef b = Resolve(cmd.operandB, mem);
    const bool nw = cmd.narrow;
    u32 target = 0;
    switch (cmd.opcode) {
      case kVmMove:
        Set(a, nw, Get(b, nw));
        break;
      case kVmCompare: {
        u32 va = Get(a, nw), r = va - Get(b, nw);
        // A difference larger than the first value means a borrow: 3 - 5 gives 0xFFFFFFFE, which
        // sets carry.
        statusFlags = r == 0 ? kVmFlagZero : ((r > va ? kVmFlagCarry : 0) | (r & kVmFlagSign));
        break;
      }
      case kVmAdd: {
        u32 va = Get(a, nw), r = va + Get(b, nw);
        // A sum below the first value has overflowed: 0xFFFFFFFF + 2 gives 1 and sets carry. A sum
        // of exactly 0 sets the zero flag alone.
        statusFlags = r == 0 ? kVmFlagZero : ((r < va ? kVmFlagCarry : 0) | (r & kVmFlagSign));
        Set(a, nw, r);
        break;
      }
      case kVmSubtract: {
        u32 va = Get(a, nw), r = va - Get(b, nw);
        statusFlags = r == 0 ? kVmFlagZero : ((r > va ? kVmFlagCarry : 0) | (r & kVmFlagSign));
        Set(a, nw, r);
        break;
      }
      case kVmJumpIfZero:
        if (statusFlags & kVmFlagZero) {
          target = Get(a, false);
          goto transfer;
        }
        break;
      case kVmJumpIfNotZero:
        if ((statusFlags & kVmFlagZero) == 0) {
          target = Get(a, false);
          goto transfer;
        }
        break;
      case kVmIncrement: {
        u32 r = Get(a, nw) + 1;
        Set(a, nw, r);
        statusFlags = ZeroSign(r);
        break;
      }
      case kVmDecrement: {
        u32 r = Get(a, nw) - 1;
        Set(a, nw, r);
        statusFlags = ZeroSign(r);
        break;
      }
      case kVmJump:
        target = Get(a, false);
        goto transfer;
      case kVmXor: {
        u32 r = Get(a, nw) ^ Get(b, nw);
        statusFlags = ZeroSign(r);
        Set(a, nw, r);
        break;
      }
      case kVmAnd: {
        u32 r = Get(a, nw) & Get(b, nw);
        statusFlags = ZeroSign(r);
        Set(a, nw, r);
        break;
      }
      case kVmOr: {
        u32 r = Get(a, nw) | Get(b, nw);
        statusFlags = ZeroSign(r);
        Set(a, nw, r);
        break;
      }
      case kVmTest:
        statusFlags = ZeroSign(Get(a, nw) & Get(b, nw));
        break;
      case kVmJumpIfSign:
        if (statusFlags & kVmFlagSign) {
          target = Get(a, false);
          goto transfer;
        }
        break;
      case kVmJumpIfNotSign:
        if ((statusFlags & kVmFlagSign) == 0) {
          target = Get(a, false);
          goto transfer;
        }
        break;
      case kVmJumpIfBelow:
        if (statusFlags & kVmFlagCarry) {
          target = Get(a, false);
          goto transfer;
        }
        break;
      case kVmJumpIfBelowOrEqual:
        if (statusFlags & (kVmFlagCarry | kVmFlagZero)) {
          target = Get(a, false);
          goto transfer;
        }
        break;
      case kVmJumpIfAbove:
        if ((statusFlags & (kVmFlagCarry | kVmFlagZero)) == 0) {
          target = Get(a, false);
          goto transfer;
        }
        break;
      case kVmJumpIfAboveOrEqual:
        if ((statusFlags & kVmFlagCarry) == 0) {
          target = Get(a, false);
          goto transfer;
        }
        break;
      case kVmPush:
        // Lowered before the operand is read, so pushing register 7 stores the new value.
        regs[7] -= 4;
        PutLe32(mem + (regs[7] & kVmMemoryMask), Get(a, false));
        break;
      case kVmPop:
        Set(a, false, GetLe32(mem + (regs[7] & kVmMemoryMask)));
        regs[7] += 4;
        break;
      case kVmCall:
        regs[7] -= 4;
        // The return address is an instruction index, not a byte position.
        PutLe32(mem + (regs[7] & kVmMemoryMask), ip + 1);
        target = Get(a, false);
        goto transfer;
      case kVmReturn:
        // With nothing on the stack this is the end of the program, not a return from a call.
        if (regs[7] >= kVmMemorySize) return true;
        target = GetLe32(mem + (regs[7] & kVmMemoryMask));
        if (target >= n) return true;
        if (--budget <= 0) return false;
        regs[7] += 4;
        ip = target;
        // Skips the increment below, which would step over the instruction returned to.
        continue;
      case kVmNot:
        Set(a, nw, ~Get(a, nw));
        break;
      case kVmShiftLeft: {
        u32 va = Get(a, nw), vb = Get(b, nw), r = va << (vb & 31);
        // Carry is the last bit shifted out: 0x40000000 shifted by 2 leaves 0 with both carry and
        // zero set.
        statusFlags = (((va << ((vb - 1) & 31)) & 0x80000000u) ? kVmFlagCarry : 0) | ZeroSign(r);
        Set(a, nw, r);
        break;
      }
      case kVmShiftRight: {
        u32 va = Get(a, nw), vb = Get(b, nw), r = va >> (vb & 31);
        // Shifting by one less leaves the last bit shifted out at the bottom: 5 >> 1 gives 2 with
        // carry set.
        statusFlags = ((va >> ((vb - 1) & 31)) & kVmFlagCarry) | ZeroSign(r);
        Set(a, nw, r);
        break;
      }
      case kVmShiftRightArithmetic: {
        u32 va = Get(a, nw), vb = Get(b, nw), r = u32(i32(va) >> (vb & 31));
        statusFlags = ((va >> ((vb - 1) & 31)) & kVmFlagCarry) | ZeroSign(r);
        Set(a, nw, r);
        break;
      }
      case kVmNegate: {
        u32 r = 0u - Get(a, nw);
        statusFlags = r == 0 ? kVmFlagZero : ((r & kVmFlagSign) | kVmFlagCarry);
        Set(a, nw, r);
        break;
      }
      case kVmPushAll: {
        // All slots are counted from the old stack pointer, and register 7 is saved with that old
        // value. Register 0 lands at sp - 4 and register 7 at sp - 32.
        const u32 sp = regs[7];
        for (u32 i = 0; i < 8; i++) PutLe32(mem + ((sp - 4 * (i + 1)) & kVmMemoryMask), regs[i]);
        regs[7] = sp - 32;
        break;
      }
      case kVmPopAll: {
        // The first step already overwrites register 7, so the addresses need this copy. The
        // restored value is the pointer from before the push, which is why nothing is added
        // afterwards.
        const u32 sp = regs[7];
        for (u32 i = 0; i < 8; i++) regs[7 - i] = GetLe32(mem + ((sp + 4 * i) & kVmMemoryMask));
        break;
      }
      case kVmPushFlags:
        regs[7] -= 4;
        PutLe32(mem + (regs[7] & kVmMemoryMask), statusFlags);
        break;
      case kVmPopFlags:
        statusFlags = GetLe32(mem + (regs[7] & kVmMemoryMask));
        regs[7] += 4;
        break;
      case kVmMoveZeroExtend:
        Set(a, false, Get(b, true));
        break;
      case kVmMoveSignExtend:
        // The byte 0x80 becomes 0xFFFFFF80.
        Set(a, false, u32(i32(i8(Get(b, true)))));
        break;
      case kVmExchange: {
        // Both values are read before either is written.
        u32 va = Get(a, nw), vb = Get(b, nw);
        Set(a, nw, vb);
        Set(b, nw, va);
        break;
      }
      case kVmMultiply:
        Set(a, nw, Get(a, nw) * Get(b, nw));
        break;
      case kVmDivide: {
        u32 vb = Get(b, nw);
        // Division by zero leaves the target as it was.
        if (vb != 0) Set(a, nw, Get(a, nw) / vb);
        break;
      }
      case kVmAddWithCarry: {
        u32 c = statusFlags & kVmFlagCarry, va = Get(a, nw), r = va + Get(b, nw) + c;
        statusFlags = r == 0 ? kVmFlagZero
                             : (((r < va || (r == va && c)) ? kVmFlagCarry : 0) | (r & kVmFlagSign));
        Set(a, nw, r);
        break;
      }
      case kVmSubtractWithBorrow: {
        u32 c = statusFlags & kVmFlagCarry, va = Get(a, nw), r = va - Get(b, nw) - c;
        statusFlags = r == 0 ? kVmFlagZero
                             : (((r > va || (r == va && c)) ? kVmFlagCarry : 0) | (r & kVmFlagSign));
        Set(a, nw, r);
        break;
      }
      case kVmStandard:
        // Does the whole filter in native code on the same memory and registers; the Return that
        // follows it ends the program.
        RunStandardFilter(cmd.operandA.value, mem, regs);
        break;
      default:  // kVmNoOperation, and opcodes that do nothing
        break;
    }
    ip++;
    budget--;
    if (ip >= n) return true;  // only reachable by arrays without a final Return
    continue;
  transfer:
    // A jump out of the program is a normal end, not an error.
    if (target >= n) return true;
    if (--budget <= 0) return false;
    ip = target;
  }
}
