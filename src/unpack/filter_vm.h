// The filter virtual machine: parses filter byte code into instruction records
// once per filter definition and runs them on a block of decoded data.
//
// The machine is a 32-bit register machine with 256 KiB of memory (addresses
// wrap with kVmMemoryMask), eight registers (register 7 is the stack pointer),
// carry/zero/sign flags and a 40-opcode instruction set. The block to filter is
// copied to address 0; parameters go in and the result comes back through the
// global area at kVmGlobalAddress. Code that is one of the standard filter
// programs (recognised by length and CRC-32) becomes a single Standard
// instruction that runs the native filter of standard_filters.h.
//
// Nothing here fails on damaged code: unknown bits decode to some program, a
// bad checksum gives an empty program, and every run is bounded by an
// instruction budget. When memory runs out (the machine's memory, the reader's
// buffer, instruction lists) the work is skipped and memoryFailed is set; the
// owner turns that into its out-of-memory answer.
#pragma once

#include "platform/base.h"
#include "platform/memory.h"
#include "unpack/bit_reader.h"

constexpr u32 kVmMemorySize = 0x40000;
constexpr u32 kVmMemoryMask = kVmMemorySize - 1;
// Spare bytes after the memory, so that a 32-bit access at the last addresses
// stays inside the allocation.
constexpr u32 kVmMemorySpare = 4;
constexpr u32 kVmGlobalAddress = 0x3C000;
constexpr u32 kVmGlobalSize = 0x2000;
// The fixed part of the global area (offsets from kVmGlobalAddress).
constexpr u32 kVmFixedGlobalSize = 0x40;
constexpr u32 kVmGlobalBlockLength = 0x1C;  // in: block length; out: result length
constexpr u32 kVmGlobalBlockPos = 0x20;     // out: result position
constexpr u32 kVmGlobalWrittenLow = 0x24;   // in: bytes of the entry already written
constexpr u32 kVmGlobalWrittenHigh = 0x28;
constexpr u32 kVmGlobalExecCount = 0x2C;    // in: execution count of the filter
constexpr u32 kVmGlobalKeepBytes = 0x30;    // out: global bytes beyond 64 to keep
// Instructions a run may execute before it is stopped (the default of
// FilterVm::instructionBudget).
constexpr i32 kVmInstructionBudget = 25000000;
// Code bytes the parser reads (the reader's buffer).
constexpr u32 kVmMaxParsedCode = 0x8000;

enum VmOpcode : u32 {
  kVmMove = 0,
  kVmCompare = 1,
  kVmAdd = 2,
  kVmSubtract = 3,
  kVmJumpIfZero = 4,
  kVmJumpIfNotZero = 5,
  kVmIncrement = 6,
  kVmDecrement = 7,
  kVmJump = 8,
  kVmXor = 9,
  kVmAnd = 10,
  kVmOr = 11,
  kVmTest = 12,
  kVmJumpIfSign = 13,
  kVmJumpIfNotSign = 14,
  kVmJumpIfBelow = 15,
  kVmJumpIfBelowOrEqual = 16,
  kVmJumpIfAbove = 17,
  kVmJumpIfAboveOrEqual = 18,
  kVmPush = 19,
  kVmPop = 20,
  kVmCall = 21,
  kVmReturn = 22,
  kVmNot = 23,
  kVmShiftLeft = 24,
  kVmShiftRight = 25,
  kVmShiftRightArithmetic = 26,
  kVmNegate = 27,
  kVmPushAll = 28,
  kVmPopAll = 29,
  kVmPushFlags = 30,
  kVmPopFlags = 31,
  kVmMoveZeroExtend = 32,
  kVmMoveSignExtend = 33,
  kVmExchange = 34,
  kVmMultiply = 35,
  kVmDivide = 36,
  kVmAddWithCarry = 37,
  kVmSubtractWithBorrow = 38,
  kVmNoOperation = 39,
  kVmStandard = 40,  // produced by ParseProgram only; cannot be encoded
};
constexpr u32 kVmEncodableOpcodes = 40;

// Per opcode: bits 0-1 operand count, 4 byte mode allowed, 8 jump, 16 call or
// return, 32 reads the flags, 64 sets the flags.
constexpr u8 kVmTraitOperands = 3;
constexpr u8 kVmTraitByteMode = 4;
constexpr u8 kVmTraitJump = 8;
constexpr u8 kVmTraitCallReturn = 16;
constexpr u8 kVmTraitReadsFlags = 32;
constexpr u8 kVmTraitSetsFlags = 64;
extern const u8 kOpcodeTraits[kVmEncodableOpcodes];

