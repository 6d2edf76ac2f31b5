// Filter machine: ParseProgram and RunProgram on arbitrary code, registers
// and block, the way a filter record runs them.
//
// Input: byte 0 flags (bit 0: interpret standard programs too), bytes 1-2 the
// code length (low byte first), the code, 28 bytes of registers 0..6, then
// the block. Missing parts are empty or zero.
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "unpack/filter_vm.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  static FilterVm vm;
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
    if (definition.constBytes.size > 0) use.constBytes.Append(definition.constBytes.data, definition.constBytes.size);
    for (int i = 0; i < 7; i++) use.initRegs[i] = regs[i];
    use.globalBytes.SetSize(kVmFixedGlobalSize);
    memset(use.globalBytes.data, 0, kVmFixedGlobalSize);
    for (int i = 0; i < 7; i++) PutLe32(use.globalBytes.data + 4 * i, regs[i]);
    PutLe32(use.globalBytes.data + kVmGlobalBlockLength, u32(blockSize));
    PutLe32(use.globalBytes.data + kVmGlobalExecCount, u32(run));
    vm.AllocMemory();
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
