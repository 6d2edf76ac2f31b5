// Filter machine: ParseProgram and RunProgram on arbitrary code, registers
// and block, the way a filter record runs them.
//
// Input: byte 0 flags (bit 0: interpret standard programs too), bytes 1-2 the
// code length (low byte first), the code, 28 bytes of registers 0..6, then
// the block. Missing parts are empty or zero. Programs run with a small
// instruction budget, so that an input takes microseconds.
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "unpack/filter_vm.h"

namespace {

// Instructions one run may execute here: enough for every path of the
// interpreter, including the end of the budget, without spending the
// decoder's 25 million on each looping input.
constexpr i32 kFuzzBudget = 1 << 14;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  // One machine for every input; its memory is cleared for each, so that an
  // input behaves the same whatever ran before it.
  static FilterVm vm;
  vm.instructionBudget = kFuzzBudget;
  vm.ClearMemory();
  if (size < 3) return 0;
  const u8 flags = data[0];
  size_t codeSize = size_t(data[1]) | (size_t(data[2]) << 8);
  size_t pos = 3;
  if (codeSize > size - pos) codeSize = size - pos;
  const u8* code = data + pos;
  pos += codeSize;
  u32 regs[7] = {0, 0, 0, kVmGlobalAddress, 0, 0, 0};
  for (int i = 0; i < 7 && pos + 4 <= size; i++, pos += 4) regs[i] = GetLe32(data + pos);
  const u8* block = data + pos;
  const size_t blockSize = size - pos;

  gRecogniseStandardFilters = (flags & 1) == 0;
  VmProgram definition;
  vm.ParseProgram(code, u32(codeSize), definition);
  gRecogniseStandardFilters = true;
  if (definition.instrCount < 1) abort();

  for (int run = 0; run < 2; run++) {
    VmProgram use;
    use.sharedInstructions = definition.instructions.data;
    use.instrCount = definition.instrCount;
    if (definition.constBytes.size > 0 && !use.constBytes.Assign(definition.constBytes)) abort();
    for (int i = 0; i < 7; i++) use.initRegs[i] = regs[i];
    if (!use.globalBytes.SetSize(kVmFixedGlobalSize)) abort();
    memset(use.globalBytes.data, 0, kVmFixedGlobalSize);
    for (int i = 0; i < 7; i++) PutLe32(use.globalBytes.data + 4 * i, regs[i]);
    PutLe32(use.globalBytes.data + kVmGlobalBlockLength, u32(blockSize));
    PutLe32(use.globalBytes.data + kVmGlobalExecCount, u32(run));
    if (!vm.AllocMemory()) abort();
    vm.LoadMemory(0, block, u32(blockSize));
    vm.RunProgram(use);
    // The result lies inside the memory, short of its end.
    if (use.resultData < vm.memory || use.resultData + use.resultSize > vm.memory + kVmMemorySize) abort();
    if (use.globalBytes.size != 0 && (use.globalBytes.size < kVmFixedGlobalSize ||
                                      use.globalBytes.size > kVmFixedGlobalSize + kVmGlobalSize))
      abort();
  }
  return 0;
}