constexpr u32 kVmFlagCarry = 1;
constexpr u32 kVmFlagZero = 2;
constexpr u32 kVmFlagSign = 0x80000000u;

enum class VmOperandKind : u8 { Register = 0, Immediate = 1, Memory = 2, None = 3 };

struct VmOperand {
  VmOperandKind kind;
  u32 value;   // register number, immediate value, or 0
  u32 offset;  // displacement of a memory operand
  // Where the operand's 32-bit value lives: one of the machine's registers, or
  // this operand's own `value` (immediates, and memory operands without a
  // register). A destination immediate is written here and keeps its value for
  // later runs of the same code.
  u32* location;
};

struct VmCommand {
  u32 opcode;
  bool narrow;  // byte mode: operands read and stored as one byte
  VmOperand operandA;
  VmOperand operandB;
};

// A parsed program (for a filter definition) or a scheduled use of one (a
// pending filter, whose `sharedInstructions` point at the definition's code).
struct VmProgram {
  VmProgram();
  VmProgram(const VmProgram&) = delete;
  VmProgram& operator=(const VmProgram&) = delete;

  // Filled by ParseProgram. The operands point into this array, so it must not
  // grow after parsing.
  Buffer<VmCommand> instructions;
  // When set, the array run instead of `instructions` (not owned).
  VmCommand* sharedInstructions;
  // Instructions of the array that runs, the final Return included.
  i32 instrCount;
  // Copied to the global area before a run (at most 8 KiB); replaced by the
  // global area after it (empty unless the program asks to keep bytes).
  ByteBuffer globalBytes;
  // Static data from the code, placed after the global data.
  ByteBuffer constBytes;
  // Initial values of registers 0..6.
  u32 initRegs[7];
  // The result of the last run: an address inside the machine's memory and a
  // length (set by RunProgram).
  u8* resultData;
  u32 resultSize;
};

// Test seam: when false, ParseProgram does not recognise the standard filter
// programs, so that their byte code runs in the interpreter.
extern bool gRecogniseStandardFilters;

class FilterVm {
 public:
  // Tries to allocate the reader's buffer; the memory waits for AllocMemory.
  FilterVm();
  ~FilterVm();
  FilterVm(const FilterVm&) = delete;
  FilterVm& operator=(const FilterVm&) = delete;

  // Allocates (and zeroes) the memory and the reader's buffer if they do not
  // exist yet; false (and memoryFailed set) when memory runs out.
  bool AllocMemory();
  // Zeroes the memory, as a fresh machine has it (callers that reuse one
  // machine for unrelated inputs).
  void ClearMemory();
  // Copies min(size, 0x40000 - pos) bytes to memory + pos when pos < 0x40000
  // and the data is not already there; the ranges may overlap.
  void LoadMemory(u32 pos, const u8* data, u32 size);
  // Parses size bytes of code into program (its instructions and static data
  // are replaced). Code whose checksum byte does not match gives a program that
  // only returns. Reads at most kVmMaxParsedCode bytes of instructions. Without
  // memory the program is empty (and memoryFailed set).
  void ParseProgram(const u8* code, u32 size, VmProgram& program);
  // Runs program: initial registers and global and static data in, then the
  // interpreter, then resultData, resultSize and globalBytes out. A run that
  // exhausts the budget disables the code it ran (its first instruction becomes
  // a Return) for every later run. Allocates the memory when needed; without
  // it the result is empty (and memoryFailed set).
  void RunProgram(VmProgram& program);
  // Runs count instructions from index 0: true when the program ends, false
  // when it runs out of its budget.
  bool Interpret(VmCommand* instructions, i32 count);

  BitReader reader;
  u8* memory;  // kVmMemorySize + kVmMemorySpare bytes, or null
  u32 regs[8];
  u32 statusFlags;
  // Instructions one run may execute (fuzzing lowers it).
  i32 instructionBudget;
  // Set when an allocation failed; cleared by the owner.
  bool memoryFailed;

 private:
  void DecodeOperand(VmOperand& op, bool narrow);
  void ParseFailed(VmProgram& program);
};
