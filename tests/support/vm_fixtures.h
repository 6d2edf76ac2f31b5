// Test helpers for the filter machine: byte code from bit strings written by
// hand, and runs of a program the way a filter record runs it.
#pragma once

#include <stdlib.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "platform/base.h"
#include "unpack/filter_vm.h"

// Byte code from a string of '0' and '1' (other characters are ignored),
// most significant bit first, zero-padded to whole bytes, after a checksum
// byte that makes it valid.
inline std::vector<u8> CodeFromBits(const std::string& bits) {
  std::vector<u8> code(1, 0);
  int n = 0;
  for (char c : bits) {
    if (c != '0' && c != '1') continue;
    if (n % 8 == 0) code.push_back(0);
    if (c == '1') code.back() |= u8(0x80 >> (n % 8));
    n++;
  }
  for (size_t i = 1; i < code.size(); i++) code[0] ^= code[i];
  return code;
}

// A machine and one program, run with the global area a record gives it.
struct VmHarness {
  FilterVm vm;
  VmProgram program;

  void Parse(const std::vector<u8>& code) { vm.ParseProgram(code.data(), u32(code.size()), program); }
  bool Assemble(const std::string& source);

  // Registers 0..6 (missing ones 0, register 3 defaults to the global area
  // and 4 to the block length), then the block at address 0, then a run.
  void Run(std::initializer_list<u32> regs = {}, const std::vector<u8>& block = {}) {
    vm.AllocMemory();
    u32 r[7] = {0, 0, 0, kVmGlobalAddress, u32(block.size()), 0, 0};
    int i = 0;
    for (u32 v : regs) r[i++] = v;
    for (int k = 0; k < 7; k++) program.initRegs[k] = r[k];
    if (!program.globalBytes.SetSize(kVmFixedGlobalSize)) abort();
    for (u32 k = 0; k < kVmFixedGlobalSize; k++) program.globalBytes[k] = 0;
    for (int k = 0; k < 7; k++) PutLe32(program.globalBytes.data + 4 * k, r[k]);
    PutLe32(program.globalBytes.data + kVmGlobalBlockLength, r[4]);
    if (!block.empty()) vm.LoadMemory(0, block.data(), u32(block.size()));
    vm.RunProgram(program);
  }
  std::vector<u8> Result() const {
    return std::vector<u8>(program.resultData, program.resultData + program.resultSize);
  }
  u32 Word(u32 address) const { return GetLe32(vm.memory + address); }
};
