/*
 * Assembles source text into byte code and parses it into the harness's program; an assembly error
 * is recorded as a test failure and returned as false.
 */
#include "support/vm_fixtures.h"

#include <gtest/gtest.h>

#include "pack/vm_assembler.h"

bool VmHarness::Assemble(const std::string& source) {
  VmAssembler a;
  bool ok = a.Assemble(source);
  EXPECT_TRUE(ok) << a.Error();
  std::vector<u8> code = a.Finish();
  EXPECT_FALSE(code.empty()) << a.Error();
  Parse(code);
  return ok && !code.empty();
}
